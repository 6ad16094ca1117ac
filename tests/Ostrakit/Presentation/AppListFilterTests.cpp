/*
 * Tests AppListFilter, which picks and orders installed apps by origin, architecture, a
 * flagged-only switch, search text and sort order. `entries` takes the apps, usage details keyed
 * by path, a severity lookup by path and the search text. It returns AppListEntry values that
 * carry the app, its severity and its details. The tests cover the titles and raw values of the
 * option enums, equality and hashing of the filter, the search and filter rules, and three sort
 * orders, including the collator path for names outside ASCII.
 */
#include "Ostrakit/Presentation/AppListFilter.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

namespace ostrakit {
namespace {

using Severity = RiskFinding::Severity;
using velmora::support::Date;

// By default an app has a direct origin and runs on Apple silicon.
InstalledApp appOf(std::string name, std::string path, AppOrigin origin = AppOrigin::Direct{},
                   AppArchitecture architecture = AppArchitecture::appleSilicon) {
    InstalledApp app;
    app.name = std::move(name);
    app.path = std::move(path);
    app.origin = std::move(origin);
    app.architecture = architecture;
    return app;
}

// Entries are reduced to their paths so that the expected order reads as plain strings.
std::vector<std::string> paths(const std::vector<AppListEntry>& entries) {
    std::vector<std::string> result;
    for (const AppListEntry& entry : entries) {
        result.push_back(entry.app->path);
    }
    return result;
}

// Titles come in `allCases` order for each enum in turn. Parsing accepts raw values only, so the
// title "Homebrew" yields nullopt.
TEST(AppListFilter, titlesRawValuesAndEquality) {
    std::vector<std::string_view> titles;
    for (const auto order : velmora::support::allCases<AppSortOrder>()) {
        titles.push_back(AppListFilter::title(order));
    }
    for (const auto origin : velmora::support::allCases<AppOriginFilter>()) {
        titles.push_back(AppListFilter::title(origin));
    }
    for (const auto architecture : velmora::support::allCases<AppArchitectureFilter>()) {
        titles.push_back(AppListFilter::title(architecture));
    }
    EXPECT_EQ(titles, (std::vector<std::string_view>{
                          "Name", "Größe", "Zuletzt benutzt", "Alle Herkünfte", "App Store", "Homebrew",
                          "Apple", "Direkt", "Alle Architekturen", "Apple Silicon", "Intel", "Universal"}));
    EXPECT_EQ(velmora::support::parseRawValue<AppSortOrder>("lastUsed"), AppSortOrder::lastUsed);
    EXPECT_EQ(velmora::support::parseRawValue<AppOriginFilter>("Homebrew"), std::nullopt);
    EXPECT_EQ(velmora::support::rawValue(AppArchitectureFilter::appleSilicon), "appleSilicon");

    const AppListFilter plain;
    // Each filter differs from the default in one field. Five distinct members in the hash set
    // show that equality and hashing cover all four fields.
    const AppListFilter changed[] = {
        {AppOriginFilter::apple, AppArchitectureFilter::all, false, AppSortOrder::name},
        {AppOriginFilter::all, AppArchitectureFilter::intel, false, AppSortOrder::name},
        {AppOriginFilter::all, AppArchitectureFilter::all, true, AppSortOrder::name},
        {AppOriginFilter::all, AppArchitectureFilter::all, false, AppSortOrder::size}};
    std::unordered_set<AppListFilter> distinct{plain};
    for (const auto& filter : changed) {
        EXPECT_NE(filter, plain);
        distinct.insert(filter);
    }
    EXPECT_EQ(distinct.size(), 5u);
}

TEST(AppListFilter, originArchitectureSearchAndFlags) {
    InstalledApp tool = appOf("Äpfel-Tool", "/Applications/Äpfel-Tool.app");
    tool.bundleID = "de.obst.tool";
    InstalledApp cask = appOf("Brewed", "/Applications/Brewed.app", AppOrigin::Homebrew{"brewed-nightly"},
                              AppArchitecture::universal);
    cask.signing.developerName = "Kellerei GmbH";
    const std::vector<InstalledApp> apps{
        tool,
        cask,
        appOf("Store", "/Applications/Store.app", AppOrigin::AppStore{}, AppArchitecture::intel),
        appOf("Mail", "/System/Applications/Mail.app", AppOrigin::Apple{}, AppArchitecture::universal),
        appOf("Odd", "/Applications/Odd.app", AppOrigin::Unverified{}, AppArchitecture::unknown),
    };
    // The lookup is keyed by app path; any other path has no severity.
    const std::map<std::string, Severity> severities{{"/Applications/Brewed.app", Severity::low},
                                                     {"/Applications/Store.app", Severity::high}};
    const AppListFilter::SeverityLookup lookup = [&](const std::string& id) -> std::optional<Severity> {
        const auto found = severities.find(id);
        return found == severities.end() ? std::nullopt : std::optional(found->second);
    };
    const auto filter = [](AppOriginFilter origin, AppArchitectureFilter architecture,
                           bool onlyFlagged = false) {
        return AppListFilter{origin, architecture, onlyFlagged, AppSortOrder::name};
    };
    using O = AppOriginFilter;
    using A = AppArchitectureFilter;
    // A search of only whitespace matches everything. "apfel" finds "Äpfel" because accents are
    // ignored. " OBST.T " is trimmed and matches the bundle ID regardless of case. The developer
    // name and the Homebrew cask name are searched too. The unverified, unknown-architecture app
    // shows only under "all". Flagged-only keeps just the apps that have a severity.
    const struct {
        AppListFilter filter;
        std::string search;
        std::vector<std::string> expected;
    } cases[] = {
        {filter(O::all, A::all),
         " \n\t ",
         {"/Applications/Äpfel-Tool.app", "/Applications/Brewed.app", "/System/Applications/Mail.app",
          "/Applications/Odd.app", "/Applications/Store.app"}},
        {filter(O::all, A::all), "apfel", {"/Applications/Äpfel-Tool.app"}},
        {filter(O::all, A::all), " OBST.T ", {"/Applications/Äpfel-Tool.app"}},
        {filter(O::all, A::all), "kellerei", {"/Applications/Brewed.app"}},
        {filter(O::all, A::all), "nightly", {"/Applications/Brewed.app"}},
        {filter(O::all, A::all), "zzz", {}},
        {filter(O::homebrew, A::all), "", {"/Applications/Brewed.app"}},
        {filter(O::apple, A::all), "", {"/System/Applications/Mail.app"}},
        {filter(O::appStore, A::all), "", {"/Applications/Store.app"}},
        {filter(O::direct, A::all), "", {"/Applications/Äpfel-Tool.app"}},
        {filter(O::all, A::universal), "", {"/Applications/Brewed.app", "/System/Applications/Mail.app"}},
        {filter(O::all, A::intel), "", {"/Applications/Store.app"}},
        {filter(O::all, A::appleSilicon), "", {"/Applications/Äpfel-Tool.app"}},
        {filter(O::all, A::all, true), "", {"/Applications/Brewed.app", "/Applications/Store.app"}},
        {filter(O::homebrew, A::intel), "", {}},
    };
    // The origin, architecture and search text are streamed to name the failing case.
    for (const auto& c : cases) {
        EXPECT_EQ(paths(c.filter.entries(apps, {}, lookup, c.search)), c.expected)
            << AppListFilter::title(c.filter.origin) << " " << AppListFilter::title(c.filter.architecture)
            << " „" << c.search << "“";
    }
    // No findings at all: only flagged lists nothing.
    EXPECT_TRUE(filter(O::all, A::all, true).entries(apps, {}, nullptr, "").empty());
    EXPECT_TRUE(AppListFilter{}.entries(std::vector<InstalledApp>{}, {}, lookup, "").empty());

    const auto flagged = filter(O::all, A::all).entries(apps, {}, lookup, "store");
    ASSERT_EQ(flagged.size(), 1u);
    EXPECT_EQ(flagged[0].severity, Severity::high);
    // An app without a details entry gets default details.
    EXPECT_EQ(flagged[0].details, AppUsageDetails{});
}

TEST(AppListFilter, sortOrders) {
    const std::vector<InstalledApp> apps{
        appOf("App 10", "/Applications/App 10.app"), appOf("App 2", "/Applications/App 2.app"),
        appOf("Éclair", "/Applications/Éclair.app"), appOf("eclair", "/Users/anna/Applications/eclair.app"),
        appOf("Dock", "/Applications/Dock.app"),     appOf("Finder", "/Applications/Finder.app"),
        appOf("ZIP", "/Applications/ZIP.app"),
    };
    // Each entry gives a size and a last-used date; a missing value is nullopt.
    const AppListFilter::DetailsByPath details{
        {"/Applications/App 10.app", {100, Date{50}}},
        {"/Applications/App 2.app", {300, std::nullopt}},
        {"/Applications/Dock.app", {100, Date{90}}},
        {"/Applications/ZIP.app", {std::nullopt, Date{90}}},
    };
    const auto sorted = [&](AppSortOrder order) {
        return paths(AppListFilter{AppOriginFilter::all, AppArchitectureFilter::all, false, order}.entries(
            apps, details, nullptr, ""));
    };
    // Numbers in names compare by value, so "App 2" comes before "App 10".
    EXPECT_EQ(sorted(AppSortOrder::name),
              (std::vector<std::string>{"/Applications/App 2.app", "/Applications/App 10.app",
                                        "/Applications/Dock.app",
                                        // Equal names ignoring case and accents go by path.
                                        "/Applications/Éclair.app", "/Users/anna/Applications/eclair.app",
                                        "/Applications/Finder.app", "/Applications/ZIP.app"}));
    // Largest first: App 2 (300), then App 10 and Dock tie at 100 and go by name; apps without a
    // size follow in name order.
    EXPECT_EQ(sorted(AppSortOrder::size),
              (std::vector<std::string>{"/Applications/App 2.app", "/Applications/App 10.app",
                                        "/Applications/Dock.app", "/Applications/Éclair.app",
                                        "/Users/anna/Applications/eclair.app", "/Applications/Finder.app",
                                        "/Applications/ZIP.app"}));
    // Newest first: Dock and ZIP tie at 90 and go by name, then App 10 at 50; undated apps follow
    // in name order.
    EXPECT_EQ(sorted(AppSortOrder::lastUsed),
              (std::vector<std::string>{"/Applications/Dock.app", "/Applications/ZIP.app",
                                        "/Applications/App 10.app", "/Applications/App 2.app",
                                        "/Applications/Éclair.app", "/Users/anna/Applications/eclair.app",
                                        "/Applications/Finder.app"}));

    // A name that stays outside ASCII once folded orders the whole list through the collator, by the
    // same rule.
    const std::vector<InstalledApp> mixed{appOf("Zebra", "/Applications/Zebra.app"),
                                          appOf("Ørsted 2", "/Applications/Ørsted 2.app"),
                                          appOf("app 10", "/Applications/app 10.app"),
                                          appOf("App 9", "/Applications/App 9.app"),
                                          appOf("Mühle", "/Applications/Mühle.app")};
    // "App 9" comes before "app 10" because case is ignored and numbers compare by value, and
    // "Ørsted 2" falls between "Mühle" and "Zebra".
    EXPECT_EQ(paths(AppListFilter{}.entries(mixed, {}, nullptr, "")),
              (std::vector<std::string>{"/Applications/App 9.app", "/Applications/app 10.app",
                                        "/Applications/Mühle.app", "/Applications/Ørsted 2.app",
                                        "/Applications/Zebra.app"}));
}

}  // namespace
}  // namespace ostrakit
