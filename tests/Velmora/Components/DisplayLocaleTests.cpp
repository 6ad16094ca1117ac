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
    const struct {
        const char* name;
        QLocale system;
        const char* expected;
    } cases[] = {
        {"C", QLocale::c(), "de_DE"},
        {"C.UTF-8", QLocale(QStringLiteral("C.UTF-8")), "de_DE"},
        {"POSIX", QLocale(QStringLiteral("POSIX")), "de_DE"},
        {"de_DE", QLocale(QLocale::German, QLocale::Germany), "de_DE"},
        {"de_AT", QLocale(QLocale::German, QLocale::Austria), "de_AT"},
        {"en_US", QLocale(QLocale::English, QLocale::UnitedStates), "en_US"},
        {"fr_FR", QLocale(QLocale::French, QLocale::France), "fr_FR"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DisplayLocale::forSystem(c.system).name(), QString::fromLatin1(c.expected)) << c.name;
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
        {QLocale(QLocale::English, QLocale::UnitedStates), "Benutzer · geändert am Oct 26, 2025", "1,234,567"},
    };
    for (const auto& c : cases) {
        DisplayLocale::install(c.system);
        GrantRow row(grant, GrantSubject::service, environment);
        auto* detail = row.findChild<QLabel*>(QStringLiteral("grantDetail"));
        ASSERT_NE(detail, nullptr);
        EXPECT_EQ(detail->text(), QString::fromUtf8(c.line));
        EXPECT_EQ(QLocale().toString(1234567), QString::fromLatin1(c.number));
    }
}

}  // namespace
}  // namespace velmora::app
