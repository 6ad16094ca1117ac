/*
 * Tests OrphanInventory, which merges a snapshot's installed apps with bundles found on disk,
 * autostart components and signing teams into the owners a leftover is matched against, and
 * OrphanRecheck, which rebuilds that judgement right before cleanup. The fixture pairs a TempMac
 * with its current LibraryLayout, and build passes the fixed language list. withoutModeOverride
 * lets folders made unreadable with chmod really stay unreadable by running the body on a thread
 * that dropped its override, and reports whether that worked.
 */
#include "Ostrakit/Leftovers/OrphanInventory.hpp"

#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <thread>

#include "Ostrakit/Leftovers/OrphanRecheck.hpp"
#include "tests/Ostrakit/Foundation/FileModeOverride.hpp"
#include "tests/Ostrakit/Leftovers/OrphanFixture.hpp"

namespace ostrakit {
namespace {

using testing::addBundle;
using testing::autostartItem;
using testing::installedApp;
using testing::snapshotOf;
using Kind = SigningInfo::Kind;
using Names = std::vector<std::string>;

class OrphanInventoryTests : public ::testing::Test {
  protected:
    testing::TempMac mac;
    LibraryLayout layout = LibraryLayout::current(mac.sharedRoot());

    OrphanInventory build(const Snapshot& snapshot) const {
        return OrphanInventory::build(snapshot, layout, testing::preferredLanguages);
    }

    // Runs `body` on a thread that root's right to read past file modes was taken from; false when the
    // machine does not let the test take it.
    template <class Body>
    bool withoutModeOverride(const std::filesystem::path& locked, Body body) {
        // The thread captures by reference and is joined before ran is read. If the locked folder
        // still opens, dropping the override had no effect and the body is skipped.
        bool ran = false;
        std::thread([&] {
            if (!testing::dropFileModeOverride()) {
                return;
            }
            if (DIR* open = ::opendir(locked.c_str())) {
                ::closedir(open);
                return;
            }
            body();
            ran = true;
        }).join();
        return ran;
    }
};

TEST_F(OrphanInventoryTests, WithoutTheApplicationInventoryNothingIsKnown) {
    addBundle(mac.build(), "/Applications/Lesbar.app", "de.lesbar.app", "Lesbar");
    Snapshot noBaseline = snapshotOf({installedApp("/Applications/Lesbar.app", "de.lesbar.app", "Lesbar")});
    noBaseline.baselineSources = {SourceID::launchd()};
    Snapshot failed = snapshotOf({});
    failed.sourceErrors.push_back({SourceID::apps(), "Zeitlimit"});
    // Both an apps source missing from the baseline and an apps source that failed give the same
    // unavailable coverage and an inventory holding nothing else.
    for (const Snapshot& snapshot : {noBaseline, failed}) {
        const OrphanInventory inventory = build(snapshot);
        EXPECT_EQ(inventory.coverage, OrphanScanCoverage::unavailable("App-Inventar liegt nicht vor"));
        EXPECT_EQ(inventory, OrphanInventory(inventory.coverage, {}, {}, {}, false));
        EXPECT_TRUE(inventory.ownership.identifiers.empty());
    }
}

TEST_F(OrphanInventoryTests, CoverageTexts) {
    struct Case {
        int folders, apps, components;
        std::optional<std::string> incomplete;
    };
    // Counts are folders not readable, apps without identifier and component folders not readable;
    // each nonzero count adds a part in that order with its singular or plural, joined by ", ",
    // and all zeros give complete coverage.
    const std::vector<Case> cases = {
        {0, 0, 0, std::nullopt},
        {1, 1, 0, "App-Inventar unvollständig: 1 Ordner nicht lesbar, 1 App ohne bekannte Bundle-ID"},
        {0, 2, 0, "App-Inventar unvollständig: 2 Apps ohne bekannte Bundle-ID"},
        {0, 0, 3, "App-Inventar unvollständig: 3 Komponenten-Ordner nicht lesbar"},
        {1234, 0, 1, "App-Inventar unvollständig: 1234 Ordner nicht lesbar, 1 Komponenten-Ordner nicht lesbar"},
    };
    for (const Case& c : cases) {
        const OrphanScanCoverage coverage = OrphanInventory::coverageFor(c.folders, c.apps, c.components);
        EXPECT_EQ(coverage, c.incomplete ? OrphanScanCoverage::incomplete(*c.incomplete) : OrphanScanCoverage::complete())
            << c.folders << " " << c.apps << " " << c.components;
    }
    // Coverage compares both its kind and its reason, and equal values hash alike.
    EXPECT_NE(OrphanScanCoverage::incomplete("a"), OrphanScanCoverage::incomplete("b"));
    EXPECT_NE(OrphanScanCoverage::incomplete("a"), OrphanScanCoverage::unavailable("a"));
    EXPECT_EQ(std::hash<OrphanScanCoverage>{}(OrphanScanCoverage::complete()),
              std::hash<OrphanScanCoverage>{}(OrphanScanCoverage::complete()));
}

TEST_F(OrphanInventoryTests, AddsBundlesOnDiskThatTheSnapshotDoesNotKnowByIdentifier) {
    auto& b = mac.build();
    addBundle(b, "/Applications/Bekannt.app", "de.bekannt.app", "Bekannt");
    addBundle(b, "/Applications/Werkzeuge/Neu.app", "de.neu.app", "Neu");
    addBundle(b, "/Users/anna/Werkstatt/Verlinkt.app", "de.verlinkt.app", "Verlinkt");
    b.addSymlink("/Users/anna/Applications/Verlinkt.app", "/Users/anna/Werkstatt/Verlinkt.app");
    addBundle(b, "/Applications/Ohne Kennung.app", "", "Ohne Kennung");
    // Known by its link record only (no identifier): read again, and then listed a second time.
    addBundle(b, "/Applications/Doppelt.app", "de.doppelt.app", "Doppelt");
    // Known with an identifier: not read, so its broken Info.plist does not count.
    velmora::sim::MacBuilder::AppBundle broken;
    broken.path = "/Applications/Kaputt.app";
    broken.name = "Kaputt";
    broken.rawInfo = "kein plist";
    b.addApp(broken);

    const Snapshot snapshot = snapshotOf({
        installedApp("/Applications/Bekannt.app", "de.bekannt.app", "Bekannt", Kind::developerID, "TEAM000001"),
        installedApp("/Applications/Kaputt.app", "de.kaputt.app", "Kaputt", Kind::developerID, "TEAM000002"),
        installedApp("/Applications/Doppelt.app", std::nullopt, "Doppelt", Kind::unsigned_),
    });
    const OrphanInventory inventory = build(snapshot);

    Names names;
    for (const auto& app : inventory.apps) {
        names.push_back(app.name + "=" + app.bundleID.value_or("-"));
    }
    // Snapshot apps come first in their order, then bundles on disk whose identifier the snapshot
    // lacks; the bundle with an empty identifier is not listed.
    EXPECT_EQ(names, (Names{"Bekannt=de.bekannt.app", "Kaputt=de.kaputt.app", "Doppelt=-", "Doppelt=de.doppelt.app",
                            "Neu=de.neu.app", "Verlinkt=de.verlinkt.app"}));
    // The link is recorded by its own path: its file name is a match name.
    EXPECT_TRUE(inventory.apps.back().matchNames.contains("verlinkt"));
    EXPECT_FALSE(inventory.allTeamsKnown);
    // Exactly one app is still counted as having no known identifier.
    EXPECT_EQ(inventory.coverage,
              OrphanScanCoverage::incomplete("App-Inventar unvollständig: 1 App ohne bekannte Bundle-ID"));
    // Identifiers follow the app order; apps without an identifier add none.
    EXPECT_EQ(inventory.bundleIDs,
              (Names{"de.bekannt.app", "de.kaputt.app", "de.doppelt.app", "de.neu.app", "de.verlinkt.app"}));

}

TEST_F(OrphanInventoryTests, TeamsAreKnownOnlyWhenEverySignatureThatNeedsOneHasOne) {
    // Apple, ad-hoc and unsigned signatures need no team; every other kind, unknown included,
    // leaves teams not all known while coverage stays complete.
    const std::vector<std::pair<Kind, bool>> cases = {
        {Kind::apple, true},         {Kind::adHoc, true},        {Kind::unsigned_, true},
        {Kind::appStore, false},     {Kind::developerID, false}, {Kind::development, false},
        {Kind::unknown, false},
    };
    addBundle(mac.build(), "/Applications/Mit Team.app", "de.mitteam.app", "Mit Team");
    addBundle(mac.build(), "/Applications/Ohne Team.app", "de.ohneteam.app", "Ohne Team");
    for (const auto& [kind, known] : cases) {
        const OrphanInventory inventory = build(snapshotOf({
            installedApp("/Applications/Mit Team.app", "de.mitteam.app", "Mit Team", Kind::developerID, "TEAM000001"),
            installedApp("/Applications/Ohne Team.app", "de.ohneteam.app", "Ohne Team", kind),
        }));
        EXPECT_EQ(inventory.allTeamsKnown, known) << static_cast<int>(kind);
        EXPECT_EQ(inventory.coverage, OrphanScanCoverage::complete());
    }
}

TEST_F(OrphanInventoryTests, UnreadableApplicationFolders) {
    addBundle(mac.build(), "/Applications/Gesperrt/Innen.app", "de.innen.app", "Innen");
    const auto subfolder = mac.host("/Applications/Gesperrt");
    const auto home = mac.host("/Users/anna/Applications");
    // The inner folder is locked first so that one unreadable subfolder is counted, then the
    // user's Applications folder itself.
    ASSERT_EQ(::chmod(subfolder.c_str(), 0), 0);
    std::optional<OrphanInventory> partial;
    const bool ran = withoutModeOverride(subfolder, [&] { partial = build(snapshotOf({})); });
    ASSERT_EQ(::chmod(home.c_str(), 0), 0);
    std::optional<OrphanInventory> unreadable;
    withoutModeOverride(home, [&] { unreadable = build(snapshotOf({})); });
    ::chmod(subfolder.c_str(), 0755);
    ::chmod(home.c_str(), 0755);
    // Only the first run decides the skip; the second is checked through its optional.
    if (!ran) {
        GTEST_SKIP() << "Dateirechte lassen sich hier nicht durchsetzen";
    }
    EXPECT_EQ(partial->coverage, OrphanScanCoverage::incomplete("App-Inventar unvollständig: 1 Ordner nicht lesbar"));
    ASSERT_TRUE(unreadable);
    // An unreadable top-level application folder makes the whole inventory unavailable, named with
    // ~ for the home folder, and no apps are kept.
    EXPECT_EQ(unreadable->coverage, OrphanScanCoverage::unavailable("App-Ordner nicht lesbar: ~/Applications"));
    EXPECT_TRUE(unreadable->apps.empty());

    // A folder that is not there at all is nothing to read.
    std::filesystem::remove_all(home);
    EXPECT_EQ(build(snapshotOf({})).coverage, OrphanScanCoverage::complete());
}

TEST_F(OrphanInventoryTests, ComponentsTeamsAndOwnerNames) {
    auto& b = mac.build();
    b.addFile("/Library/PrivilegedHelperTools/de.helfer.daemon", "#!/bin/sh\n", true);
    addBundle(b, "/Applications/Erste.app", "de.team.erste", "Erste");
    addBundle(b, "/Applications/Zweite.app", "de.team.zweite", "Zweite");
    const Snapshot snapshot = snapshotOf(
        {installedApp("/Applications/Erste.app", "de.team.erste", "Erste", Kind::developerID, "TEAM000001"),
         installedApp("/Applications/Zweite.app", "de.team.zweite", "Zweite", Kind::developerID, "TEAM000001")},
        {autostartItem("de.da.agent", Presence::present, "DE.Team.Erste"),
         autostartItem("de.weg.agent", Presence::missing, "de.weg.app"),
         autostartItem("de.ohne.agent", Presence::present)});
    const OrphanInventory inventory = build(snapshot);

    using Component = ComponentInventory::Component;
    // Components come from the helper tool file names first, then from autostart items: the label,
    // plus the owner identifier as written. An item whose program is missing adds nothing, and an
    // item without owner adds its label only.
    EXPECT_EQ(inventory.components, (std::vector<Component>{{"de.helfer.daemon", "de.helfer.daemon"},
                                                            {"de.da.agent", "de.da.agent"},
                                                            {"DE.Team.Erste", "DE.Team.Erste"},
                                                            {"de.ohne.agent", "de.ohne.agent"}}));
    // A team maps to the name of its first app in snapshot order, Erste before Zweite.
    EXPECT_EQ(inventory.teamOwners, (std::map<std::string, std::string>{{"TEAM000001", "Erste"}}));
    // The application names its identifier, not the component of the same identifier.
    EXPECT_EQ(inventory.ownerNames.at("de.team.erste"), "Erste");
    EXPECT_EQ(inventory.ownerNames.at("de.helfer.daemon"), "de.helfer.daemon");
    // Component identifiers follow the app identifiers lower-cased and without removing repeats,
    // so the owner written DE.Team.Erste appears a second time as de.team.erste.
    EXPECT_EQ(inventory.bundleIDs, (Names{"de.team.erste", "de.team.zweite", "de.helfer.daemon", "de.da.agent",
                                          "de.team.erste", "de.ohne.agent"}));
}

TEST(OrphanInventoryKnownApp, MatchNames) {
    using Set = std::set<std::string>;
    struct Case {
        std::string name, path;
        std::optional<std::string> bundleID;
        Set expected;
    };
    // Match names are lower-cased with the diacritic folded (Über to uber) and taken from the app
    // name, the bundle file name without its suffix in any letter case, and identifier labels
    // after the first; the set merges repeats.
    const std::vector<Case> cases = {
        {"Über Tool", "/Applications/Über Tool.app", "com.vendorname.uber-tool", {"uber tool", "vendorname", "uber-tool"}},
        {"UBER TOOL", "/Applications/Uber Tool.APP", std::nullopt, {"uber tool"}},
        // Three characters, a generic word, a hosting platform's label.
        {"Foo", "/Applications/Foo.app", "io.github.foo", {}},
        {"Helper", "/Applications/Helper.app", "com.acme.helper", {"acme"}},
        // Not a bundle path: no file name; empty labels do not count as the last one.
        {"Kartei", "/Users/anna/Kartei", "de.kartei.", {"kartei"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OrphanInventory::KnownApp::make(c.name, c.path, c.bundleID).matchNames, c.expected) << c.name;
    }
}

TEST(OrphanInventoryQueries, NamesByVendorSimilarityAndWord) {
    using App = OrphanInventory::KnownApp;
    // Arguments are coverage, known apps, component identifiers with their names, team owners and
    // whether all teams are known.
    const OrphanInventory inventory(
        OrphanScanCoverage::complete(),
        {App::make("Zeta Studio", "/Applications/Zeta Studio.app", "com.acme.studio"),
         App::make("Alpha Board", "/Applications/Alpha Board.app", "com.acme.board"),
         App::make("Zeta Studio", "/Users/anna/Applications/Zeta Studio.app", "com.acme.studio"),
         App::make("Studio Zwei", "/Applications/Studio Zwei.app", "de.andere.studio")},
        {{"com.acme.audiodriver", "Acme Treiber"}, {"com.other.thing", "Anderes"}}, {}, true);

    // Vendor queries compare the second identifier label ignoring case and return names sorted and
    // once each, even though Zeta Studio is listed twice.
    EXPECT_EQ(inventory.vendorAppNames("com.ACME.gone"), (Names{"Alpha Board", "Zeta Studio"}));
    EXPECT_EQ(inventory.vendorAppNames("com.abc.gone"), Names{});
    EXPECT_EQ(inventory.vendorComponentNames("com.acme.gone"), Names{"Acme Treiber"});
    // Similar names are found through a label of the identifier matching a match name of an app.
    EXPECT_EQ(inventory.similarAppNames("org.Studio.x"), (Names{"Studio Zwei", "Zeta Studio"}));
    EXPECT_EQ(inventory.similarAppNames("org.nothing.x"), Names{});
    EXPECT_EQ(inventory.appName("STUDIO"), "Zeta Studio");
    EXPECT_EQ(inventory.appName("gibtsnicht"), std::nullopt);
}

TEST(OrphanInventoryQueries, OwnerOfClaims) {
    using App = OrphanInventory::KnownApp;
    using Folder = OrphanClaim::VendorFolder;
    const OrphanInventory inventory(
        OrphanScanCoverage::complete(),
        {App::make("Editor Pro", "/Applications/Editor Pro.app", "com.acme.editor.pro"),
         App::make("Kartenwerk", "/Applications/Kartenwerk.app", "de.kartenwerk.mac"),
         App::make("Brettspiel", "/Applications/Brettspiel.app", "de.spielwerk.brett")},
        {{"de.treiber.audio", "Audiotreiber"}, {"de.tonfabrik.hal", "Tonfabrik HAL"}}, {{"TEAM000001", "Kartenwerk"}},
        true);
    struct Case {
        const char* what;
        OrphanClaim claim;
        std::optional<std::string> owner;
    };
    // Each claim holds identifiers, an optional team and an optional vendor folder. The cases show
    // the owner coming from an identifier, a parent of an installed identifier, a later
    // identifier, the team, and for vendor folders from an app name, a vendor with apps or
    // components, or a similar name.
    const std::vector<Case> cases = {
        {"own identifier", {{"com.acme.editor.pro.cache"}, {}, {}}, "Editor Pro"},
        {"parent of an installed identifier", {{"COM.Acme.Editor"}, {}, {}}, "Editor Pro"},
        {"a component's identifier in other letter case", {{"De.Treiber.Audio"}, {}, {}}, "Audiotreiber"},
        {"second identifier", {{"de.weg.app", "de.kartenwerk.mac"}, {}, {}}, "Kartenwerk"},
        {"team of an installed app", {{"de.weg.app"}, "TEAM000001", {}}, "Kartenwerk"},
        {"unknown team", {{"de.weg.app"}, "TEAM000009", {}}, std::nullopt},
        {"vendor folder named like an app", {{"Kartenwerk", "de.weg.app"}, {}, Folder{"KARTENWERK", "de.weg.app"}},
         "Kartenwerk"},
        {"vendor folder of a vendor with apps",
         {{"Spielwerk Daten", "de.spielwerk.alt"}, {}, Folder{"Spielwerk Daten", "de.spielwerk.alt"}},
         "Brettspiel"},
        {"vendor folder of a vendor with components",
         {{"Tonfabrik Alt", "de.tonfabrik.alt"}, {}, Folder{"Tonfabrik Alt", "de.tonfabrik.alt"}},
         "Tonfabrik HAL"},
        {"vendor folder of a similar name", {{"Weg", "org.kartenwerk2.mac"}, {}, Folder{"Weg", "org.nix.kartenwerk"}},
         "Kartenwerk"},
        {"vendor folder of nothing installed", {{"Altlast", "de.altlast.app"}, {}, Folder{"Altlast", "de.altlast.app"}},
         std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(inventory.owner(c.claim), c.owner) << c.what;
    }
}

// The recheck right before cleanup data is moved.
class OrphanRecheckTests : public OrphanInventoryTests {};

TEST_F(OrphanRecheckTests, WithoutAUsableInventoryNothingIsTouched) {
    // The reason when the recheck has no usable inventory, nothing otherwise.
    const auto reasonOf = [](const OrphanRecheck& recheck) {
        const auto* unavailable = std::get_if<OrphanRecheck::Unavailable>(&recheck.state);
        return unavailable ? std::optional<std::string>(unavailable->reason) : std::nullopt;
    };
    const OrphanRecheck none(nullptr, layout, testing::preferredLanguages);
    // A null snapshot gives its own reason, distinct from a snapshot without the apps baseline.
    EXPECT_EQ(reasonOf(none), "Aktueller Stand der installierten Apps liegt nicht vor – nicht angefasst.");
    Snapshot noApps = snapshotOf({}, {autostartItem("de.weg.agent", Presence::missing)});
    noApps.baselineSources = {SourceID::launchd()};
    const OrphanRecheck missing(&noApps, layout, testing::preferredLanguages);
    EXPECT_EQ(reasonOf(missing), "App-Inventar liegt nicht vor – nicht angefasst.");
    for (const OrphanRecheck* recheck : {&none, &missing}) {
        // Without a usable inventory skipReason returns that same reason for any item.
        EXPECT_EQ(recheck->skipReason(autostartItem("de.weg.agent", Presence::missing)), reasonOf(*recheck));
    }

    // Incomplete is judged all the same.
    addBundle(mac.build(), "/Applications/Ohne Kennung.app", "", "Ohne Kennung");
    const Snapshot incomplete = snapshotOf({});
    // An incomplete inventory still gives a current state, holding the inventory and its own copy
    // of the snapshot.
    const OrphanRecheck current(&incomplete, layout, testing::preferredLanguages);
    const auto* state = std::get_if<OrphanRecheck::Current>(&current.state);
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(state->inventory.coverage.isIncomplete());
    EXPECT_EQ(state->snapshot, incomplete);
}

TEST_F(OrphanRecheckTests, AutostartItemsStayWhenTheirProgramMayBeBack) {
    const Snapshot snapshot = snapshotOf({}, {autostartItem("de.weg.agent", Presence::missing),
                                              autostartItem("de.da.agent", Presence::present),
                                              autostartItem("de.wohl.agent", Presence::probablyMissing),
                                              autostartItem("de.unklar.agent", Presence::unknown)});
    const OrphanRecheck recheck(&snapshot, layout, testing::preferredLanguages);
    const std::string back = "Programm ist wieder vorhanden – nicht angefasst.";
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"de.weg.agent", std::nullopt},
        {"de.nicht.mehr.gelistet", std::nullopt},
        {"de.da.agent", back},
        {"de.wohl.agent", back},
        {"de.unklar.agent", back},
    };
    for (const auto& [label, reason] : cases) {
        // The plan's copy may differ in everything but kind, domain and label.
        EXPECT_EQ(recheck.skipReason(autostartItem(label, Presence::missing)), reason) << label;
    }
    AutostartItem daemon = autostartItem("de.da.agent", Presence::missing);
    daemon.kind = AutostartKind::launchDaemon;
    // A different kind with the same label does not match the present agent, so nothing keeps it.
    EXPECT_EQ(recheck.skipReason(daemon), std::nullopt);
}

}  // namespace
}  // namespace ostrakit
