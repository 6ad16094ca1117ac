/*
 * Tests for the orphan scan and the pieces it is built from. PresenceCache asks a resolver whether
 * an identifier is gone and remembers each spelling. OrphanScanner walks the library locations
 * into entries, sorts them into buckets under parent identifiers, and groups each bucket whose
 * application is confirmed gone, attaching doubts as notes. It measures files only after grouping.
 * The fixture builds a temporary Mac and gives the scanner a ScriptedResolver, which answers from
 * its `presences` map and records every identifier in `asked`, so each test can check both the
 * groups and the questions asked.
 */
#include "Ostrakit/Leftovers/OrphanScanner.hpp"

#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>

#include <thread>

#include "Ostrakit/Foundation/FileSizeCalculator.hpp"
#include "Ostrakit/Leftovers/PresenceCache.hpp"
#include "tests/Ostrakit/Foundation/FileModeOverride.hpp"
#include "tests/Ostrakit/Leftovers/OrphanFixture.hpp"

namespace ostrakit {
namespace {

using testing::addBundle;
using testing::autostartItem;
using testing::installedApp;
using testing::snapshotOf;
using C = LeftoverConfidence;
using K = LeftoverKind;
using Kind = SigningInfo::Kind;
using Names = std::vector<std::string>;

// The user library prefix shared by the paths below.
const std::string lib = "/Users/anna/Library/";

TEST(PresenceCache, AsksOncePerSpellingAndCountsOnlyGoneAsMissing) {
    auto resolver = std::make_shared<testing::ScriptedResolver>();
    resolver->presences = {{"de.da", Presence::present},
                           {"de.weg", Presence::missing},
                           {"de.wohl.weg", Presence::probablyMissing},
                           {"de.unklar", Presence::unknown}};
    PresenceCache cache(resolver);
    const std::vector<std::pair<std::string, bool>> cases = {
        {"de.da", false}, {"de.weg", true}, {"de.wohl.weg", true}, {"de.unklar", false},
        {"de.unklar", false}, {"DE.Weg", true}, {"de.weg", true},
    };
    for (const auto& [identifier, missing] : cases) {
        EXPECT_EQ(cache.isMissing(identifier), missing) << identifier;
    }
    // Repeats of de.unklar and de.weg were answered from memory; DE.Weg is a different spelling
    // and was asked on its own.
    EXPECT_EQ(resolver->asked, (Names{"de.da", "de.weg", "de.wohl.weg", "de.unklar", "DE.Weg"}));
    // Unknown answers are remembered too, as not gone.
    EXPECT_EQ(cache.known().at("de.unklar"), false);
    // Each scan starts afresh.
    PresenceCache next(resolver);
    next.isMissing("de.da");
    // Five questions from the first cache plus one from the new cache gives 6.
    EXPECT_EQ(resolver->asked.size(), 6u);
}

TEST(PresenceCache, AsksAheadEachUnknownIdentifierOnceAndNothingAfterAStop) {
    auto resolver = std::make_shared<testing::ScriptedResolver>();
    resolver->presences = {{"de.da", Presence::present}};
    PresenceCache cache(resolver);
    cache.isMissing("de.weg");
    // de.weg is already known and de.da is listed twice, so each is asked only once; DE.Neu is
    // asked separately from de.neu because spellings are kept apart.
    cache.askAll({"de.da", "de.weg", "de.neu", "de.da", "DE.Neu"}, {});
    EXPECT_EQ(resolver->asked, (Names{"de.weg", "de.da", "de.neu", "DE.Neu"}));
    EXPECT_EQ(cache.knownMissing("de.da"), false);
    EXPECT_EQ(cache.knownMissing("DE.Neu"), true);
    // nullopt means the identifier was never asked, unlike false, which means asked and not gone.
    EXPECT_EQ(cache.knownMissing("de.nie"), std::nullopt);
    // Answered from memory, so the count stays at 4.
    EXPECT_TRUE(cache.isMissing("de.neu"));
    EXPECT_EQ(resolver->asked.size(), 4u);

    std::stop_source stop;
    stop.request_stop();
    // With the stop already requested, askAll asks nothing and records nothing.
    cache.askAll({"de.spaet"}, stop.get_token());
    EXPECT_EQ(cache.knownMissing("de.spaet"), std::nullopt);
    EXPECT_EQ(resolver->asked.size(), 4u);
}

TEST(OrphanScannerBuckets, ParentsTakeTheirDescendantsWhateverTheWalkOrder) {
    const auto entry = [](std::string identifier) {
        OrphanScanner::Entry made;
        made.path = "/x/" + identifier;
        made.identifier = std::move(identifier);
        return made;
    };
    // Descendants are listed before their parents on purpose, so bucketing cannot rely on walk
    // order.
    const auto buckets = OrphanScanner::buckets({entry("com.acme.suite.editor.agent"), entry("com.acme.suite.editor"),
                                                 entry("de.zulu.app"), entry("com.Acme.Editor"), entry("com.acme.suite"),
                                                 entry("com.acme.editor"), entry("com.acme.editorial")});
    std::vector<std::pair<std::string, Names>> got;
    for (const auto& bucket : buckets) {
        Names members;
        for (const auto& e : bucket.entries) {
            members.push_back(e.identifier);
        }
        got.emplace_back(bucket.identifier, members);
    }
    // Buckets come in identifier order. com.acme.editor joins com.Acme.Editor regardless of case,
    // and com.acme.editorial stays apart because a child must continue after a dot.
    const std::vector<std::pair<std::string, Names>> expected = {
        {"com.Acme.Editor", {"com.Acme.Editor", "com.acme.editor"}},
        {"com.acme.editorial", {"com.acme.editorial"}},
        {"com.acme.suite", {"com.acme.suite", "com.acme.suite.editor", "com.acme.suite.editor.agent"}},
        {"de.zulu.app", {"de.zulu.app"}},
    };
    EXPECT_EQ(got, expected);
}

class OrphanScannerTests : public ::testing::Test {
  protected:
    testing::TempMac mac;
    std::shared_ptr<testing::ScriptedResolver> resolver = std::make_shared<testing::ScriptedResolver>();
    // Uses the fixture's ScriptedResolver, so every test can set answers and read back `asked`.
    OrphanScanner scanner{LibraryLayout::current(mac.sharedRoot()), resolver,
                          std::make_shared<FileSizeCalculator>(mac.sharedRoot(), FileSizeCalculator::leftoverTimeout),
                          testing::preferredLanguages};

    void dir(const std::string& path) { mac.build().addDirectory(path); }

    struct Found {
        std::string path;
        C confidence;
        std::optional<std::string> note;
        friend bool operator==(const Found&, const Found&) = default;
        // Lets gtest print a short readable line for a mismatched candidate.
        friend void PrintTo(const Found& f, std::ostream* out) {
            *out << f.path << " " << (f.confidence == C::safe ? "safe" : "uncertain") << " " << f.note.value_or("-");
        }
    };
    static std::vector<Found> found(const OrphanGroup& group) {
        std::vector<Found> out;
        for (const auto& c : group.candidates) {
            out.push_back({c.path, c.confidence, c.note});
        }
        return out;
    }
    // Group identifiers in the order the scan returns them.
    static Names identifiers(const OrphanScanResult& result) {
        Names out;
        for (const auto& group : result.groups) {
            out.push_back(group.identifier);
        }
        return out;
    }
};

TEST_F(OrphanScannerTests, WalkReadsIdentifiersFromNamesAndSkipsWhatIsOwned) {
    auto& b = mac.build();
    addBundle(b, "/Applications/Editor Pro.app", "com.acme.editor.pro", "Editor Pro");
    addBundle(b, "/Applications/Team.app", "de.team.app", "Team");
    const Snapshot snapshot =
        snapshotOf({installedApp("/Applications/Editor Pro.app", "com.acme.editor.pro", "Editor Pro"),
                    installedApp("/Applications/Team.app", "de.team.app", "Team", Kind::developerID, "TEAM00000A")});
    // Kept.
    b.addFile(lib + "Preferences/com.weg.editor.plist", "");
    dir(lib + "Saved Application State/com.weg.editor.savedState");
    dir(lib + "Caches/com.weg.editor");
    dir(lib + "Group Containers/group.com.weg.shared");
    // A team prefix is split off into `team`, and a `group.` prefix is dropped from the
    // identifier, as the expected entries below show.
    dir(lib + "Group Containers/TEAM00000B.com.weg.editor");
    dir(lib + "Group Containers/TEAM00000B.group.com.weg.gruppe");
    // Under the system library, so its entry is marked system-wide.
    dir("/Library/Caches/com.weg.editor.updater");
    // Skipped: no identifier by the location's naming, not like an identifier, Apple's, owned by an
    // installed identifier or its parent, an installed team, refused by the removal guard.
    b.addFile(lib + "Preferences/com.weg.ohne-endung", "");
    b.addFile(lib + "Preferences/.plist", "");
    dir(lib + "Group Containers/com.weg.keingruppenname");
    dir(lib + "Caches/Com.Weg.Editor2");
    dir(lib + "Caches/com.weg");
    dir(lib + "Caches/com.apple.Safari");
    dir(lib + "Caches/com.foo.apple.bar");
    dir(lib + "Group Containers/TEAM00000B.com.apple.geteilt");
    dir(lib + "Caches/com.acme.editor.pro.cache");
    dir(lib + "Caches/COM.acme.editor");
    dir(lib + "Group Containers/TEAM00000A.com.anders.app");
    b.addSymlink(lib + "Caches/com.weg.verweis", lib + "Caches/com.weg.editor");
    dir(lib + "Caches/.com.weg.versteckt");

    const OrphanInventory inventory = OrphanInventory::build(snapshot, scanner.layout(), testing::preferredLanguages);
    const OrphanScanner::Walk walk = scanner.collectEntries(inventory);
    struct Seen {
        std::string path, identifier;
        K kind;
        std::optional<std::string> team;
        bool systemWide;
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> seen;
    for (const auto& e : walk.entries) {
        seen.push_back({e.path, e.identifier, e.kind, e.team, e.isSystemWide});
        // Each entry carries the file identity read during the walk.
        EXPECT_NE(e.identity.inode, 0u) << e.path;
    }
    std::sort(seen.begin(), seen.end(), [](const Seen& a, const Seen& b) { return a.path < b.path; });
    // Sorted by path, so the system-wide entry comes before the user ones.
    const std::vector<Seen> expected = {
        {"/Library/Caches/com.weg.editor.updater", "com.weg.editor.updater", K::caches, {}, true},
        {lib + "Caches/com.weg.editor", "com.weg.editor", K::caches, {}, false},
        {lib + "Group Containers/TEAM00000B.com.weg.editor", "com.weg.editor", K::groupContainer, "TEAM00000B", false},
        {lib + "Group Containers/TEAM00000B.group.com.weg.gruppe", "com.weg.gruppe", K::groupContainer, "TEAM00000B",
         false},
        {lib + "Group Containers/group.com.weg.shared", "com.weg.shared", K::groupContainer, {}, false},
        {lib + "Preferences/com.weg.editor.plist", "com.weg.editor", K::preferences, {}, false},
        {lib + "Saved Application State/com.weg.editor.savedState", "com.weg.editor", K::savedState, {}, false},
    };
    EXPECT_EQ(seen.size(), expected.size());
    // Compared one by one for readable failures; a length mismatch is reported by the check above.
    for (std::size_t i = 0; i < std::min(seen.size(), expected.size()); ++i) {
        EXPECT_EQ(seen[i].path, expected[i].path);
        EXPECT_TRUE(seen[i] == expected[i]) << seen[i].path;
    }
    EXPECT_TRUE(walk.unreadableLocations.empty());

    // A location that cannot be listed is named once; the others are still read.
    const auto caches = mac.host(lib + "Caches");
    // Mode 0 makes the user Caches folder unlistable.
    ASSERT_EQ(::chmod(caches.c_str(), 0), 0);
    std::optional<OrphanScanner::Walk> locked;
    // The override is dropped on a separate, joined thread. If it cannot be dropped, or the folder
    // still opens anyway, `locked` stays empty and the test is skipped.
    std::thread([&] {
        if (!testing::dropFileModeOverride()) {
            return;
        }
        if (DIR* open = ::opendir(caches.c_str())) {
            ::closedir(open);
            return;
        }
        locked = scanner.collectEntries(inventory);
    }).join();
    ::chmod(caches.c_str(), 0755);
    if (!locked) {
        GTEST_SKIP() << "Dateirechte lassen sich hier nicht durchsetzen";
    }
    EXPECT_EQ(locked->unreadableLocations, Names{lib + "Caches"});
    // Only the user Caches entry is lost; the system Caches folder is still read.
    EXPECT_EQ(locked->entries.size(), expected.size() - 1);
}

TEST_F(OrphanScannerTests, EveryDoubtIsANoteAndMakesTheFileUncertain) {
    auto& b = mac.build();
    addBundle(b, "/Applications/Acme Board.app", "com.acme.board", "Acme Board");
    addBundle(b, "/Applications/Studio.app", "de.werkbank.studio", "Studio");
    addBundle(b, "/Applications/Ohne Team.app", "de.ohneteam.app", "Ohne Team");
    // An installed helper tool of vendor de.tonfabrik, which casts doubt on that vendor's other
    // leftovers.
    b.addFile("/Library/PrivilegedHelperTools/de.tonfabrik.hal", "#!/bin/sh\n", true);
    const Snapshot snapshot = snapshotOf({
        installedApp("/Applications/Acme Board.app", "com.acme.board", "Acme Board", Kind::developerID, "TEAM00000A"),
        installedApp("/Applications/Studio.app", "de.werkbank.studio", "Studio", Kind::developerID, "TEAM00000S"),
        // Its team cannot be checked.
        installedApp("/Applications/Ohne Team.app", "de.ohneteam.app", "Ohne Team", Kind::developerID),
    });
    dir(lib + "Caches/de.schlicht.app");
    dir(lib + "Containers/de.schlicht.app");
    dir(lib + "Group Containers/TEAM00000X.de.schlicht.app");
    dir("/Library/Caches/de.schlicht.app");
    dir(lib + "Caches/com.acme.weg");
    dir(lib + "Caches/de.tonfabrik.weg");
    dir(lib + "Caches/org.studio.weg");
    dir(lib + "Caches/io.sentry.reports");
    dir(lib + "Caches/de.teils.app");
    dir(lib + "Caches/de.teils.app.helfer");
    dir(lib + "Caches/de.teils.app.weg");
    // An unknown answer for a child identifier makes every file of its bucket uncertain, and the
    // child's own file is not offered.
    resolver->presences["de.teils.app.helfer"] = Presence::unknown;

    const OrphanScanResult result = scanner.scan(snapshot);
    EXPECT_FALSE(result.cancelled);
    // Group order follows the identifiers.
    ASSERT_EQ(identifiers(result), (Names{"com.acme.weg", "de.schlicht.app", "de.teils.app", "de.tonfabrik.weg",
                                          "io.sentry.reports", "org.studio.weg"}));
    const std::string team = "Team-ID nicht bei allen Apps prüfbar";
    const std::string wide = "Systemweiter Ort – kann zu einer Komponente ohne App gehören";
    const std::string data = "Enthält App-Daten – die App könnte auf einem nicht angeschlossenen Laufwerk liegen";
    EXPECT_EQ(found(result.groups[0]),
              (std::vector<Found>{{lib + "Caches/com.acme.weg", C::uncertain, "Hersteller hat installierte Apps: Acme Board"}}));
    // Safe files come first, then uncertain ones by path. Several doubts on one file are joined
    // with "; ", and the team doubt comes from the installed app whose team cannot be checked.
    EXPECT_EQ(found(result.groups[1]),
              (std::vector<Found>{{lib + "Caches/de.schlicht.app", C::safe, {}},
                                  {"/Library/Caches/de.schlicht.app", C::uncertain, wide},
                                  {lib + "Containers/de.schlicht.app", C::uncertain, data},
                                  {lib + "Group Containers/TEAM00000X.de.schlicht.app", C::uncertain, team + "; " + data}}));
    EXPECT_EQ(found(result.groups[2]),
              (std::vector<Found>{{lib + "Caches/de.teils.app", C::uncertain,
                                   "Verwandte Kennung nicht als entfernt bestätigt: de.teils.app.helfer"},
                                  {lib + "Caches/de.teils.app.weg", C::uncertain,
                                   "Verwandte Kennung nicht als entfernt bestätigt: de.teils.app.helfer"}}));
    EXPECT_EQ(found(result.groups[3]), (std::vector<Found>{{lib + "Caches/de.tonfabrik.weg", C::uncertain,
                                                            "Hersteller hat installierte Komponenten: de.tonfabrik.hal"}}));
    EXPECT_EQ(found(result.groups[4]),
              (std::vector<Found>{{lib + "Caches/io.sentry.reports", C::uncertain,
                                   "Kennung einer Bibliothek – gehört evtl. zu einer installierten App"}}));
    EXPECT_EQ(found(result.groups[5]),
              (std::vector<Found>{{lib + "Caches/org.studio.weg", C::uncertain, "Name ähnelt installierter App: Studio"}}));

    // The claims tie each file to its entry's and its group's identifiers and its team.
    EXPECT_EQ(result.groups[2].claims.at(lib + "Caches/de.teils.app.weg"),
              (OrphanClaim{{"de.teils.app", "de.teils.app.weg"}, {}, {}}));
    EXPECT_EQ(result.groups[1].claims.at(lib + "Group Containers/TEAM00000X.de.schlicht.app"),
              (OrphanClaim{{"de.schlicht.app"}, "TEAM00000X", {}}));

    // An incomplete inventory puts its reason first on every file.
    addBundle(b, "/Applications/Ohne Kennung.app", "", "Ohne Kennung");
    const OrphanScanResult partial = scanner.scan(snapshot);
    const std::string reason = "App-Inventar unvollständig: 1 App ohne bekannte Bundle-ID";
    EXPECT_EQ(partial.coverage, OrphanScanCoverage::incomplete(reason));
    // Uncertain now, it sorts among the others by path.
    EXPECT_EQ(found(partial.groups[1])[1], (Found{lib + "Caches/de.schlicht.app", C::uncertain, reason}));
    // The coverage reason goes before the file's other notes.
    EXPECT_EQ(found(partial.groups[0]).front().note, reason + "; Hersteller hat installierte Apps: Acme Board");
}

TEST_F(OrphanScannerTests, GroupsNeedTheirApplicationsConfirmedGone) {
    dir(lib + "Caches/de.zurueck.app");
    dir(lib + "Caches/de.zurueck.app.helfer");
    dir(lib + "Caches/de.halb.app");
    dir(lib + "Caches/de.halb.app.helfer");
    resolver->presences = {{"de.zurueck.app", Presence::present},
                           {"de.halb.app", Presence::missing},
                           {"de.halb.app.helfer", Presence::present}};
    const OrphanScanResult result = scanner.scan(snapshotOf({}));
    // de.zurueck.app is still present, so no group; de.halb.app is gone, so it is grouped even
    // though its helper is present.
    EXPECT_EQ(identifiers(result), Names{"de.halb.app"});
    // Every identifier asked once.
    Names asked = resolver->asked;
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (Names{"de.halb.app", "de.halb.app.helfer", "de.zurueck.app"}));

    // A bucket whose every entry is still installed yields nothing.
    resolver->presences["de.halb.app"] = Presence::missing;
    OrphanScanner::Bucket bucket{"de.halb.app", {}};
    PresenceCache presence(resolver);
    std::set<std::string> taken;
    const OrphanInventory inventory(OrphanScanCoverage::complete(), {}, {}, {}, true);
    // A bucket with no entries yields no group.
    EXPECT_EQ(scanner.group(bucket, inventory, presence, taken), std::nullopt);
}

TEST_F(OrphanScannerTests, VendorFoldersAreOfferedOnceAndOnlyWhereNothingOfTheVendorIsInstalled) {
    auto& b = mac.build();
    addBundle(b, "/Applications/Kartenwerk.app", "de.kartenwerk.mac", "Kartenwerk");
    const Snapshot snapshot = snapshotOf({installedApp("/Applications/Kartenwerk.app", "de.kartenwerk.mac", "Kartenwerk")});
    dir(lib + "Caches/de.himmelsdaten.planetarium");
    dir(lib + "Caches/de.himmelsdaten.sternkarte");
    dir(lib + "Application Support/Himmelsdaten");
    dir(lib + "Logs/HIMMELSDATEN");
    // Matched despite the different case and the umlaut, as the expected group shows.
    dir("/Library/Application Support/Himmelsdäten");
    // Locations without name matches, links, and folders of installed apps' names stay.
    dir(lib + "Preferences/Himmelsdaten");
    b.addSymlink(lib + "Caches/Himmelsdaten", lib + "Application Support/Himmelsdaten");
    dir(lib + "Caches/de.kartenwerk.alt");
    dir(lib + "Application Support/Kartenwerk");
    // Generic and system words, library identifiers.
    dir(lib + "Caches/de.support.weg");
    dir(lib + "Application Support/Support");
    dir(lib + "Caches/com.crashlytics.weg");
    dir(lib + "Application Support/Crashlytics");

    const OrphanScanResult result = scanner.scan(snapshot);
    // Each Caches identifier forms its own group whether or not vendor folders attach to it.
    ASSERT_EQ(identifiers(result), (Names{"com.crashlytics.weg", "de.himmelsdaten.planetarium",
                                          "de.himmelsdaten.sternkarte", "de.kartenwerk.alt", "de.support.weg"}));
    const std::string vendor = "Ordner nach Herstellername";
    // Vendor folders attach only to planetarium, the first group of the vendor; sternkarte's group
    // keeps its single file, as the size checks below show.
    EXPECT_EQ(found(result.groups[1]),
              (std::vector<Found>{{lib + "Caches/de.himmelsdaten.planetarium", C::safe, {}},
                                  {"/Library/Application Support/Himmelsdäten", C::uncertain, vendor},
                                  {lib + "Application Support/Himmelsdaten", C::uncertain, vendor},
                                  {lib + "Logs/HIMMELSDATEN", C::uncertain, vendor}}));
    // The claim names the folder and the group identifier, and records the folder as a vendor
    // folder.
    EXPECT_EQ(result.groups[1].claims.at(lib + "Logs/HIMMELSDATEN"),
              (OrphanClaim{{"HIMMELSDATEN", "de.himmelsdaten.planetarium"},
                           {},
                           OrphanClaim::VendorFolder{"HIMMELSDATEN", "de.himmelsdaten.planetarium"}}));
    for (std::size_t index : {0u, 2u, 3u, 4u}) {
        EXPECT_EQ(result.groups[index].candidates.size(), 1u) << result.groups[index].identifier;
    }
    // Measured after grouping, each once.
    for (const auto& candidate : result.candidates()) {
        EXPECT_EQ(candidate.size.kind(), FileSize::Kind::bytes) << candidate.path;
    }
    // One claim per candidate.
    EXPECT_EQ(result.claims().size(), result.candidates().size());
}

TEST_F(OrphanScannerTests, UnavailableInventoryAndCancellation) {
    dir(lib + "Caches/de.eins.app");
    dir(lib + "Caches/de.zwei.app");
    Snapshot noApps = snapshotOf({}, {autostartItem("de.weg.agent", Presence::missing)});
    // With only launchd as a baseline source there is no app inventory, so nothing is grouped and
    // the resolver is never asked.
    noApps.baselineSources = {SourceID::launchd()};
    const OrphanScanResult unavailable = scanner.scan(noApps);
    EXPECT_TRUE(unavailable.groups.empty());
    EXPECT_EQ(unavailable.coverage, OrphanScanCoverage::unavailable("App-Inventar liegt nicht vor"));
    // Autostart items are still reported without an app inventory.
    EXPECT_EQ(unavailable.autostartItems.size(), 1u);
    EXPECT_TRUE(resolver->asked.empty());

    // Stopped while the first group is made: that group is kept and measured, the rest never asked.
    class StoppingResolver final : public AppResolving {
      public:
        std::stop_source stop;
        int asked = 0;
        // Every call requests the stop and answers gone, so exactly the first question lands
        // before the stop.
        AppIdentity resolve(const std::string& id) override {
            ++asked;
            stop.request_stop();
            return {id, std::nullopt, id, SigningInfo::unknown, Presence::missing};
        }
        AppIdentity resolvePath(const std::string& path) override { return {{}, path, path, {}, Presence::unknown}; }
    };
    auto stopping = std::make_shared<StoppingResolver>();
    const OrphanScanner stoppable(scanner.layout(), stopping,
                                  std::make_shared<FileSizeCalculator>(mac.sharedRoot(), FileSizeCalculator::leftoverTimeout),
                                  testing::preferredLanguages);
    const OrphanScanResult cancelled = stoppable.scan(snapshotOf({}), stopping->stop.get_token());
    EXPECT_TRUE(cancelled.cancelled);
    // Only the first bucket was grouped; de.zwei.app was never asked.
    EXPECT_EQ(identifiers(cancelled), Names{"de.eins.app"});
    EXPECT_EQ(stopping->asked, 1);
    EXPECT_EQ(cancelled.candidates().front().size, FileSize::unknown());
    // The stop belongs to the other scanner's token, so the fixture's scanner still finishes.
    EXPECT_FALSE(scanner.scan(snapshotOf({})).cancelled);
}

TEST(OrphanScanResult, StampsAndMergedViews) {
    const std::vector<InstalledApp> apps = {installedApp("/Applications/A.app", "de.a.app", "A"),
                                            installedApp("/Applications/B.app", std::nullopt, "B")};
    OrphanScanResult result;
    result.installedApps = InstalledAppsStamp(apps);
    const auto changed = [&](auto change) {
        std::vector<InstalledApp> now = apps;
        change(now);
        return result.isOutdated(snapshotOf(now));
    };
    // Order, version and signing kind do not make the stamp outdated; removing or adding an app,
    // or a changed path or bundle identifier, does.
    EXPECT_FALSE(changed([](auto& now) { std::reverse(now.begin(), now.end()); }));
    EXPECT_FALSE(changed([](auto& now) { now[0].shortVersion = "2.0"; now[0].signing.kind = Kind::adHoc; }));
    EXPECT_TRUE(changed([](auto& now) { now.pop_back(); }));
    EXPECT_TRUE(changed([](auto& now) { now.push_back(installedApp("/Applications/C.app", "de.c.app", "C")); }));
    EXPECT_TRUE(changed([](auto& now) { now[0].path = "/Applications/Neu/A.app"; }));
    EXPECT_TRUE(changed([](auto& now) { now[0].bundleID = "de.a.neu"; }));
    EXPECT_TRUE(changed([](auto& now) { now[1].bundleID = "de.b.app"; }));
    EXPECT_EQ(OrphanScanResult::empty().coverage, OrphanScanCoverage::complete());
    EXPECT_TRUE(OrphanScanResult::empty().installedApps.entries.empty());

    const auto candidate = [](std::string path) {
        LeftoverCandidate c;
        c.path = std::move(path);
        return c;
    };
    result.groups = {
        OrphanGroup{"de.a", {candidate("/a1"), candidate("/a2")}, {{"/a1", {{"de.a"}, {}, {}}}, {"/shared", {{"de.a"}, {}, {}}}}},
        OrphanGroup{"de.b", {candidate("/b1"), candidate("/b2"), candidate("/b3")}, {{"/shared", {{"de.b"}, {}, {}}}}},
    };
    Names paths;
    for (const auto& c : result.candidates()) {
        paths.push_back(c.path);
    }
    EXPECT_EQ(paths, (Names{"/a1", "/a2", "/b1", "/b2", "/b3"}));
    EXPECT_EQ(result.claims().at("/shared").identifiers, Names{"de.a"});
    OrphanScanResult other = result;
    // Equal results hash equally; setting `cancelled` alone makes them unequal.
    EXPECT_EQ(std::hash<OrphanScanResult>{}(other), std::hash<OrphanScanResult>{}(result));
    other.cancelled = true;
    EXPECT_NE(other, result);
}

TEST_F(OrphanScannerTests, AutostartItemsAndGrantsOfRemovedApplications) {
    const auto item = [](std::string label, Presence presence, AutostartKind kind = AutostartKind::launchAgent) {
        AutostartItem made = autostartItem(std::move(label), presence);
        made.kind = kind;
        return made;
    };
    AutostartItem noAqua = item("de.hintergrund.agent", Presence::missing);
    noAqua.sessionTypes = Names{"Background"};
    AutostartItem appleLabel = item("com.apple.weg", Presence::missing);
    const Snapshot snapshot = snapshotOf(
        {},
        {item("de.zulu.agent", Presence::missing), item("de.wohl.agent", Presence::probablyMissing),
         item("de.unklar.agent", Presence::unknown), item("de.da.agent", Presence::present),
         item("Alpha.agent", Presence::missing), item("de.login", Presence::missing, AutostartKind::loginItem), noAqua,
         appleLabel, item("de.alpha.agent", Presence::missing, AutostartKind::launchDaemon)});
    Names labels;
    for (const auto& i : scanner.removedAppAutostartItems(snapshot)) {
        labels.push_back(i.label);
    }
    // Only confirmed-missing launch agents and daemons are kept, in label order. probablyMissing,
    // unknown and present items are dropped, as are login items, items without an Aqua session and
    // com.apple labels.
    EXPECT_EQ(labels, (Names{"Alpha.agent", "de.alpha.agent", "de.zulu.agent"}));

    const auto grant = [](TCCScope scope, std::string service, std::string clientID, Presence presence,
                          std::optional<std::string> path = std::nullopt, Kind signing = Kind::developerID) {
        PermissionGrant made;
        made.scope = scope;
        made.service = std::move(service);
        made.clientID = clientID;
        made.client = AppIdentity{clientID, std::move(path), clientID, SigningInfo{}, presence};
        made.client.signing.kind = signing;
        return made;
    };
    const Snapshot grants = snapshotOf(
        {}, {},
        {grant(TCCScope::user, "kTCCServiceCamera", "de.weg.app", Presence::missing),
         grant(TCCScope::user, "kTCCServiceCamera", "de.da.app", Presence::present),
         grant(TCCScope::user, "kTCCServiceCamera", "de.unklar.app", Presence::unknown),
         grant(TCCScope::system, "kTCCServiceScreenCapture", "de.weg.app", Presence::probablyMissing),
         grant(TCCScope::user, "kTCCServiceAddressBook", "de.weg.app", Presence::missing),
         grant(TCCScope::user, "kTCCServiceCamera", "com.apple.weg", Presence::missing),
         grant(TCCScope::user, "kTCCServiceCamera", "de.apple.signiert", Presence::missing, {}, Kind::apple),
         grant(TCCScope::user, "kTCCServiceCamera", "/usr/bin/weg", Presence::missing, "/usr/bin/weg", Kind::unknown)});
    Names ids;
    for (const auto& g : scanner.removedAppGrants(grants)) {
        ids.push_back(g.id());
    }
    // Grants are kept for both missing and probablyMissing clients and sorted by id
    // (scope|service|client). Present and unknown clients, com.apple identifiers, Apple-signed
    // clients and the path client are left out.
    EXPECT_EQ(ids, (Names{"system|kTCCServiceScreenCapture|de.weg.app", "user|kTCCServiceAddressBook|de.weg.app",
                          "user|kTCCServiceCamera|de.weg.app"}));
}

}  // namespace
}  // namespace ostrakit
