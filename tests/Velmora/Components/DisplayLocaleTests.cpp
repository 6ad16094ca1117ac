/*
 * Tests that DisplayLocale::forSystem falls back to German (Germany) whenever the process locale
 * is C, POSIX, C.UTF-8 or empty, and otherwise follows the system locale. It also tests that a
 * GrantRow's detail line and the default number format use whatever locale forSystem returns. The
 * fixture starts the shared application before each test and resets the process-wide QLocale
 * default afterwards.
 */
#include <gtest/gtest.h>

#include <QLabel>

#include "../QtTestApp.hpp"
#include "Velmora/Components/DisplayLocale.hpp"
#include "Velmora/Screens/GrantRow.hpp"
#include "Velmora/Screens/PermissionsEnvironment.hpp"
#include "Velmora/Shell/AppModel.hpp"

namespace velmora::app {
namespace {

class DisplayLocaleTests : public ::testing::Test {
  protected:
    void SetUp() override { testing::application(); }
    // Every other test reads German defaults.
    void TearDown() override { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
};

TEST_F(DisplayLocaleTests, AProcessWithoutALocaleWritesGermanAndARealLocaleIsFollowed) {
    const QLocale german(QLocale::German, QLocale::Germany);
    const QLocale american(QLocale::English, QLocale::UnitedStates);
    // The process locale decides, not the system language: american with "C.UTF-8" still yields
    // de_DE, while american with "en_US.UTF-8" yields en_US.
    const struct {
        QLocale system;
        const char* processLocale;
        const char* expected;
    } cases[] = {
        {QLocale::c(), "C.UTF-8", "de_DE"},
        {QLocale::c(), "C", "de_DE"},
        {QLocale::c(), "POSIX", "de_DE"},
        {QLocale::c(), "", "de_DE"},
        // Qt takes the language from LANGUAGE while LC_ALL=C gives the formats: still no locale.
        {german, "C.UTF-8", "de_DE"},
        {american, "C.UTF-8", "de_DE"},
        {german, "de_DE.UTF-8", "de_DE"},
        {QLocale(QLocale::German, QLocale::Austria), "de_AT.UTF-8", "de_AT"},
        {american, "en_US.UTF-8", "en_US"},
        {QLocale(QLocale::French, QLocale::France), "fr_FR.UTF-8", "fr_FR"},
        // A locale whose name merely starts with a C.
        {QLocale(QLocale::Catalan, QLocale::Spain), "ca_ES.UTF-8", "ca_ES"},
    };
    for (const auto& c : cases) {
        // A failing row is identified by the streamed system name and process locale string.
        EXPECT_EQ(DisplayLocale::forSystem(c.system, QString::fromLatin1(c.processLocale)).name(),
                  QString::fromLatin1(c.expected))
            << c.system.name().toStdString() << " " << c.processLocale;
    }
}

TEST_F(DisplayLocaleTests, AGrantRowStartedWithoutALocaleShowsAGermanDate) {
    AppModel appModel;
    PermissionsEnvironment environment;
    environment.appModel = &appModel;
    ostrakit::PermissionGrant grant;
    grant.service = "kTCCServiceCamera";
    grant.clientID = "de.example.notizen";
    grant.client.displayName = "Notizen";
    // 26 October 2025, noon UTC: the same day in every time zone a test host runs in.
    grant.lastModified = support::Date::fromUnixTime(1761480000.0);
    const struct {
        QLocale system;
        const char* line;
        const char* number;
    } cases[] = {
        {QLocale::c(), "Benutzer · geändert am 26. Okt. 2025", "1.234.567"},
        {QLocale(QLocale::English, QLocale::UnitedStates), "Benutzer · geändert am Oct 26, 2025",
         "1,234,567"},
    };
    for (const auto& c : cases) {
        // The system's own name is passed as the process locale. QLocale::c() gives "C" and falls
        // back to German, while en_US is followed.
        QLocale::setDefault(DisplayLocale::forSystem(c.system, c.system.name()));
        // The row is built after setDefault, so its date line is formatted with the locale just
        // chosen.
        GrantRow row(grant, GrantSubject::service, environment);
        auto* detail = row.findChild<QLabel*>(QStringLiteral("grantDetail"));
        ASSERT_NE(detail, nullptr);
        EXPECT_EQ(detail->text(), QString::fromUtf8(c.line));
        // QLocale() reads the default set above, so digit grouping is checked alongside the date.
        EXPECT_EQ(QLocale().toString(1234567), QString::fromLatin1(c.number));
    }
}

}  // namespace
}  // namespace velmora::app
