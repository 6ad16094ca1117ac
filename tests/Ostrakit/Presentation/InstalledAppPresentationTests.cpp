/*
 * Checks the German display texts that the presentation layer derives from installed apps and
 * autostart items. It covers single words for origins, architectures and signing kinds, combined
 * origin and signing-note lines, row subtitles and accessibility labels, the inventory presenter's
 * filtered and sorted rows, and the ordered fact list of an app's detail view. Each test builds
 * apps through appWith on top of the shared fixture helpers and compares the produced values with
 * literal expectations. Every relative time text is computed against the fixed instant now in the
 * Berlin calendar, so results do not depend on the clock or time zone of the machine running them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Ostrakit/Presentation/AppInventoryPresenter.hpp"
#include "Ostrakit/Presentation/AppTexts.hpp"
#include "Ostrakit/Presentation/AutostartStatus.hpp"
#include "Ostrakit/Presentation/InstalledAppDetail.hpp"
#include "Ostrakit/Presentation/InstalledAppRow.hpp"
#include "tests/Ostrakit/Presentation/ChangeEventFixtures.hpp"

namespace ostrakit {
namespace {

using namespace ostrakit::testing;
using velmora::support::Calendar;
using velmora::support::Date;
using Fact = InstalledAppDetail::Fact;
using Kind = SigningInfo::Kind;

// Seconds in one day, kept as a double so that multiples such as -3 * day go straight into
// addingSeconds.
constexpr double day = 86400;
const Date now = Date::fromUnixTime(1'765'800'000);  // 2025-12-15, 13:00 in Berlin

// The calendar is built on the first call and reused afterwards; the result of inTimeZone is
// dereferenced without a check, so the zone name has to resolve.
const Calendar& berlin() {
    static const Calendar calendar = *Calendar::inTimeZone("Europe/Berlin");
    return calendar;
}

// Starts from appOf and overrides only origin, signing kind and architecture; every other field
// stays as appOf sets it, and appleSilicon is the default so most callers can leave the
// architecture out.
InstalledApp appWith(std::string name, std::optional<std::string> version, AppOrigin origin, Kind kind,
                     AppArchitecture architecture = AppArchitecture::appleSilicon) {
    InstalledApp app = appOf(std::move(name), std::move(version));
    app.origin = std::move(origin);
    app.signing.kind = kind;
    app.architecture = architecture;
    return app;
}

// Each enum case maps to one fixed word, and lastUsed has three cases: no date, a date some days
// back, and a date after now.
TEST(AppTextsTests, Words) {
    EXPECT_EQ(AppTexts::origin(AppOrigin::AppStore{}), "App Store");
    EXPECT_EQ(AppTexts::origin(AppOrigin::Apple{}), "Apple");
    EXPECT_EQ(AppTexts::origin(AppOrigin::Direct{}), "Direkt");
    EXPECT_EQ(AppTexts::origin(AppOrigin::Unverified{}), "Nicht prüfbar");
    EXPECT_EQ(AppTexts::origin(AppOrigin::Homebrew{"irgendwas"}), "Homebrew");
    EXPECT_EQ(AppTexts::architecture(AppArchitecture::appleSilicon), "Apple Silicon");
    EXPECT_EQ(AppTexts::architecture(AppArchitecture::intel), "Intel");
    EXPECT_EQ(AppTexts::architecture(AppArchitecture::universal), "Universal");
    EXPECT_EQ(AppTexts::architecture(AppArchitecture::unknown), "Unbekannt");
    const std::vector<std::pair<Kind, std::string>> kinds = {
        {Kind::apple, "Apple"},       {Kind::appStore, "App Store"}, {Kind::developerID, "Developer ID"},
        {Kind::development, "Entwicklerzertifikat"}, {Kind::adHoc, "ad hoc"}, {Kind::unsigned_, "keine"},
        {Kind::unknown, "unbekannt"}};
    for (const auto& [kind, word] : kinds) {
        EXPECT_EQ(AppTexts::signingKind(kind), word);
    }
    // A size of zero is spelled out in words instead of being shown as a number.
    EXPECT_EQ(AppTexts::size(0), "Null Byte");
    EXPECT_EQ(AppTexts::lastUsed(std::nullopt, now, berlin()), "Zuletzt benutzt: unbekannt");
    EXPECT_EQ(AppTexts::lastUsed(now.addingSeconds(-3 * day), now, berlin()), "Zuletzt benutzt vor 3 Tagen");
    // A last use one day after now still reads as today, so a timestamp in the future never
    // produces a day count.
    EXPECT_EQ(AppTexts::lastUsed(now.addingSeconds(day), now, berlin()), "Zuletzt benutzt heute");
}

// originText adds the developer name only when one is set and names the cask for Homebrew apps;
// nameAndVersion drops the version when it is absent.
TEST(AppTextsTests, OriginTextSigningNoteAndName) {
    InstalledApp direct = appWith("Tafel", "1.2", AppOrigin::Direct{}, Kind::developerID);
    EXPECT_EQ(AppTexts::originText(direct), "Direkt");
    direct.signing.developerName = "Tafel GmbH";
    // The separator is an en dash with spaces, the same form that the row's accessibility label
    // uses below.
    EXPECT_EQ(AppTexts::originText(direct), "Direkt – Tafel GmbH");
    EXPECT_EQ(AppTexts::originText(appWith("K", std::nullopt, AppOrigin::Homebrew{"kodeschmiede"}, Kind::adHoc)),
              "Homebrew (Cask kodeschmiede)");
    EXPECT_EQ(AppTexts::originText(appWith("P", std::nullopt, AppOrigin::AppStore{}, Kind::appStore)), "App Store");
    EXPECT_EQ(AppTexts::nameAndVersion(direct), "Tafel 1.2");
    EXPECT_EQ(AppTexts::nameAndVersion(appOf("Tafel")), "Tafel");

    // Each limitation yields its own note and no limitation yields none. A carried-forward
    // limitation counts days from its date to now, so 60 seconds back reads "heute" and 5 * day
    // back reads "5 Tagen".
    const std::vector<std::pair<std::optional<SigningLimitation>, std::optional<std::string>>> notes = {
        {std::nullopt, std::nullopt},
        {SigningLimitation::CarriedForward{now.addingSeconds(-60)}, "Signatur nicht geprüft seit heute"},
        {SigningLimitation::CarriedForward{now.addingSeconds(-5 * day)}, "Signatur nicht geprüft seit 5 Tagen"},
        {SigningLimitation::NotChecked{}, "Signatur nicht geprüft (Zeitüberschreitung)"},
        {SigningLimitation::ChangedSinceCheck{}, "Signatur nach Änderung nicht prüfbar"},
    };
    // The same app is reused with only its limitation swapped, so every row exercises signingNote
    // alone.
    for (const auto& [limitation, note] : notes) {
        direct.signingLimitation = limitation;
        EXPECT_EQ(AppTexts::signingNote(direct, now, berlin()), note);
    }
}

// statuses always puts enabled or disabled first. The shown cases add loaded when isLoaded is set,
// and add notLoaded only for the disabled item; the enabled, unloaded item gets no extra entry.
TEST(AutostartStatusTests, StatusesDomainsAndSettingsLink) {
    AutostartItem item = itemOf("de.example.agent");
    // The fixture item starts enabled and not loaded, which yields enabled alone.
    EXPECT_EQ(statuses(item), (std::vector<AutostartStatus>{AutostartStatus::enabled}));
    item.isLoaded = true;
    EXPECT_EQ(statuses(item), (std::vector<AutostartStatus>{AutostartStatus::enabled, AutostartStatus::loaded}));
    item.isEnabled = false;
    item.isLoaded = false;
    EXPECT_EQ(statuses(item), (std::vector<AutostartStatus>{AutostartStatus::disabled, AutostartStatus::notLoaded}));
    // Every status except enabled is shown muted.
    const std::vector<std::tuple<AutostartStatus, std::string, bool>> table = {
        {AutostartStatus::enabled, "aktiv", false},
        {AutostartStatus::disabled, "deaktiviert", true},
        {AutostartStatus::loaded, "geladen", true},
        {AutostartStatus::notLoaded, "nicht geladen", true}};
    for (const auto& [status, word, muted] : table) {
        EXPECT_EQ(text(status), word);
        EXPECT_EQ(isMuted(status), muted);
    }
    EXPECT_EQ(title(AutostartDomain::user), "Benutzer");
    EXPECT_EQ(title(AutostartDomain::system), "System");
    EXPECT_EQ(loginItemsURL(), "x-apple.systempreferences:com.apple.LoginItems-Settings.extension");
    // Comparing addresses shows that loginItemsURL hands out a reference to one shared string on
    // every call.
    EXPECT_EQ(&loginItemsURL(), &loginItemsURL());
    // Only the managedBySystemSettings read-only reason links to the Login Items settings; other
    // reasons and available actions give no link.
    EXPECT_EQ(settingsURL(ActionAvailability::readOnly(ActionAvailabilityReason::managedBySystemSettings)),
              loginItemsURL());
    EXPECT_EQ(settingsURL(ActionAvailability::readOnly(ActionAvailabilityReason::noPlist)), std::nullopt);
    EXPECT_EQ(settingsURL(ActionAvailability::available()), std::nullopt);
}

// Each row pairs an app, its usage details and an optional finding severity with the four texts an
// InstalledAppRow has to produce; name only labels failures.
TEST(InstalledAppRowTests, Texts) {
    struct Row {
        const char* name;
        InstalledApp app;
        AppUsageDetails details;
        std::optional<RiskFinding::Severity> severity;
        std::string subtitle;
        std::string size;
        std::string lastUsed;
        std::string accessible;
    };
    InstalledApp direct = appWith("Tafel", "2.1", AppOrigin::Direct{}, Kind::developerID, AppArchitecture::universal);
    direct.signing.developerName = "Tafel GmbH";
    // The subtitle joins version, origin word and architecture with " · " and skips a missing
    // version. The label uses the longer originText, prefixes "Version" and "Größe", and appends
    // the severity only when a finding exists. For example, 1'500'000 bytes reads "1,5 MB", while
    // missing details give "–" in the row but "Größe unbekannt" in the label.
    const std::vector<Row> rows = {
        {"loaded, with a finding", direct, AppUsageDetails{1'500'000, now.addingSeconds(-day)},
         RiskFinding::Severity::medium, "2.1 · Direkt · Universal", "1,5 MB", "Zuletzt benutzt gestern",
         "Tafel, Version 2.1, Direkt – Tafel GmbH, Universal, Größe 1,5 MB, Zuletzt benutzt gestern, Befund mit "
         "Schweregrad mittel"},
        {"not loaded, no version",
         appWith("Kodeschmiede", std::nullopt, AppOrigin::Homebrew{"kodeschmiede"}, Kind::adHoc,
                 AppArchitecture::intel),
         AppUsageDetails{}, std::nullopt, "Homebrew · Intel", "–", "Zuletzt benutzt: unbekannt",
         "Kodeschmiede, Homebrew (Cask kodeschmiede), Intel, Größe unbekannt, Zuletzt benutzt: unbekannt"},
        {"used today", appWith("Pages", "14.1", AppOrigin::AppStore{}, Kind::appStore),
         AppUsageDetails{0, now.addingSeconds(-3600)}, RiskFinding::Severity::high,
         "14.1 · App Store · Apple Silicon", "Null Byte", "Zuletzt benutzt heute",
         "Pages, Version 14.1, App Store, Apple Silicon, Größe Null Byte, Zuletzt benutzt heute, Befund mit "
         "Schweregrad hoch"},
    };
    for (const Row& row : rows) {
        // The row's id is the app's path, which the presenter test below relies on when picking
        // rows.
        const InstalledAppRow made(row.app, row.details, row.severity, now, berlin());
        EXPECT_EQ(made.id(), row.app.path) << row.name;
        EXPECT_EQ(made.subtitle, row.subtitle) << row.name;
        EXPECT_EQ(made.sizeText, row.size) << row.name;
        EXPECT_EQ(made.lastUsedText, row.lastUsed) << row.name;
        EXPECT_EQ(made.accessibilityLabel, row.accessible) << row.name;
    }
}

// The presenter filters apps by origin, search text and flag state, sorts them, and builds each
// row exactly as InstalledAppRow's own constructor would.
TEST(AppInventoryPresenterTests, RowsOfTheKeptApplicationsInTheFiltersOrder) {
    InstalledApp tafel = appWith("Tafel", "2.1", AppOrigin::Direct{}, Kind::developerID);
    tafel.path = "/Applications/Tafel.app";
    InstalledApp notiz = appWith("Notiz", std::nullopt, AppOrigin::Direct{}, Kind::developerID);
    notiz.path = "/Applications/Notiz.app";
    InstalledApp brew = appWith("Kodeschmiede", std::nullopt, AppOrigin::Homebrew{"kodeschmiede"}, Kind::adHoc);
    brew.path = "/opt/homebrew/Caskroom/Kodeschmiede.app";
    // Two direct apps and one Homebrew app; only Tafel has loaded usage details and only Notiz has
    // a finding.
    const std::vector<InstalledApp> apps{tafel, notiz, brew};
    const AppListFilter::DetailsByPath details{{tafel.path, AppUsageDetails{1'500'000, now.addingSeconds(-day)}}};
    // Severity comes from a lookup by path rather than a map, and only Notiz's path returns one.
    const AppListFilter::SeverityLookup severity = [&](const std::string& path) {
        return path == notiz.path ? std::optional(RiskFinding::Severity::low) : std::nullopt;
    };

    AppListFilter filter;
    filter.origin = AppOriginFilter::direct;
    filter.sort = AppSortOrder::size;
    // A whitespace-only search filters nothing, the direct origin drops the Homebrew app, and size
    // order puts Tafel, with 1,500,000 known bytes, before Notiz, whose size is not loaded.
    const auto rows = AppInventoryPresenter::rows(apps, details, severity, " \n", filter, now, berlin());
    // Each row is the one its own initialiser makes, the loaded details and the finding included.
    EXPECT_EQ(rows, (std::vector<InstalledAppRow>{
                        InstalledAppRow(tafel, details.at(tafel.path), std::nullopt, now, berlin()),
                        InstalledAppRow(notiz, AppUsageDetails{}, RiskFinding::Severity::low, now, berlin())}));

    // With onlyFlagged set, Notiz is left as the only app the severity lookup rates.
    filter.onlyFlagged = true;
    const auto flagged = AppInventoryPresenter::rows(apps, details, severity, "", filter, now, berlin());
    ASSERT_EQ(flagged.size(), 1u);
    EXPECT_EQ(flagged[0].id(), notiz.path);
    // The Homebrew app matches the search text, but the origin filter and onlyFlagged still apply,
    // so nothing is kept.
    EXPECT_TRUE(AppInventoryPresenter::rows(apps, details, severity, "kodeschmiede", filter, now, berlin()).empty());
    // An empty app list with a null severity lookup and a default filter gives no rows.
    EXPECT_TRUE(AppInventoryPresenter::rows(std::vector<InstalledApp>{}, {}, nullptr, "", AppListFilter{}, now, berlin()).empty());
}

// The signature fact's text and tone depend on the signing kind and notarisation, while the
// notarisation fact never carries a tone.
TEST(InstalledAppDetailTests, FactsBySigningKind) {
    struct Row {
        Kind kind;
        bool notarised;
        std::string signature;
        std::optional<PresentationTone> tone;
        std::string notarisation;
    };
    // Apple and App Store apps need no notarisation whatever the flag says. Developer ID drops
    // from positive to warning when it is not notarised, unknown stays unknown even with the flag
    // set, and unsigned is the only critical case.
    const std::vector<Row> rows = {
        {Kind::apple, false, "Apple", PresentationTone::positive, "Nicht nötig (von Apple geprüft)"},
        {Kind::appStore, false, "App Store", PresentationTone::positive, "Nicht nötig (von Apple geprüft)"},
        {Kind::developerID, true, "Developer ID", PresentationTone::positive, "Notarisiert"},
        {Kind::developerID, false, "Developer ID", PresentationTone::warning, "Nicht notarisiert"},
        {Kind::development, false, "Entwicklerzertifikat (lokaler Build)", PresentationTone::warning,
         "Nicht notarisiert"},
        {Kind::adHoc, false, "Ad-hoc-signiert", PresentationTone::warning, "Nicht notarisiert"},
        {Kind::unsigned_, false, "Nicht signiert", PresentationTone::critical, "Nicht notarisiert"},
        {Kind::unknown, true, "Unbekannt", PresentationTone::neutral, "Unbekannt"},
    };
    for (const Row& row : rows) {
        InstalledApp app = appWith("Tafel", "1", AppOrigin::Direct{}, row.kind);
        app.signing.isNotarized = row.notarised;
        // No findings, grants or autostart items are passed, so only the app's own fields shape
        // the facts.
        const auto detail = InstalledAppDetail::make(app, AppUsageDetails{}, {}, {}, {}, now, berlin(), "/Users/anna");
        // fact looks a fact up by its title; the dereference relies on both titles always being
        // present.
        EXPECT_EQ(*detail.fact("Signatur"), (Fact{"Signatur", row.signature, row.tone}));
        EXPECT_EQ(*detail.fact("Notarisierung"), (Fact{"Notarisierung", row.notarisation, std::nullopt}));
    }
}

// Builds the detail of a bare app first, then of the same app with every optional field set, and
// compares the whole fact list in order each time.
TEST(InstalledAppDetailTests, AllFactsInOrder) {
    InstalledApp app = appWith("Tafel", std::nullopt, AppOrigin::Direct{}, Kind::developerID, AppArchitecture::intel);
    app.path = "/Users/anna/Applications/Tafel.app";
    // Passing std::nullopt for the usage details means they are still loading, which gives "Wird
    // ermittelt …" for size and last use.
    const auto plain = InstalledAppDetail::make(app, std::nullopt, {}, {}, {}, now, berlin(), "/Users/anna");
    // The home directory prefix of the path is replaced by a tilde.
    EXPECT_EQ(plain.pathText, "~/Applications/Tafel.app");
    EXPECT_EQ(plain.signingNote, std::nullopt);
    // These eight facts appear in this fixed order; the Intel architecture and an un-notarised
    // Developer ID each carry a warning tone.
    EXPECT_EQ(plain.facts, (std::vector<Fact>{
                               {"Version", "Unbekannt", std::nullopt},
                               {"Herkunft", "Direkt", std::nullopt},
                               {"Architektur", "Intel", PresentationTone::warning},
                               {"Signatur", "Developer ID", PresentationTone::warning},
                               {"Team", "Keins", std::nullopt},
                               {"Notarisierung", "Nicht notarisiert", std::nullopt},
                               {"Größe", "Wird ermittelt …", std::nullopt},
                               {"Zuletzt benutzt", "Wird ermittelt …", std::nullopt},
                           }));
    // The accessibility label joins the fact's title and value with a colon.
    EXPECT_EQ(plain.facts[0].accessibilityLabel(), "Version: Unbekannt");

    app.shortVersion = "3.0";
    app.bundleID = "de.tafel.app";
    // A symlink target adds a trailing "Verweist auf" fact, shortened with the same tilde rule and
    // marked with a warning.
    app.symlinkTarget = "/Users/anna/Programme/Tafel.app";
    app.signing.teamID = "NEWTEAM";
    // A recorded team change shows the new team with the old one in parentheses and turns the Team
    // fact critical.
    app.teamIDChange = TeamIDChange{"OLDTEAM", now};
    app.signingLimitation = SigningLimitation::NotChecked{};
    const std::vector<RiskFinding> findings = {
        RiskFinding{RiskFinding::Rule::teamIDChanged, RiskFinding::Severity::high, app.path, "Team gewechselt"}};
    // Details with no size but a last-use date give "Unbekannt" instead of the loading text. The
    // home directory is given with a trailing slash and still collapses to a single tilde.
    const auto full = InstalledAppDetail::make(app, AppUsageDetails{std::nullopt, now}, findings,
                                               {grantOf("Tafel", "kTCCServiceCamera")}, {}, now, berlin(),
                                               "/Users/anna/");
    EXPECT_EQ(full.signingNote, "Signatur nicht geprüft (Zeitüberschreitung)");
    EXPECT_EQ(full.findings, findings);
    EXPECT_EQ(full.grants.size(), 1u);
    // Bundle-ID and Verweist auf follow the fixed eight facts and appear only when their fields
    // are set.
    EXPECT_EQ(full.facts, (std::vector<Fact>{
                              {"Version", "3.0", std::nullopt},
                              {"Herkunft", "Direkt", std::nullopt},
                              {"Architektur", "Intel", PresentationTone::warning},
                              {"Signatur", "Developer ID", PresentationTone::warning},
                              {"Team", "NEWTEAM (vorher OLDTEAM)", PresentationTone::critical},
                              {"Notarisierung", "Nicht notarisiert", std::nullopt},
                              {"Größe", "Unbekannt", std::nullopt},
                              {"Zuletzt benutzt", "heute", std::nullopt},
                              {"Bundle-ID", "de.tafel.app", std::nullopt},
                              {"Verweist auf", "~/Programme/Tafel.app", PresentationTone::warning},
                          }));
}

}  // namespace
}  // namespace ostrakit
