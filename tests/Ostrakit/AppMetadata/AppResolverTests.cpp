/*
 * Tests the resolver that turns bundle identifiers and paths into app identities (identifier,
 * path, display name, signing and presence), and the locators it relies on. Scripted
 * LaunchServices and Spotlight locators let the fixture set each answer and count calls. A real
 * signing inspector works over a simulated Mac with one Developer ID app and one shell tool. The
 * tests cover the presence chosen from both locators' answers, Spotlight answers expiring by kind,
 * identities kept per path, batch resolution with a stop token, and when the inspector may skip
 * reading key files again. The workspace-backed locator, the simulated registry it reads and the
 * Spotlight locator run through real or scripted tools are checked for keeping answers by registry
 * version and for giving up on hangs and failures.
 */
#include "Ostrakit/AppMetadata/AppResolver.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "../Foundation/TempMac.hpp"
#include "Ostrakit/AppMetadata/BundleNameReader.hpp"
#include "Ostrakit/AppMetadata/SecuritySigningInspector.hpp"
#include "Ostrakit/AppMetadata/SpotlightBundleLocator.hpp"
#include "Ostrakit/Foundation/BlockingCallGuard.hpp"
#include "Platform/LaunchServices.hpp"
#include "Platform/SimulatorState.hpp"
#include "Platform/Workspace.hpp"
#include "Shared/CommandRunning.hpp"
#include "Shared/ProcessCommandRunner.hpp"
#include "Support/FileIO.hpp"

namespace ostrakit {
namespace {

using velmora::sim::MacBuilder;
using velmora::support::Date;
namespace signatures = velmora::sim::signatures;

struct FixedLocator final : BundleLocating {
    // Gives the fixed answer and counts each call; the default answer is not registered.
    BundleLocation location(const std::string&) const override {
        ++calls;
        return answer;
    }
    BundleLocation answer = BundleLocation::notRegistered();
    // Mutable and atomic, so const calls made from any thread can count.
    mutable std::atomic<int> calls = 0;
};

struct FixedSpotlight final : BundleSpotlightLocating {
    // Gives the fixed answer and counts each call; the default answer is notFound.
    SpotlightLookup lookup(const std::string&) const override {
        ++calls;
        return answer;
    }
    SpotlightLookup answer = SpotlightLookup::notFound;
    mutable std::atomic<int> calls = 0;
};

class AppResolverTests : public ::testing::Test {
  protected:
    // One bundle signed with a Developer ID and, beside it, an executable shell script that is no
    // bundle.
    AppResolverTests() {
        MacBuilder::AppBundle app;
        app.path = "/Applications/Foo.app";
        app.bundleIdentifier = "de.example.foo";
        app.name = "Foo";
        app.signature = signatures::developerID("de.example.foo", "ABCDE12345", "Foo GmbH", true);
        mac.build().addApp(app);
        mac.build().addFile("/usr/local/bin/werkzeug", "#!/bin/sh\n", true);
    }

    // Without an inspector given, builds a real one with a 10 s timeout and a guard of 4. Locator
    // and spotlight are fixture members, so resolvers made in one test share their answers and
    // counts. Names are read for the language list "de", and the clock is the fixture's now.
    AppResolver resolver(std::shared_ptr<const SigningInspecting> inspector = nullptr) {
        if (!inspector) {
            inspector = std::make_shared<SecuritySigningInspector>(mac.sharedRoot(), std::chrono::seconds(10),
                                                                   std::make_shared<BlockingCallGuard>(4));
        }
        return AppResolver(
            mac.sharedRoot(), locator, inspector, spotlight,
            std::make_shared<BundleNameReader>(mac.sharedRoot(),
                                               [] { return std::vector<std::string>{"de"}; }),
            [this] { return now; }, 3600);
    }

    testing::TempMac mac;
    std::shared_ptr<FixedLocator> locator = std::make_shared<FixedLocator>();
    std::shared_ptr<FixedSpotlight> spotlight = std::make_shared<FixedSpotlight>();
    // Tests move this forward with addingSeconds to age kept Spotlight answers.
    Date now{100};
};

TEST_F(AppResolverTests, BundleIdentifiersByLaunchServicesThenSpotlight) {
    AppResolver r = resolver();
    // The identifier is kept as asked, capitals and all, while the path comes from the locator,
    // and the name and signing come from the bundle found there.
    locator->answer = BundleLocation::found("/Applications/Foo.app");
    AppIdentity identity = r.resolve("DE.EXAMPLE.FOO");
    EXPECT_EQ(identity.bundleID, "DE.EXAMPLE.FOO");
    EXPECT_EQ(identity.path, "/Applications/Foo.app");
    EXPECT_EQ(identity.displayName, "Foo");
    EXPECT_EQ(identity.signing.kind, SigningInfo::Kind::developerID);
    EXPECT_EQ(identity.presence, Presence::present);

    // If LaunchServices reports not registered, Spotlight decides: notFound gives probablyMissing,
    // and found or unavailable gives unknown. If LaunchServices is unavailable, Spotlight is never
    // asked and presence is unknown. Every case has no path, unknown signing, and the identifier
    // as display name.
    const struct {
        BundleLocation location;
        SpotlightLookup spotlight;
        Presence presence;
        int spotlightCalls;
    } cases[] = {
        {BundleLocation::notRegistered(), SpotlightLookup::notFound, Presence::probablyMissing, 1},
        {BundleLocation::notRegistered(), SpotlightLookup::found, Presence::unknown, 1},
        {BundleLocation::notRegistered(), SpotlightLookup::unavailable, Presence::unknown, 1},
        {BundleLocation::unavailable(), SpotlightLookup::notFound, Presence::unknown, 0},
    };
    int identifier = 0;
    for (const auto& c : cases) {
        // A fresh resolver and a new identifier for each case, so no answer kept from an earlier
        // case is reused.
        AppResolver fresh = resolver();
        locator->answer = c.location;
        spotlight->answer = c.spotlight;
        // The Spotlight stub is shared by all cases, so its count is reset before each one.
        spotlight->calls = 0;
        const std::string id = "de.unbekannt." + std::to_string(++identifier);
        identity = fresh.resolve(id);
        EXPECT_EQ(identity, (AppIdentity{id, std::nullopt, id, SigningInfo::unknown, c.presence}));
        EXPECT_EQ(spotlight->calls, c.spotlightCalls);
    }
}

TEST_F(AppResolverTests, SpotlightAnswersExpireByKind) {
    AppResolver r = resolver();
    spotlight->answer = SpotlightLookup::unavailable;
    // The unavailable answer is kept for 60 s, so the call at +59 s is served from the cache and
    // the one at +60 s asks again (2 calls). The notFound answer then lasts 3600 s: still kept at
    // +3599 s, asked again at +3600 s (3 calls).
    r.spotlightLookup("de.x");
    now = now.addingSeconds(59);
    r.spotlightLookup("de.x");
    EXPECT_EQ(spotlight->calls, 1);
    now = now.addingSeconds(1);
    spotlight->answer = SpotlightLookup::notFound;
    r.spotlightLookup("de.x");
    EXPECT_EQ(spotlight->calls, 2);
    now = now.addingSeconds(3599);
    EXPECT_EQ(r.spotlightLookup("de.x"), SpotlightLookup::notFound);
    EXPECT_EQ(spotlight->calls, 2);
    now = now.addingSeconds(1);
    r.spotlightLookup("de.x");
    EXPECT_EQ(spotlight->calls, 3);
}

TEST_F(AppResolverTests, PathsToolsLinksAndMissingItems) {
    struct Counting final : SigningInspecting {
        // Counts each inspection; with timeOut set, it answers timed out without asking the real
        // inspector.
        SigningInspection inspect(std::string_view path) const override {
            ++calls;
            return timeOut ? SigningInspection::timedOut() : inner->inspect(path);
        }
        std::shared_ptr<SigningInspecting> inner;
        mutable int calls = 0;
        bool timeOut = false;
    };
    auto counting = std::make_shared<Counting>();
    counting->inner = std::make_shared<SecuritySigningInspector>(mac.sharedRoot(), std::chrono::seconds(10),
                                                                 std::make_shared<BlockingCallGuard>(4));
    AppResolver r = resolver(counting);

    // A plain executable gets no identifier, its file name as display name, unsigned signing and
    // present.
    AppIdentity tool = r.resolvePath("/usr/local/bin/werkzeug");
    EXPECT_EQ(tool, (AppIdentity{std::nullopt, "/usr/local/bin/werkzeug", "werkzeug",
                                 SigningInfo{SigningInfo::Kind::unsigned_, std::nullopt, false, std::nullopt},
                                 Presence::present}));

    // A link resolves to the bundle's identifier and signing but keeps the path as asked.
    // Resolving it twice inspects only once, so the count is 1 for the tool plus 1 for the link.
    mac.build().addSymlink("/Users/anna/Desktop/Foo.app", "/Applications/Foo.app");
    AppIdentity linked = r.resolvePath("/Users/anna/Desktop/Foo.app");
    EXPECT_EQ(linked.bundleID, "de.example.foo");
    EXPECT_EQ(linked.path, "/Users/anna/Desktop/Foo.app");
    EXPECT_EQ(linked.signing.kind, SigningInfo::Kind::developerID);
    r.resolvePath("/Users/anna/Desktop/Foo.app");
    EXPECT_EQ(counting->calls, 2);

    // A path that does not exist is missing with unknown signing; its display name is the file
    // name without .app.
    EXPECT_EQ(
        r.resolvePath("/Applications/Weg.app"),
        (AppIdentity{std::nullopt, "/Applications/Weg.app", "Weg", SigningInfo::unknown, Presence::missing}));
    // A bundle whose name is only the extension gets the fallback name.
    EXPECT_EQ(r.resolvePath("/Applications/.app").displayName, "Unbenannte App");

    // A timed-out inspection is not kept: the next call inspects again.
    counting->timeOut = true;
    // The bundle's own path has not been inspected yet; both calls inspect, because a timed-out
    // inspection is not kept, taking the count from 2 to 4.
    EXPECT_EQ(r.resolvePath("/Applications/Foo.app").signing, SigningInfo::unknown);
    r.resolvePath("/Applications/Foo.app");
    EXPECT_EQ(counting->calls, 4);
}

// Bundles with and without sealed resources, reached directly or through a linked folder, and an item
// named like a bundle that is a file: each identity is read once and then served from the cache, with
// the signature the inspector gives for the resolved path.
TEST_F(AppResolverTests, BundlesOfEveryLayoutAndWayAreReadOnceAndKept) {
    // Counts inspections atomically and passes each one to the real inspector.
    struct Counting final : SigningInspecting {
        SigningInspection inspect(std::string_view path) const override {
            ++calls;
            return inner->inspect(path);
        }
        std::shared_ptr<SigningInspecting> inner;
        mutable std::atomic<int> calls = 0;
    };
    MacBuilder::AppBundle plain;
    plain.path = "/Applications/Ohne.app";
    plain.bundleIdentifier = "de.example.ohne";
    plain.name = "Ohne";
    // No signature, so this bundle has no sealed resources.
    mac.build().addApp(plain);
    // A linked folder, so both bundles can also be reached through it.
    mac.build().addSymlink("/Users/anna/Programme", "/Applications");
    // A plain file named like a bundle.
    mac.build().addFile("/Applications/Datei.app", "kein Bundle", false);
    const auto direct = std::make_shared<SecuritySigningInspector>(mac.sharedRoot(), std::chrono::seconds(10),
                                                                   std::make_shared<BlockingCallGuard>(4));
    // Each case gives the path asked, the path whose signature it must match, and the expected
    // identifier and name; Datei.app has no identifier, and its name is not checked.
    const struct {
        const char* path;
        const char* resolved;
        std::optional<std::string> bundleID;
        std::optional<std::string> displayName;
    } cases[] = {
        {"/Applications/Foo.app", "/Applications/Foo.app", "de.example.foo", "Foo"},
        {"/Applications/Ohne.app", "/Applications/Ohne.app", "de.example.ohne", "Ohne"},
        {"/Users/anna/Programme/Foo.app", "/Applications/Foo.app", "de.example.foo", "Foo"},
        {"/Users/anna/Programme/Ohne.app", "/Applications/Ohne.app", "de.example.ohne", "Ohne"},
        {"/Applications/Datei.app", "/Applications/Datei.app", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto counting = std::make_shared<Counting>();
        counting->inner = direct;
        // A new counter and resolver per case, so a count of exactly 1 after two resolves proves
        // the second came from the cache.
        AppResolver r = resolver(counting);
        const AppIdentity identity = r.resolvePath(c.path);
        EXPECT_EQ(identity.path, c.path);
        EXPECT_EQ(identity.bundleID, c.bundleID);
        EXPECT_EQ(identity.presence, Presence::present);
        // The signature must equal a direct inspection of the path the link leads to, not of the
        // link.
        EXPECT_EQ(identity.signing, direct->inspect(c.resolved).signingInfo());
        if (c.displayName) {
            EXPECT_EQ(identity.displayName, *c.displayName);
        }
        EXPECT_EQ(r.resolvePath(c.path), identity);
        EXPECT_EQ(counting->calls, 1);
    }
}

// Several clients at once give what one-by-one calls give, in the order asked, and a bundle named by
// several clients (by identifier and by path) is still inspected once.
TEST_F(AppResolverTests, ResolveEachAnswersInOrderAndInspectsEachBundleOnce) {
    struct MapLocator final : BundleLocating {
        // Two identifiers lead to Foo.app and one to Bar.app; de.haengt is unavailable, and any
        // other is not registered.
        BundleLocation location(const std::string& bundleID) const override {
            if (bundleID == "de.example.foo" || bundleID == "de.alias.foo") {
                return BundleLocation::found("/Applications/Foo.app");
            }
            if (bundleID == "de.example.bar") {
                return BundleLocation::found("/Applications/Bar.app");
            }
            return bundleID == "de.haengt" ? BundleLocation::unavailable() : BundleLocation::notRegistered();
        }
    };
    struct CountingInspector final : SigningInspecting {
        // Counts inspections per path under a mutex, since a batch may inspect from several
        // threads at once.
        SigningInspection inspect(std::string_view path) const override {
            {
                std::lock_guard lock(mutex);
                ++calls[std::string(path)];
            }
            return inner->inspect(path);
        }
        std::shared_ptr<SigningInspecting> inner;
        mutable std::mutex mutex;
        mutable std::map<std::string, int> calls;
    };
    MacBuilder::AppBundle bar;
    bar.path = "/Applications/Bar.app";
    bar.bundleIdentifier = "de.example.bar";
    bar.name = "Bar";
    mac.build().addApp(bar);
    mac.build().addSymlink("/Users/anna/Desktop/Foo.app", "/Applications/Foo.app");

    // Ten clients repeated for three rounds give 30, mixing identifiers and paths, several of them
    // naming the same bundle.
    std::vector<AppResolving::Client> clients;
    for (int round = 0; round < 3; ++round) {
        for (const AppResolving::Client& client : std::vector<AppResolving::Client>{
                 {true, "de.example.foo"},
                 {false, "/Applications/Bar.app"},
                 {true, "de.alias.foo"},
                 {false, "/usr/local/bin/werkzeug"},
                 {true, "de.unbekannt"},
                 {true, "de.haengt"},
                 {false, "/Applications/Weg.app"},
                 {false, "/Applications/Foo.app"},
                 {true, "de.example.bar"},
                 {false, "/Users/anna/Desktop/Foo.app"},
             }) {
            clients.push_back(client);
        }
    }
    // Each call gives a new counting inspector over its own real one, so the one-by-one run and
    // the batch run count separately.
    const auto inspector = [&] {
        auto counting = std::make_shared<CountingInspector>();
        counting->inner = std::make_shared<SecuritySigningInspector>(
            mac.sharedRoot(), std::chrono::seconds(10), std::make_shared<BlockingCallGuard>(4));
        return counting;
    };
    const auto oneByOne = inspector();
    // Resolves the clients one at a time and takes both the identities and the counts per path as
    // the expected outcome.
    auto [expected, expectedCalls] = [&] {
        AppResolver r(mac.sharedRoot(), std::make_shared<MapLocator>(), oneByOne, spotlight,
                      std::make_shared<BundleNameReader>(mac.sharedRoot(),
                                                         [] { return std::vector<std::string>{"de"}; }),
                      [this] { return now; }, 3600);
        std::vector<AppIdentity> identities;
        for (const auto& client : clients) {
            identities.push_back(client.isBundleID ? r.resolve(client.text) : r.resolvePath(client.text));
        }
        return std::pair{identities, oneByOne->calls};
    }();
    const auto atOnce = inspector();
    // A second resolver with its own inspector answers the same list in one batch.
    AppResolver r(mac.sharedRoot(), std::make_shared<MapLocator>(), atOnce, spotlight,
                  std::make_shared<BundleNameReader>(mac.sharedRoot(), [] { return std::vector<std::string>{"de"}; }),
                  [this] { return now; }, 3600);
    EXPECT_EQ(r.resolveEach(clients), expected);
    // The link is a cache key of its own, so its bundle is inspected once for it and once for itself.
    EXPECT_EQ(expectedCalls, (std::map<std::string, int>{
                                 {"/Applications/Bar.app", 1},
                                 {"/Applications/Foo.app", 2},
                                 {"/usr/local/bin/werkzeug", 1},
                             }));
    // The two identifiers for Foo.app and its path share one key, and de.example.bar shares one
    // with the Bar.app path. Weg.app, missing, is never inspected, and the later rounds add no
    // inspections, so the batch must match these counts exactly.
    EXPECT_EQ(atOnce->calls, expectedCalls);
    // Client 0 gets the located path, client 2 keeps its own alias as identifier though its bundle
    // is Foo.app, and client 5, whose locator is unavailable, is unknown.
    EXPECT_EQ(expected[0].path, "/Applications/Foo.app");
    EXPECT_EQ(expected[2].bundleID, "de.alias.foo");
    EXPECT_EQ(expected[5].presence, Presence::unknown);
    // An empty list gives an empty result.
    EXPECT_TRUE(r.resolveEach({}).empty());
    // A stop leaves every client not yet begun unanswered.
    std::stop_source stop;
    // With a token that is never stopped, every slot holds the same identity as the one-by-one
    // run.
    std::vector<std::optional<AppIdentity>> unstopped = r.resolveEach(clients, stop.get_token());
    EXPECT_EQ(unstopped, std::vector<std::optional<AppIdentity>>(expected.begin(), expected.end()));
    stop.request_stop();
    // With the stop requested before the call, every slot is empty and the result still has one
    // slot per client.
    EXPECT_EQ(r.resolveEach(clients, stop.get_token()), std::vector<std::optional<AppIdentity>>(clients.size()));
}

// A link-free bundle whose Info.plist, seal and main executable the resolution found as an inspection
// looks at them first is inspected as a read bundle; any other is looked at by the inspection itself.
// Either way the signature is that of a plain inspection.
TEST_F(AppResolverTests, BundlesWhoseKeyFilesWereReadSkipTheInspectionsLookAtThem) {
    struct RecordingInspector final : SigningInspecting {
        // Records which entry point each inspection used: look for inspect, and read for
        // inspectReadBundle, which also gets the bundle's fingerprint.
        SigningInspection inspect(std::string_view path) const override {
            ways.emplace_back(std::string(path), "look");
            return inner->inspect(path);
        }
        SigningInspection inspectReadBundle(std::string_view path,
                                            const FileFingerprint& fingerprint) const override {
            ways.emplace_back(std::string(path), "read");
            return inner->inspectReadBundle(path, fingerprint);
        }
        std::shared_ptr<SigningInspecting> inner;
        mutable std::vector<std::pair<std::string, std::string>> ways;
    };
    // The identifier comes from the path length, which differs for the three paths here: 25, 30
    // and 28. Signed bundles get a Developer ID signature, and withExecutable controls whether the
    // main executable exists.
    const auto add = [&](const std::string& path, bool signedBundle, bool withExecutable) {
        MacBuilder::AppBundle app;
        app.path = path;
        app.bundleIdentifier = "de.example." + std::to_string(path.size());
        app.name = "App";
        app.withoutExecutable = !withExecutable;
        if (signedBundle) {
            app.signature = signatures::developerID(app.bundleIdentifier, "ABCDE12345", "Foo GmbH", true);
        }
        mac.build().addApp(app);
    };
    add("/Applications/Gelesen.app", true, true);
    add("/Applications/OhneProgramm.app", true, false);
    add("/Applications/OhneSiegel.app", false, true);
    mac.build().addSymlink("/Users/anna/Gelesen.app", "/Applications/Gelesen.app");
    const auto direct = std::make_shared<SecuritySigningInspector>(mac.sharedRoot(), std::chrono::seconds(10),
                                                                   std::make_shared<BlockingCallGuard>(4));
    // Only the signed bundle that has its executable and is reached directly is inspected as read;
    // a missing executable, no seal, or a link make the inspection look for itself.
    const std::pair<const char*, const char*> cases[] = {
        {"/Applications/Gelesen.app", "read"},
        {"/Applications/OhneProgramm.app", "look"},
        {"/Applications/OhneSiegel.app", "look"},
        {"/Users/anna/Gelesen.app", "look"},
    };
    for (const auto& [path, way] : cases) {
        SCOPED_TRACE(path);
        auto recording = std::make_shared<RecordingInspector>();
        recording->inner = direct;
        AppResolver r = resolver(recording);
        const AppIdentity identity = r.resolvePath(path);
        EXPECT_EQ(identity.presence, Presence::present);
        // Compared with a direct inspection of the path as asked, the link included.
        EXPECT_EQ(identity.signing, direct->inspect(path).signingInfo());
        // Exactly one inspection per path, made through the way the case names.
        ASSERT_EQ(recording->ways.size(), 1U);
        EXPECT_EQ(recording->ways[0].second, way);
    }
}

using KnownURL = std::optional<std::optional<std::string>>;
// The outer value is set and the inner one is empty: the registry is known and the identifier is
// not in it. A plain nullopt means the workspace holds no answer.
const KnownURL notRegisteredURL{std::in_place};

// A workspace that already holds the registry answers without any guarded call; another version
// still needs the look-up.
TEST_F(AppResolverTests, WorkspaceLocatorTakesAnswersTheWorkspaceHoldsWithoutAGuard) {
    // Knows answers only for registry version "1". Its look-up counts and names another bundle, so
    // finding Foo.app proves the held answer was used.
    struct KnowingWorkspace final : velmora::platform::Workspace {
        std::vector<velmora::platform::RunningApplication> runningApplications() const override { return {}; }
        bool terminate(const velmora::platform::RunningApplication&) override { return false; }
        bool activate(const velmora::platform::RunningApplication&) override { return false; }
        std::optional<std::string> urlForApplication(const std::string&) const override {
            ++lookups;
            return "/Applications/Gefragt.app";
        }
        std::optional<std::string> applicationRegistryVersion() const override { return version; }
        std::optional<std::optional<std::string>> knownApplicationURL(const std::string& bundleID,
                                                                      const std::string& asked) const override {
            // For any other version it holds nothing, leaving the locator to a look-up.
            if (asked != "1") {
                return std::nullopt;
            }
            return bundleID == "de.example.foo" ? std::optional<std::string>("/Applications/Foo.app")
                                                : std::optional<std::string>();
        }
        mutable std::atomic<int> lookups = 0;
        std::string version = "1";
    };
    const struct {
        const char* version;
        const char* bundleID;
        BundleLocation expected;
    } cases[] = {
        {"1", "de.example.foo", BundleLocation::found("/Applications/Foo.app")},
        {"1", "de.example.fehlt", BundleLocation::notRegistered()},
        // A guard that refuses every call: the look-up the workspace cannot spare gives no answer.
        {"2", "de.example.foo", BundleLocation::unavailable()},
    };
    for (const auto& c : cases) {
        auto workspace = std::make_shared<KnowingWorkspace>();
        workspace->version = c.version;
        // A guard of 0 refuses every guarded call, so any answer must come from what the workspace
        // holds; the look-up count stays 0 in every case.
        const WorkspaceBundleLocator locator(workspace, std::chrono::seconds(5),
                                             std::make_shared<BlockingCallGuard>(0));
        EXPECT_EQ(locator.location(c.bundleID), c.expected) << c.version << " " << c.bundleID;
        EXPECT_EQ(workspace->lookups, 0);
    }
}

// The simulated workspace answers from memory only for the registry version it parsed.
TEST_F(AppResolverTests, SimulatedWorkspaceKnowsAnswersOnlyOfTheRegistryItRead) {
    const velmora::platform::SimulatedWorkspace workspace(mac.sharedRoot(), "de.quenlid.Velmora");
    const auto version = workspace.applicationRegistryVersion();
    ASSERT_TRUE(version);
    // Before any look-up the workspace has parsed no registry, so it holds nothing for this
    // version.
    EXPECT_EQ(workspace.knownApplicationURL("de.example.foo", *version), std::nullopt);
    // A look-up reads the registry; afterwards the workspace holds answers for that version,
    // including not registered for an absent identifier, but none for another version string.
    EXPECT_EQ(workspace.urlForApplication("de.example.foo"), "/Applications/Foo.app");
    EXPECT_EQ(workspace.knownApplicationURL("de.example.foo", *version), KnownURL("/Applications/Foo.app"));
    EXPECT_EQ(workspace.knownApplicationURL("de.example.fehlt", *version), notRegisteredURL);
    EXPECT_EQ(workspace.knownApplicationURL("de.example.foo", "anders"), std::nullopt);

    // Unregistering rewrites the registry and gives a new version; nothing is held for it until a
    // look-up, and the old version's answers are no longer given.
    mac.build().unregisterApplication("de.example.foo");
    const auto changed = workspace.applicationRegistryVersion();
    ASSERT_TRUE(changed);
    EXPECT_EQ(workspace.knownApplicationURL("de.example.foo", *changed), std::nullopt);
    EXPECT_EQ(workspace.urlForApplication("de.example.foo"), std::nullopt);
    EXPECT_EQ(workspace.knownApplicationURL("de.example.foo", *changed), notRegisteredURL);
    EXPECT_EQ(workspace.knownApplicationURL("de.example.foo", *version), std::nullopt);
}

// The registry file as the simulated workspace reads it: the same entries as the ordered reading of the
// file, the last of a key given twice, texts only; a broken file reads as no registry; and look-ups
// started together, which one of them answers by reading the file, all get the right answer.
TEST_F(AppResolverTests, SimulatedWorkspaceReadsRegistryFilesAsTheyAre) {
    using Applications = std::map<std::string, std::string>;
    // Keys in any order are all read, and a key given twice keeps its last value. Values that are
    // not texts are dropped. A second applications object replaces the first, an applications list
    // or a top-level list read as no entries, and a truncated file cannot be read.
    const struct {
        const char* text;
        std::optional<Applications> expected;  // absent: the file cannot be read
    } cases[] = {
        {R"({"applications":{"de.b":"/B.app","de.a":"/A.app"}})",
         Applications{{"de.a", "/A.app"}, {"de.b", "/B.app"}}},
        {R"({"applications":{"de.a":"/Alt.app","de.b":"/B.app","de.a":"/A.app"}})",
         Applications{{"de.a", "/A.app"}, {"de.b", "/B.app"}}},
        {R"({"applications":{"de.a":1,"de.b":null,"de.c":"/C.app"}})", Applications{{"de.c", "/C.app"}}},
        {R"({"applications":{"de.a":"/A.app"},"applications":{"de.b":"/B.app"}})",
         Applications{{"de.b", "/B.app"}}},
        {R"({"applications":["de.a"]})", Applications{}},
        {R"([1,2])", Applications{}},
        {R"({"applications":{"de.a":"/A.app")", std::nullopt},
    };
    // The registry file's place inside the simulated root, rewritten for each case.
    const auto file = velmora::platform::SimulatorState::path(
        mac.root(), velmora::platform::LaunchServicesRegistry::fileName);
    for (const auto& entry : cases) {
        velmora::support::writeFileAtomically(file, entry.text, 0644);
        if (!entry.expected) {
            // A broken file makes read throw, while a workspace look-up just gives no answer.
            EXPECT_THROW(velmora::platform::LaunchServicesRegistry::read(mac.root()),
                         velmora::platform::SimulatorStateError)
                << entry.text;
            const velmora::platform::SimulatedWorkspace workspace(mac.sharedRoot(), "de.quenlid.Velmora");
            EXPECT_EQ(workspace.urlForApplication("de.a"), std::nullopt) << entry.text;
            continue;
        }
        const auto registry = velmora::platform::LaunchServicesRegistry::read(mac.root());
        EXPECT_EQ(registry.applications, *entry.expected) << entry.text;
        // Reading the registry gives the same value as parsing the state file through
        // SimulatorState::read and fromJson.
        EXPECT_EQ(registry,
                  velmora::platform::LaunchServicesRegistry::fromJson(velmora::platform::SimulatorState::read(
                      mac.root(), velmora::platform::LaunchServicesRegistry::fileName)))
            << entry.text;

        const velmora::platform::SimulatedWorkspace workspace(mac.sharedRoot(), "de.quenlid.Velmora");
        const std::vector<std::string> asked{"de.a", "de.b", "de.c", "de.fehlt"};
        // Sixteen look-ups, four for each identifier, one of them absent.
        std::vector<std::optional<std::string>> answers(asked.size() * 4);
        // A latch counted to the number of callers, so all look-ups start together.
        std::latch start(static_cast<std::ptrdiff_t>(answers.size()));
        {
            // The jthreads join when this block ends, so every answer is written before the checks
            // below.
            std::vector<std::jthread> callers;
            for (std::size_t index = 0; index < answers.size(); ++index) {
                callers.emplace_back([&, index] {
                    start.arrive_and_wait();
                    answers[index] = workspace.urlForApplication(asked[index % asked.size()]);
                });
            }
        }
        for (std::size_t index = 0; index < answers.size(); ++index) {
            // A listed identifier must give its path, and any other must give no answer.
            const auto found = entry.expected->find(asked[index % asked.size()]);
            EXPECT_EQ(answers[index],
                      found == entry.expected->end() ? std::nullopt : std::optional(found->second))
                << entry.text << " " << asked[index % asked.size()];
        }
    }
}

// A workspace whose look-ups the test controls.
struct StalledWorkspace final : velmora::platform::Workspace {
    std::vector<velmora::platform::RunningApplication> runningApplications() const override { return {}; }
    bool terminate(const velmora::platform::RunningApplication&) override { return false; }
    bool activate(const velmora::platform::RunningApplication&) override { return false; }
    // Blocks every look-up until the test opens release, then finds nothing.
    std::optional<std::string> urlForApplication(const std::string&) const override {
        release->wait();
        return std::nullopt;
    }
    std::shared_ptr<std::latch> release = std::make_shared<std::latch>(1);
};

TEST_F(AppResolverTests, WorkspaceLocatorReadsTheRegistryAndGivesUpOnHangs) {
    auto workspace =
        std::make_shared<velmora::platform::SimulatedWorkspace>(mac.sharedRoot(), "de.quenlid.Velmora");
    const WorkspaceBundleLocator locator(workspace, std::chrono::seconds(5),
                                         std::make_shared<BlockingCallGuard>(2));
    // Through the real simulated workspace the locator tells found apart from not registered.
    EXPECT_EQ(locator.location("de.example.foo"), BundleLocation::found("/Applications/Foo.app"));
    EXPECT_EQ(locator.location("de.example.fehlt"), BundleLocation::notRegistered());
    // After the registry changes, the earlier found answer is not served again.
    mac.build().unregisterApplication("de.example.foo");
    EXPECT_EQ(locator.location("de.example.foo"), BundleLocation::notRegistered());

    auto stalled = std::make_shared<StalledWorkspace>();
    auto guard = std::make_shared<BlockingCallGuard>(2);
    // Gives up after 20 ms, reports unavailable, and then releases the hanging look-up and waits
    // until the guard is empty.
    const WorkspaceBundleLocator hanging(stalled, std::chrono::milliseconds(20), guard);
    EXPECT_EQ(hanging.location("de.x"), BundleLocation::unavailable());
    stalled->release->count_down();
    while (guard->hanging() > 0) {
        std::this_thread::yield();
    }
}

// A workspace that counts look-ups and reports the registry version the test sets.
struct VersionedWorkspace final : velmora::platform::Workspace {
    std::vector<velmora::platform::RunningApplication> runningApplications() const override { return {}; }
    bool terminate(const velmora::platform::RunningApplication&) override { return false; }
    bool activate(const velmora::platform::RunningApplication&) override { return false; }
    // Counts every look-up, throws while failing is set, and only knows de.example.foo, at the
    // current path.
    std::optional<std::string> urlForApplication(const std::string& bundleIdentifier) const override {
        ++lookups;
        if (failing) {
            throw std::runtime_error("kaputt");
        }
        if (bundleIdentifier == "de.example.foo") {
            return path;
        }
        return std::nullopt;
    }
    std::optional<std::string> applicationRegistryVersion() const override { return version; }
    mutable std::atomic<int> lookups = 0;
    // Optional, so resetting it stands for a workspace that reports no registry version.
    std::optional<std::string> version = "1";
    std::string path = "/Applications/Foo.app";
    bool failing = false;
};

// Answers are kept only while the registry version stays the same; no version, no keeping; a look-up
// that brought no answer is asked again.
TEST_F(AppResolverTests, WorkspaceLocatorKeepsAnswersWhileTheRegistryVersionStays) {
    auto workspace = std::make_shared<VersionedWorkspace>();
    const WorkspaceBundleLocator locator(workspace, std::chrono::seconds(5),
                                         std::make_shared<BlockingCallGuard>(2));
    // The first two calls each look up; the repeats are answered from the kept answers, so the
    // count stays at 2.
    EXPECT_EQ(locator.location("de.example.foo"), BundleLocation::found("/Applications/Foo.app"));
    EXPECT_EQ(locator.location("de.example.fehlt"), BundleLocation::notRegistered());
    EXPECT_EQ(locator.location("de.example.foo"), BundleLocation::found("/Applications/Foo.app"));
    EXPECT_EQ(locator.location("de.example.fehlt"), BundleLocation::notRegistered());
    EXPECT_EQ(workspace->lookups, 2);

    // A new version makes the kept answer stale, so foo is looked up again (3) and found at its
    // new path.
    workspace->version = "2";
    workspace->path = "/Users/anna/Applications/Foo.app";
    EXPECT_EQ(locator.location("de.example.foo"), BundleLocation::found("/Users/anna/Applications/Foo.app"));
    EXPECT_EQ(workspace->lookups, 3);

    // Under version 3 the thrown error becomes unavailable (4); that answer is not kept, so the
    // next call looks up again (5) and finds the bundle.
    workspace->version = "3";
    workspace->failing = true;
    EXPECT_EQ(locator.location("de.example.foo"), BundleLocation::unavailable());
    workspace->failing = false;
    EXPECT_EQ(locator.location("de.example.foo"), BundleLocation::found("/Users/anna/Applications/Foo.app"));
    EXPECT_EQ(workspace->lookups, 5);

    // Without a version nothing is kept, so each of the two calls looks up, taking the count to 7.
    workspace->version.reset();
    locator.location("de.example.foo");
    locator.location("de.example.foo");
    EXPECT_EQ(workspace->lookups, 7);
}

// The answers handed out together are the kept ones of the registry version now, never those of an
// earlier version; what is not kept is left to a look-up of its own.
TEST_F(AppResolverTests, WorkspaceLocatorHandsOutKeptAnswersOnlyOfTheCurrentVersion) {
    using Kept = std::vector<std::optional<BundleLocation>>;
    // The third identifier is never looked up, so it is never kept.
    const std::vector<std::string> asked = {"de.example.foo", "de.example.fehlt", "de.example.neu"};
    auto workspace = std::make_shared<VersionedWorkspace>();
    const WorkspaceBundleLocator locator(workspace, std::chrono::seconds(5),
                                         std::make_shared<BlockingCallGuard>(2));
    // Before any look-up nothing is kept, so all three slots are empty.
    EXPECT_EQ(locator.keptLocations(asked), Kept(3));
    locator.location("de.example.foo");
    locator.location("de.example.fehlt");
    // The cases run in order and each change stays in force for the next. With the same version
    // foo and fehlt come back and neu stays empty; another version, or none, empties every slot.
    const struct {
        const char* what;
        std::function<void()> change;
        Kept expected;
    } cases[] = {
        {"same version", [] {},
         Kept{BundleLocation::found("/Applications/Foo.app"), BundleLocation::notRegistered(), std::nullopt}},
        {"another version", [&] { workspace->version = "2"; }, Kept(3)},
        {"no version", [&] { workspace->version.reset(); }, Kept(3)},
    };
    for (const auto& c : cases) {
        c.change();
        EXPECT_EQ(locator.keptLocations(asked), c.expected) << c.what;
    }
    // keptLocations never looks anything up; the count is still the 2 from the direct calls.
    EXPECT_EQ(workspace->lookups, 2);

    // The resolver takes the kept answers and looks up the rest: after a change of the registry, the
    // new place.
    workspace->version = "3";
    workspace->path = "/Users/anna/Applications/Foo.app";
    // A new resolver over a locator of its own, built on the same workspace, now at version 3 with
    // a moved bundle.
    AppResolver r(
        mac.sharedRoot(),
        std::make_shared<WorkspaceBundleLocator>(workspace, std::chrono::seconds(5),
                                                 std::make_shared<BlockingCallGuard>(2)),
        std::make_shared<SecuritySigningInspector>(mac.sharedRoot(), std::chrono::seconds(10),
                                                   std::make_shared<BlockingCallGuard>(4)),
        spotlight,
        std::make_shared<BundleNameReader>(mac.sharedRoot(), [] { return std::vector<std::string>{"de"}; }),
        [this] { return now; }, 3600);
    const std::vector<AppResolving::Client> foo = {{true, "de.example.foo"}};
    // Both rounds give the new path; the second also goes through resolveEach.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(r.resolveEach(foo).at(0).path, "/Users/anna/Applications/Foo.app") << round;
    }
    // After a further registry change the resolver gives the new place, so an identity kept under
    // version 3 is not handed out.
    workspace->version = "4";
    workspace->path = "/Applications/Foo.app";
    EXPECT_EQ(r.resolveEach(foo).at(0).path, "/Applications/Foo.app");
}

// The simulated registry's version follows its file: rewriting it changes the version.
TEST_F(AppResolverTests, SimulatedRegistryVersionChangesWithItsFile) {
    const velmora::platform::SimulatedWorkspace workspace(mac.sharedRoot(), "de.quenlid.Velmora");
    const auto before = workspace.applicationRegistryVersion();
    ASSERT_TRUE(before);
    EXPECT_EQ(workspace.applicationRegistryVersion(), before);
    mac.build().unregisterApplication("de.example.foo");
    // Unregistering rewrites the registry file, and the reported version differs from before.
    EXPECT_NE(workspace.applicationRegistryVersion(), before);
}

// Spotlight through the stand-in tools, as the application runs them.
class SpotlightLocatorTests : public ::testing::Test {
  protected:
    // Builds a simulated Mac in a fresh temporary folder and points the builder at the
    // velmora-systool binary under VELMORA_BINARY_DIR, so the tools really run. The app is
    // registered as de.Example.Foo with mixed capitals, and commands run through a
    // ProcessCommandRunner on the same root.
    SpotlightLocatorTests() {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-spot-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
        MacBuilder::Options options;
        options.systool = std::filesystem::path(VELMORA_BINARY_DIR) / "Simulator" / "velmora-systool";
        builder = std::make_unique<MacBuilder>(folder / "mac", options);
        MacBuilder::AppBundle app;
        app.path = "/Applications/Foo.app";
        app.bundleIdentifier = "de.Example.Foo";
        app.name = "Foo";
        builder->addApp(app);
        root = std::make_shared<const velmora::platform::SystemRoot>(folder / "mac");
        runner = std::make_shared<velmora::shared::ProcessCommandRunner>(root);
    }
    // The builder is dropped before its folder is deleted.
    ~SpotlightLocatorTests() override {
        builder.reset();
        std::filesystem::remove_all(folder);
    }

    std::filesystem::path folder;
    std::unique_ptr<MacBuilder> builder;
    std::shared_ptr<const velmora::platform::SystemRoot> root;
    std::shared_ptr<velmora::shared::ProcessCommandRunner> runner;
};

TEST_F(SpotlightLocatorTests, LooksUpIdentifiersWithTheTools) {
    Date now{0};
    // The clock lambda captures now by reference, so moving now ages the kept probe answer.
    SpotlightBundleLocator locator(runner, std::chrono::seconds(5), [&] { return now; });
    // The lookup in lower case finds the bundle registered with capitals, so the test expects the
    // match to ignore case.
    EXPECT_EQ(locator.lookup("de.example.foo"), SpotlightLookup::found);
    EXPECT_EQ(locator.lookup("de.example.bar"), SpotlightLookup::notFound);
    // An empty identifier, or one with a space, a quote or a non-ASCII letter, gives unavailable.
    for (const char* bad : {"", "de example", "de.'x", "de.bär"}) {
        EXPECT_EQ(locator.lookup(bad), SpotlightLookup::unavailable) << bad;
    }
    // Turns indexing off on the data volume.
    builder->setSpotlightIndexing("/System/Volumes/Data", false);
    // The probe's answer lives a minute; meanwhile mdfind itself finds nothing in an index that is off.
    EXPECT_EQ(locator.lookup("de.example.foo"), SpotlightLookup::notFound);
    // Sixty seconds later the probe runs again, sees indexing off and reports unavailable.
    now = now.addingSeconds(60);
    EXPECT_EQ(locator.lookup("de.example.foo"), SpotlightLookup::unavailable);
}

struct ScriptedRunner final : velmora::shared::CommandRunning {
    velmora::shared::CommandResult execute(const std::string& executable, const std::vector<std::string>&,
                                           std::chrono::nanoseconds, std::stop_token) const override {
        if (executable == "/usr/bin/mdutil") {
            ++probes;
            started.count_down();
            release.wait();
            return {0, "/System/Volumes/Data:\n\tIndexing enabled. \n", ""};
        }
        if (mdfindFails) {
            throw velmora::shared::CommandError::timedOut(executable, 5);
        }
        return {mdfindExit, mdfindOutput, ""};
    }
    mutable std::atomic<int> probes = 0;
    // Mutable because execute is const; each latch counts 1, so one count_down opens it.
    mutable std::latch started{1};
    mutable std::latch release{1};
    int mdfindExit = 0;
    std::string mdfindOutput;
    bool mdfindFails = false;
};

TEST(SpotlightLocatorLogicTests, OneProbeForConcurrentLookupsAndToolFailures) {
    auto runner = std::make_shared<ScriptedRunner>();
    SpotlightBundleLocator locator(runner, std::chrono::seconds(5), [] { return Date{0}; });
    // The first lookup starts the probe and is held inside it; the second begins only after the
    // probe started, and the sleep gives it time to reach the locator while the probe still runs.
    auto first = std::async(std::launch::async, [&] { return locator.lookup("de.a"); });
    runner->started.wait();
    auto second = std::async(std::launch::async, [&] { return locator.lookup("de.b"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    runner->release.count_down();
    // Both lookups get their answer from the one probe; the empty mdfind output gives notFound.
    EXPECT_EQ(first.get(), SpotlightLookup::notFound);
    EXPECT_EQ(second.get(), SpotlightLookup::notFound);
    EXPECT_EQ(runner->probes, 1);

    // Output that is only a newline is still no result.
    runner->mdfindOutput = "\n";
    EXPECT_EQ(locator.lookup("de.a"), SpotlightLookup::notFound);
    // One line with a path gives found.
    runner->mdfindOutput = "/Applications/A.app\n";
    EXPECT_EQ(locator.lookup("de.a"), SpotlightLookup::found);
    // A nonzero exit from mdfind, and a thrown timeout, both give unavailable.
    runner->mdfindExit = 1;
    EXPECT_EQ(locator.lookup("de.a"), SpotlightLookup::unavailable);
    runner->mdfindExit = 0;
    runner->mdfindFails = true;
    EXPECT_EQ(locator.lookup("de.a"), SpotlightLookup::unavailable);
}

}  // namespace
}  // namespace ostrakit
