/*
 * Checks GrantRowContent, which turns one permission grant, the presentation snapshot and the
 * action availability into a grant row's texts, tones, badges, findings, cleanup hint and lock
 * reason. Every test starts from grantOf(), an allowed grant for one fixed client, and changes
 * only the field it is about. make() takes the grant, whether the row is titled by service or by
 * app, the presentation and the availability. With default presentation and availability, the row
 * has no badges, findings, hint or lock. detailLineOf formats the scope and the change date
 * separately, for an explicit locale.
 */
#include <gtest/gtest.h>

#include "../QtTestApp.hpp"
#include "Ostrakit/Presentation/PresentationSnapshot.hpp"
#include "Velmora/Screens/GrantRowContent.hpp"

namespace velmora::app {
namespace {

using ostrakit::AuthValue;
using ostrakit::PresentationTone;

// The client's display name contains markup, so the expected titles show that the name is passed
// on exactly as given. A target is set only for the cases that need one.
ostrakit::PermissionGrant grantOf(std::string service, std::optional<std::string> target = std::nullopt) {
    ostrakit::PermissionGrant grant;
    grant.service = std::move(service);
    grant.clientID = "de.example.notizen";
    grant.client = ostrakit::AppIdentity{grant.clientID, "/Applications/Notizen.app", "<b>Notizen</b>",
                                         ostrakit::SigningInfo::unknown, ostrakit::Presence::present};
    grant.authValue = AuthValue::Allowed{};
    grant.target = std::move(target);
    // 3 December 2026, noon UTC.
    grant.lastModified = support::Date::fromUnixTime(1796299200.0);
    return grant;
}

TEST(GrantRowContentTests, StateWordsAndTonesFollowTheAuthorisation) {
    struct Case {
        AuthValue value;
        QString text;
        PresentationTone tone;
    };
    // Only allowed is positive and only limited warns; denied and unknown codes are neutral. An
    // unknown code is shown with its number, so code 7 reads "Unbekannt (7)".
    const std::vector<Case> cases = {
        {AuthValue::Allowed{}, QStringLiteral("Erlaubt"), PresentationTone::positive},
        {AuthValue::Limited{}, QStringLiteral("Eingeschränkt"), PresentationTone::warning},
        {AuthValue::Denied{}, QStringLiteral("Verweigert"), PresentationTone::neutral},
        {AuthValue::fromCode(7), QStringLiteral("Unbekannt (7)"), PresentationTone::neutral},
    };
    for (const Case& row : cases) {
        auto grant = grantOf("kTCCServiceCamera");
        grant.authValue = row.value;
        // Subject, presentation and availability play no part in the state text, so defaults are
        // passed.
        const auto content = GrantRowContent::make(grant, GrantSubject::service, {}, {});
        EXPECT_EQ(content.stateText, row.text);
        EXPECT_EQ(content.stateTone, row.tone) << row.text.toStdString();
    }
}

TEST(GrantRowContentTests, TitlesNameTheServiceOrTheClientWithTheTarget) {
    testing::application();
    struct Case {
        ostrakit::PermissionGrant grant;
        GrantSubject subject;
        QString title;
        QString settingsURL;
    };
    const QString settings = QStringLiteral("x-apple.systempreferences:com.apple.preference.security?");
    // Titled by service, the row shows the service's catalogue name; titled by app, the client's
    // display name. A target is appended as "(Ziel: …)" in both cases. The settings link depends
    // on the service alone.
    const std::vector<Case> cases = {
        {grantOf("kTCCServiceCamera"), GrantSubject::service, QStringLiteral("Kamera"),
         settings + QStringLiteral("Privacy_Camera")},
        {grantOf("kTCCServiceCamera"), GrantSubject::app, QStringLiteral("<b>Notizen</b>"),
         settings + QStringLiteral("Privacy_Camera")},
        {grantOf("kTCCServiceAppleEvents", "com.apple.finder"), GrantSubject::service,
         QStringLiteral("Automation (Ziel: com.apple.finder)"), settings + QStringLiteral("Privacy_Automation")},
        {grantOf("kTCCServiceAppleEvents", "com.apple.finder"), GrantSubject::app,
         QStringLiteral("<b>Notizen</b> (Ziel: com.apple.finder)"), settings + QStringLiteral("Privacy_Automation")},
        {grantOf("kTCCServiceAppleEvents"), GrantSubject::service, QStringLiteral("Automation"),
         settings + QStringLiteral("Privacy_Automation")},
        // Not in the catalogue: the raw identifier, and the general privacy pane.
        {grantOf("kTCCServiceUnbekannt"), GrantSubject::service, QStringLiteral("kTCCServiceUnbekannt"),
         settings + QStringLiteral("Privacy")},
    };
    for (const Case& row : cases) {
        const auto content = GrantRowContent::make(row.grant, row.subject, {}, {});
        EXPECT_EQ(content.title, row.title);
        // Every case here has a settings link, even the unknown service, which gets the general
        // privacy pane.
        ASSERT_TRUE(content.settingsURL.has_value());
        EXPECT_EQ(*content.settingsURL, row.settingsURL) << row.title.toStdString();
    }
}

TEST(GrantRowContentTests, TheDetailLineGivesScopeAndAbbreviatedDate) {
    testing::application();
    auto grant = grantOf("kTCCServiceCamera");
    const QLocale german(QLocale::German, QLocale::Germany);
    // A grant with the default scope reads as user; after scope is set to system, it reads as
    // system.
    EXPECT_EQ(GrantRowContent::detailLineOf(grant, german), QStringLiteral("Benutzer · geändert am 3. Dez. 2026"));
    grant.scope = ostrakit::TCCScope::system;
    EXPECT_EQ(GrantRowContent::detailLineOf(grant, german), QStringLiteral("System · geändert am 3. Dez. 2026"));
    // The locale's own abbreviated style, not one pattern filled with its month names; no locale at
    // all writes the German date.
    const struct {
        QLocale locale;
        const char* expected;
    } cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), "System · geändert am Dec 3, 2026"},
        {QLocale(QLocale::English, QLocale::UnitedKingdom), "System · geändert am 3 Dec 2026"},
        {QLocale(QLocale::French, QLocale::France), "System · geändert am 3 déc. 2026"},
        {QLocale::c(), "System · geändert am 3. Dez. 2026"},
    };
    // Only the date part varies with the locale; the words around it stay German in every case.
    for (const auto& c : cases) {
        EXPECT_EQ(GrantRowContent::detailLineOf(grant, c.locale), QString::fromUtf8(c.expected));
    }
}

TEST(GrantRowContentTests, BadgesHintsAndTheLockComeFromTheSnapshotAndThePolicy) {
    const auto grant = grantOf("kTCCServiceCamera");
    ostrakit::PresentationSnapshot presentation;
    const ostrakit::RiskFinding low{ostrakit::RiskFinding::Rule::unsignedClient, ostrakit::RiskFinding::Severity::low,
                                    grant.id(), "Niedrig"};
    const ostrakit::RiskFinding high{ostrakit::RiskFinding::Rule::unsignedClient,
                                     ostrakit::RiskFinding::Severity::high, grant.id(), "Hoch"};
    // Findings are indexed by record, with the low finding added before the high one.
    presentation.findingsByRecordID = ostrakit::FindingsByRecord(std::vector{low, high});
    presentation.cleanupHintsByRecordID[grant.id()] = ostrakit::CleanupHint{grant.id(), "Aufräumen"};
    // Badges are built only from the high finding and the cleanup hint.
    presentation.badges = ostrakit::RecordBadges({high}, {}, {ostrakit::CleanupHint{grant.id(), "Aufräumen"}},
                                                 support::Date{0});

    // A default presentation knows nothing about this grant, so the row carries no badges,
    // findings or hint. An available action has no lock.
    const auto plain = GrantRowContent::make(grant, GrantSubject::service, {}, ostrakit::ActionAvailability::available());
    EXPECT_TRUE(plain.badges.empty());
    EXPECT_TRUE(plain.findings.empty());
    EXPECT_FALSE(plain.cleanupHint.has_value());
    EXPECT_FALSE(plain.lockReason.has_value());

    const auto content =
        GrantRowContent::make(grant, GrantSubject::service, presentation,
                              ostrakit::ActionAvailability::readOnly(ostrakit::ActionAvailabilityReason::appleComponent));
    // Badge order: the review badge with the highest severity first, then the cleanup badge.
    EXPECT_EQ(content.badges, (std::vector<ostrakit::RecordBadge>{
                                  ostrakit::RecordBadge::review(ostrakit::RiskFinding::Severity::high),
                                  ostrakit::RecordBadge::cleanup()}));
    // Findings come back high before low, although low was added first.
    EXPECT_EQ(content.findings, (std::vector<ostrakit::RiskFinding>{high, low}));
    ASSERT_TRUE(content.cleanupHint.has_value());
    EXPECT_EQ(content.cleanupHint->message, "Aufräumen");
    // A read-only availability turns its reason into the lock text, here the reason for Apple
    // components.
    EXPECT_EQ(content.lockReason, QStringLiteral("Apple-Komponenten sind schreibgeschützt"));
    // Each remaining reason has its own text. The lock does not depend on the presentation, so a
    // default one is passed.
    const std::vector<std::pair<ostrakit::ActionAvailabilityReason, QString>> reasons = {
        {ostrakit::ActionAvailabilityReason::notInstalled,
         QStringLiteral("App ist nicht mehr installiert – tccutil kann den Eintrag nicht zurücksetzen")},
        {ostrakit::ActionAvailabilityReason::presenceUnknown,
         QStringLiteral("Existenz der App nicht feststellbar – Zurücksetzen nicht möglich")},
        {ostrakit::ActionAvailabilityReason::noBundleIdentifier, QStringLiteral("tccutil unterstützt nur Apps mit Bundle-ID")},
    };
    for (const auto& [reason, text] : reasons) {
        EXPECT_EQ(GrantRowContent::make(grant, GrantSubject::service, {}, ostrakit::ActionAvailability::readOnly(reason))
                      .lockReason,
                  text);
    }
}

}  // namespace
}  // namespace velmora::app
