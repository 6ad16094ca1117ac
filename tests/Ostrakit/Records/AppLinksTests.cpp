/*
 * Tests AppLinks::forApp, which collects the permission grants and autostart items in a snapshot
 * that belong to one installed application. It also tests AppLinks::byAppPath, which builds the
 * same result for many applications keyed by path. Helpers build grants and items with chosen
 * client or owner identities and pull out service names and labels in order, so results compare as
 * lists. The cases show matching by bundle identifier or by exact path, sensitive to letter case
 * and trailing slashes but not to Unicode normalisation, keeping snapshot order and listing each
 * record once.
 */
#include "Ostrakit/Records/AppLinks.hpp"

#include <memory>

#include <gtest/gtest.h>

#include "tests/Ostrakit/Records/SnapshotFixtures.hpp"

namespace ostrakit {
namespace {

using namespace ostrakit::testing;

// The client ID given to grant() is the bundle identifier, else the path, else "x", so it is never
// empty; the client identity is then replaced to hold exactly the given identifier and path.
PermissionGrant grantFor(std::string service, std::optional<std::string> bundleID,
                         std::optional<std::string> path) {
    PermissionGrant g = grant(TCCScope::user, std::move(service), bundleID ? *bundleID : path ? *path : "x");
    g.client = identity(std::move(bundleID), std::move(path));
    return g;
}

// Owner and program overwrite whatever autostartItem set; program defaults to empty.
AutostartItem itemFor(std::string label, std::optional<AppIdentity> owner,
                      std::optional<std::string> program = {}) {
    AutostartItem item = autostartItem(std::move(label));
    item.owner = std::move(owner);
    item.program = std::move(program);
    return item;
}

InstalledApp app(std::string path, std::optional<std::string> bundleID) {
    InstalledApp a = installedApp(std::move(path));
    a.bundleID = std::move(bundleID);
    return a;
}

// Keeps the order in which links holds the grants, so comparing with an expected list also checks
// order.
std::vector<std::string> servicesOf(const AppLinks& links) {
    std::vector<std::string> services;
    for (const PermissionGrant& g : links.grants) {
        services.push_back(g.service);
    }
    return services;
}

std::vector<std::string> labelsOf(const AppLinks& links) {
    std::vector<std::string> labels;
    for (const AutostartItem& i : links.autostartItems) {
        labels.push_back(i.label);
    }
    return labels;
}

// "é" precomposed and as "e" with a combining accent.
const std::string composed = "/Applications/Caf\xC3\xA9.app";
const std::string decomposed = "/Applications/Cafe\xCC\x81.app";

// Service names start with their index so expected lists read in snapshot order; grants 5 and 6
// differ from the Editor path only in letter case or a trailing slash and must not match.
Snapshot linkedSnapshot() {
    Snapshot s;
    s.grants = {
        grantFor("0 older copy elsewhere", "de.example.Editor", "/Users/anna/Old/Editor.app"),
        grantFor("1 same path other id", "de.example.Other", "/Applications/Editor.app"),
        grantFor("2 both ways", "de.example.Editor", "/Applications/Editor.app"),
        grantFor("3 unrelated", "de.example.Unrelated", "/Applications/Unrelated.app"),
        grantFor("4 no identity", std::nullopt, std::nullopt),
        grantFor("5 path in capitals", std::nullopt, "/Applications/EDITOR.app"),
        grantFor("6 trailing slash", std::nullopt, "/Applications/Editor.app/"),
        grantFor("7 decomposed path", std::nullopt, decomposed),
        grantFor("8 path only", std::nullopt, "/Applications/Editor.app"),
    };
    // The first item has a program inside the Editor bundle but no owner, and no expected list
    // contains it, so items are matched through their owner, not their program.
    s.autostartItems = {
        itemFor("no owner, program inside", std::nullopt, "/Applications/Editor.app/Contents/MacOS/helper"),
        itemFor("owned by id", identity("de.example.Editor", std::nullopt)),
        itemFor("owned by Café", identity(std::nullopt, composed)),
        itemFor("owned by path", identity(std::nullopt, "/Applications/Editor.app")),
    };
    return s;
}

TEST(AppLinksTests, MatchingRule) {
    const Snapshot snapshot = linkedSnapshot();
    struct Case {
        const char* name;
        InstalledApp app;
        std::vector<std::string> services;
        std::vector<std::string> labels;
    };
    // For the Editor app with both identifier and path, grant 0 matches by identifier, 1 by path,
    // 2 by both yet appears once, and 8 by path; grants 3 to 7 match neither.
    const std::vector<Case> cases{
        {"by bundle identifier or path, in snapshot order, each once",
         app("/Applications/Editor.app", "de.example.Editor"),
         {"0 older copy elsewhere", "1 same path other id", "2 both ways", "8 path only"},
         {"owned by id", "owned by path"}},
        {"without bundle identifier: only its path",
         app("/Applications/Editor.app", std::nullopt),
         {"1 same path other id", "2 both ways", "8 path only"},
         {"owned by path"}},
        {"canonically equivalent paths match",
         app(composed, std::nullopt),
         {"7 decomposed path"},
         {"owned by Café"}},
        {"nothing of its own", app("/Applications/Nothing.app", "de.example.Nothing"), {}, {}},
    };
    for (const auto& c : cases) {
        const AppLinks links = AppLinks::forApp(c.app, snapshot);
        EXPECT_EQ(servicesOf(links), c.services) << c.name;
        EXPECT_EQ(labelsOf(links), c.labels) << c.name;
        // The indexed form gives the same links.
        const AppLinksByPath all = AppLinks::byAppPath({c.app}, snapshot);
        ASSERT_EQ(all.size(), 1u) << c.name;
        EXPECT_EQ(all.at(c.app.path), links) << c.name;
    }
    // An empty snapshot yields default-constructed links.
    EXPECT_EQ(AppLinks::forApp(app("/Applications/Editor.app", "de.example.Editor"), Snapshot{}), AppLinks{});
}

TEST(AppLinksTests, ByAppPath) {
    const Snapshot snapshot = linkedSnapshot();
    EXPECT_TRUE(AppLinks::byAppPath({}, snapshot).empty());

    const std::vector<InstalledApp> apps{
        app("/Applications/Editor.app", std::nullopt),
        app("/Applications/Unrelated.app", "de.example.Unrelated"),
        // The same path again, now with a bundle identifier: the first entry stays.
        app("/Applications/Editor.app", "de.example.Editor"),
        app(composed, std::nullopt),
        app(decomposed, "de.example.Cafe"),
    };
    const AppLinksByPath all = AppLinks::byAppPath(apps, snapshot);
    // Five applications give three entries: the repeated Editor path shares one key, and the two
    // spellings of Café share another.
    ASSERT_EQ(all.size(), 3u);
    // Since the first entry stays, the Editor entry equals the links of apps[0], which has no
    // bundle identifier.
    EXPECT_EQ(all.at("/Applications/Editor.app"), AppLinks::forApp(apps[0], snapshot));
    EXPECT_EQ(servicesOf(all.at("/Applications/Unrelated.app")), (std::vector<std::string>{"3 unrelated"}));
    // Two spellings of one path are one entry, found by either.
    EXPECT_EQ(all.at(decomposed), AppLinks::forApp(apps[3], snapshot));

    // Without grants and items every application gets empty links.
    for (const auto& [path, links] : AppLinks::byAppPath(apps, Snapshot{})) {
        EXPECT_EQ(links, AppLinks{}) << path;
    }
}

// Applications sharing an identifier each get the record, and one that matches a record both ways gets it
// once; the index over shared applications gives the same links as the walk per application.
TEST(AppLinksTests, ByAppPathAgreesWithWalkPerApp) {
    const Snapshot snapshot = linkedSnapshot();
    // Two copies share the Editor identifier, so both get grant 0, grant 2 and the item owned by
    // id; the third gets grant 1 through its identifier and grant 3 through its path.
    const std::vector<InstalledApp> apps{
        app("/Applications/Editor.app", "de.example.Editor"),
        app("/Users/anna/Old/Editor.app", "de.example.Editor"),
        app("/Applications/Unrelated.app", "de.example.Other"),
        app(decomposed, std::nullopt),
    };
    // The view overload takes shared applications and SharedRecords built from the snapshot, and
    // must agree with the copying overload entry by entry.
    std::vector<SharedInstalledApp> shared;
    for (const InstalledApp& a : apps) {
        shared.emplace_back(std::make_shared<const InstalledApp>(a));
    }
    const AppLinksByPath byCopy = AppLinks::byAppPath(apps, snapshot);
    const AppLinksByPathView byView = AppLinks::byAppPath(shared, SharedRecords(snapshot));
    // All four paths differ, even after normalisation, so neither index drops an application.
    ASSERT_EQ(byCopy.size(), apps.size());
    ASSERT_EQ(byView.size(), apps.size());
    for (const InstalledApp& a : apps) {
        const AppLinks expected = AppLinks::forApp(a, snapshot);
        EXPECT_EQ(byCopy.at(a.path), expected) << a.path;
        EXPECT_EQ(byView.at(a.path), expected) << a.path;
    }
    EXPECT_EQ(servicesOf(byView.at("/Applications/Editor.app")),
              (std::vector<std::string>{"0 older copy elsewhere", "1 same path other id", "2 both ways",
                                        "8 path only"}));
    // The old copy shares only the identifier, so it gets the item owned by id but not the one
    // owned by the /Applications path.
    EXPECT_EQ(labelsOf(byView.at("/Users/anna/Old/Editor.app")), (std::vector<std::string>{"owned by id"}));
}

}  // namespace
}  // namespace ostrakit
