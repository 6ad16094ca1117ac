/*
 * Exercises the app inventory scan: how it walks app folders, the facts it records for each
 * bundle, how it picks an origin, and how it reports time-outs, unreadable items and log lines.
 * Most tests build a simulated Mac through Fixture, which is a TempMac plus a fake inspector, a
 * counting name reader and two BlockingCallGuards, all handed to an AppInventorySource by
 * shared_ptr. A test then calls scan or collect and compares installedApps, incompleteFolders,
 * limitations or captured log lines against expected values. The fakes count their calls, and
 * several tests scan one source twice, so a fresh read can be told apart from a cached one. Some
 * tests swap in a SecuritySigningInspector that does real signature reads over the simulated root,
 * in one case with a callback that hangs.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <latch>
#include <map>
#include <set>
#include <thread>

#include "Ostrakit/AppMetadata/AppResolver.hpp"
#include "Ostrakit/AppMetadata/BundleInfoCache.hpp"
#include "Ostrakit/AppMetadata/BundleNameReader.hpp"
#include "Ostrakit/AppMetadata/SecuritySigningInspector.hpp"
#include "Ostrakit/Foundation/BlockingCallGuard.hpp"
#include "Ostrakit/Foundation/TempMac.hpp"
#include "Ostrakit/Scanning/AppInventorySource.hpp"
#include "Platform/CodeSigning.hpp"
#include "Simulator/SignatureRegistry.hpp"
#include "Support/Log.hpp"
#include "Support/PlistValue.hpp"

namespace ostrakit {
namespace {

using testing::TempMac;
using velmora::sim::Architecture;
using velmora::sim::MacBuilder;
using Entry = AppInventorySource::Entry;
using Kind = SigningInfo::Kind;

// Answers by path; a path it has no answer for timed out.
class FakeInspector final : public SigningInspecting {
  public:
    // Keyed by the exact path string passed to inspect. A path with no entry yields timedOut, so a
    // test sets up a time-out just by leaving the path out.
    std::map<std::string, SigningInfo> answers;
    // Atomic because the scan may inspect several bundles at once. Mutable because inspect is
    // const.
    mutable std::atomic<int> calls = 0;

    // Counts every call before the lookup, including those that time out. The path is matched as
    // given, without normalisation, so a bundle must be keyed under the spelling the scan uses.
    SigningInspection inspect(std::string_view path) const override {
        ++calls;
        const auto found = answers.find(std::string(path));
        return found == answers.end() ? SigningInspection::timedOut() : SigningInspection::completed(found->second);
    }
};

// Counts how often a bundle's Info.plist was read for its name.
class CountingNames final : public AppNameReading {
  public:
    // Delegates to a real BundleNameReader over the same simulated root, with the preferred
    // languages fixed to "de". Names therefore come out as the real reader would resolve them.
    explicit CountingNames(std::shared_ptr<const velmora::platform::SystemRoot> root)
        : reader_(std::move(root), [] { return std::vector<std::string>{"de"}; }) {}

    // Increments reads before delegating, so every request counts. Tests compare reads across
    // scans to prove a bundle's Info.plist was served from the cache rather than read again.
    std::string displayName(std::string_view bundlePath,
                            const velmora::support::PlistValue::Dictionary& info) const override {
        ++reads;
        return reader_.displayName(bundlePath, info);
    }

    mutable std::atomic<int> reads = 0;

  private:
    BundleNameReader reader_;
};

// Sets only kind and team and leaves the other two fields at false and nullopt. Expected values
// built here can then be compared with scan results built the same way.
SigningInfo signing(Kind kind, std::optional<std::string> team = std::nullopt) {
    return SigningInfo{kind, std::move(team), false, std::nullopt};
}

// Declaration order matters: names is initialised from mac.sharedRoot(), so mac must come first.
// The guards allow 4 and 2 hanging calls. A guard built with 0 is saturated from the start, as
// LimitationsCountTimeOutsAndSuspendedChecks relies on.
struct Fixture {
    TempMac mac;
    std::shared_ptr<FakeInspector> inspector = std::make_shared<FakeInspector>();
    std::shared_ptr<CountingNames> names = std::make_shared<CountingNames>(mac.sharedRoot());
    std::shared_ptr<BlockingCallGuard> signingGuard = std::make_shared<BlockingCallGuard>(4);
    std::shared_ptr<BlockingCallGuard> deepGuard = std::make_shared<BlockingCallGuard>(2);

    // Returns the path that addApp reports, and tests key inspector answers by that path. For
    // "~/Applications/Alt.app" the returned path is the home-expanded one that later shows up in
    // the scan result.
    std::string app(const std::string& path, std::vector<Architecture> architectures = {Architecture::arm64}) {
        MacBuilder::AppBundle bundle;
        bundle.path = path;
        // The identifier comes from the path's length, so two paths of equal length share one. For
        // example, "/Applications/A.app" and "/Applications/C.app" both get "de.test.19".
        bundle.bundleIdentifier = "de.test." + std::to_string(path.size());
        // Takes the last path component and drops its four-character extension. For
        // "/Applications/Rechner.app", rfind gives 13, so the substring starts at 14 with length
        // 25 - 13 - 5 = 7, which is "Rechner".
        bundle.name = path.substr(path.rfind('/') + 1, path.size() - path.rfind('/') - 5);
        bundle.shortVersion = "2.1";
        bundle.buildVersion = "210";
        bundle.architectures = std::move(architectures);
        return mac.build().addApp(bundle);
    }

    // Reads the fixture's members at call time. Replacing f.signingGuard or f.deepGuard before
    // calling source() therefore changes what the new source uses.
    AppInventorySource source() const {
        return AppInventorySource(mac.sharedRoot(), AppInventorySource::defaultRoots(mac.root()), inspector,
                                  HomebrewCaskIndex::defaultCaskrooms(), names, signingGuard, deepGuard);
    }
};

// Keeps the scan's result order, so an EXPECT_EQ on this list also checks sorting.
std::vector<std::string> paths(const std::vector<InstalledApp>& apps) {
    std::vector<std::string> result;
    for (const InstalledApp& app : apps) {
        result.push_back(app.path);
    }
    return result;
}

// The walk is called directly here with a nonexistent root as well, without the rest of the scan.
TEST(AppInventorySourceTests, WalkFindsBundlesByNameDownToThreeLevels) {
    Fixture f;
    auto& build = f.mac.build();
    // Covers several cases: a name ending in ".APP" in upper case, a bundle under three nested
    // folders and another under four, a hidden folder holding a bundle, and a hidden bundle. It
    // also covers a bundle inside a bundle, a bundle inside a framework's Versions folder, and
    // targets for the links below.
    for (const char* folder : {"/Applications/Utilities/Terminalwerk.app", "/Applications/a/b/c/Tief.app",
                               "/Applications/a/b/c/d/ZuTief.app", "/Applications/Gross.APP",
                               "/Applications/.Versteckt/Drin.app", "/Applications/.Versteckt.app",
                               "/Applications/Hülle.app/Contents/Innen.app",
                               "/Applications/Kit.framework/Versions/A/Helfer.app", "/Elsewhere/Tool.app",
                               "/Elsewhere/Ordner/Verlinkt.app"}) {
        build.addDirectory(folder);
    }
    // Symlinks are listed as links with a normalised target. The relative "../Elsewhere/Tool.app"
    // resolves against /Applications to /Elsewhere/Tool.app, and "/./" is collapsed in Weg's
    // target even though nothing exists there.
    build.addSymlink("/Applications/Tool.app", "/Elsewhere/Tool.app");
    build.addSymlink("/Applications/Relativ.app", "../Elsewhere/Tool.app");
    build.addSymlink("/Applications/Weg.app", "/Volumes/Archiv/./Weg.app");
    // This link into /System/Applications is expected to be absent from the result.
    build.addSymlink("/Applications/System.app", "/System/Applications/Calculator.app");
    // A linked folder that is not a bundle: Verlinkt.app behind it is expected to be absent, so
    // the walk does not descend through the link.
    build.addSymlink("/Applications/Ordner", "/Elsewhere/Ordner");
    // A regular file named like a bundle is expected not to be listed.
    build.addFile("/Applications/Notiz.app", "keine App, nur eine Datei");

    // The expected list is in byte order of the path: "." sorts before upper case, and upper case
    // before lower case. Hülle's inner app, the four-deep ZuTief and Drin in the hidden folder are
    // all missing from it.
    const auto walk = AppInventorySource::entries(f.mac.root(), "/Applications", AppInventorySource::maxDepth);
    EXPECT_EQ(walk.entries, (std::vector<Entry>{
                                Entry::bundle("/Applications/.Versteckt.app"),
                                Entry::bundle("/Applications/Gross.APP"),
                                Entry::bundle("/Applications/Hülle.app"),
                                Entry::bundle("/Applications/Kit.framework/Versions/A/Helfer.app"),
                                Entry::symlink("/Applications/Relativ.app", "/Elsewhere/Tool.app"),
                                Entry::symlink("/Applications/Tool.app", "/Elsewhere/Tool.app"),
                                Entry::bundle("/Applications/Utilities/Terminalwerk.app"),
                                Entry::symlink("/Applications/Weg.app", "/Volumes/Archiv/Weg.app"),
                                Entry::bundle("/Applications/a/b/c/Tief.app"),
                            }));
    EXPECT_TRUE(walk.unreadableFolders.empty());
    // A root that does not exist gives an empty Walk and does not report the root as unreadable.
    EXPECT_EQ(AppInventorySource::entries(f.mac.root(), "/Nirgends", 3), AppInventorySource::Walk{});
}

TEST(AppInventorySourceTests, RecordsBundlesWithTheirFactsAndLinksWithoutReadingBehindThem) {
    Fixture f;
    // Declaring both architectures yields universal, and x86_64 alone yields intel.
    const std::string universal = f.app("/Applications/Rechner.app", {Architecture::x86_64, Architecture::arm64});
    const std::string intel = f.app("~/Applications/Alt.app", {Architecture::x86_64});
    f.app("/Elsewhere/Tool.app");
    // Tool.app behind the link has no inspector answer. Had the scan inspected it, calls would
    // reach 3.
    f.mac.build().addSymlink("/Applications/Tool.app", "/Elsewhere/Tool.app");
    f.inspector->answers = {{universal, signing(Kind::developerID, "ABCDE12345")}, {intel, signing(Kind::adHoc)}};

    const InventoryContribution contribution = f.source().scan();
    // The result is sorted by path, and the "~" bundle appears under its expanded home path.
    ASSERT_EQ(paths(contribution.installedApps),
              (std::vector<std::string>{"/Applications/Rechner.app", "/Applications/Tool.app",
                                        "/Users/anna/Applications/Alt.app"}));
    const InstalledApp& rechner = contribution.installedApps[0];
    EXPECT_EQ(rechner.name, "Rechner");
    EXPECT_EQ(rechner.shortVersion, "2.1");
    EXPECT_EQ(rechner.buildVersion, "210");
    EXPECT_TRUE(rechner.bundleID.has_value());
    EXPECT_EQ(rechner.location, AppLocation::applications);
    EXPECT_EQ(rechner.architecture, AppArchitecture::universal);
    EXPECT_EQ(rechner.origin, AppOrigin(AppOrigin::Direct{}));
    EXPECT_EQ(rechner.signing, signing(Kind::developerID, "ABCDE12345"));
    // The fingerprint is taken over the executable in Contents/MacOS, which is named after the
    // bundle.
    EXPECT_EQ(rechner.executableFingerprint,
              FileFingerprint::ofBundle(f.mac.root(), "/Applications/Rechner.app/Contents/MacOS/Rechner"));
    EXPECT_FALSE(rechner.signingLimitation.has_value());

    InstalledApp link;
    link.path = "/Applications/Tool.app";
    link.name = "Tool";
    link.location = AppLocation::applications;
    link.symlinkTarget = "/Elsewhere/Tool.app";
    // Comparing against an InstalledApp with only these four fields set shows every other fact
    // stays at its default for a link.
    EXPECT_EQ(contribution.installedApps[1], link);

    EXPECT_EQ(contribution.installedApps[2].location, AppLocation::userApplications);
    EXPECT_EQ(contribution.installedApps[2].architecture, AppArchitecture::intel);
    // Only the two bundles were inspected, never the link.
    EXPECT_EQ(f.inspector->calls, 2);
}

// A bundle read afresh takes its executable's fingerprint from the file it opened for the header; a
// bundle served from the cache takes it from the path. Both must be the fingerprint of the item at the
// path (a link itself, not what it leads to), whatever lies on the way.
TEST(AppInventorySourceTests, ExecutableFingerprintIsThatOfTheItemReadFreshOrCached) {
    namespace fs = std::filesystem;
    Fixture f;
    // Moves the host file to its new place, creating the parent folders first because rename needs
    // them to exist. It then leaves a symlink at the old simulated path.
    const auto moveAway = [&f](const std::string& path, const std::string& to) {
        fs::create_directories(f.mac.host(to).parent_path());
        fs::rename(f.mac.host(path), f.mac.host(to));
        f.mac.build().addSymlink(path, to);
    };
    struct Case {
        const char* bundle;
        std::function<void(const std::string& executable)> arrange;
        bool hasFingerprint;
        AppArchitecture architecture;
    };
    // The cases are a plain executable, an executable moved behind a link, the whole MacOS folder
    // moved behind a link, a directory where the executable should be, and no executable at all.
    // Only the missing executable loses its fingerprint. Only the directory and the missing file
    // lose the architecture.
    const std::vector<Case> cases{
        {"/Applications/Schlicht.app", [](const std::string&) {}, true, AppArchitecture::appleSilicon},
        {"/Applications/Verweis.app",
         [&](const std::string& executable) { moveAway(executable, "/Elsewhere/Programme/Verweis"); }, true,
         AppArchitecture::appleSilicon},
        {"/Applications/Ordnerverweis.app",
         [&](const std::string& executable) {
             // Cutting at the last '/' gives the MacOS folder, which is moved away as a whole.
             moveAway(executable.substr(0, executable.rfind('/')), "/Elsewhere/MacOS-Ordner");
         },
         true, AppArchitecture::appleSilicon},
        {"/Applications/Ordner.app",
         [&](const std::string& executable) {
             fs::remove(f.mac.host(executable));
             f.mac.build().addDirectory(executable);
         },
         true, AppArchitecture::unknown},
        {"/Applications/Fehlt.app", [&](const std::string& executable) { fs::remove(f.mac.host(executable)); },
         false, AppArchitecture::unknown},
    };
    std::map<std::string, const Case*> byPath;
    for (const Case& c : cases) {
        const std::string bundle = f.app(c.bundle);
        // Same name derivation as Fixture::app, so the executable path matches the one the bundle
        // was built with.
        const std::string name = bundle.substr(bundle.rfind('/') + 1, bundle.size() - bundle.rfind('/') - 5);
        c.arrange(bundle + "/Contents/MacOS/" + name);
        // Pointers into cases stay valid because the vector is not changed after construction.
        byPath[bundle] = &c;
    }
    const AppInventorySource source = f.source();
    // The first scan reads every bundle and fills the cache, and the second is served from it.
    // Both rounds must match the same expectations.
    for (const char* round : {"fresh", "cached"}) {
        const InventoryContribution contribution = source.scan();
        ASSERT_EQ(contribution.installedApps.size(), cases.size()) << round;
        for (const InstalledApp& app : contribution.installedApps) {
            const Case& c = *byPath.at(app.path);
            const std::string name = app.path.substr(app.path.rfind('/') + 1, app.path.size() - app.path.rfind('/') - 5);
            // Computed at check time from the app's own path, so the scan's value is compared with
            // an independent fingerprint rather than a constant.
            const auto expected = FileFingerprint::ofItem(f.mac.root(), app.path + "/Contents/MacOS/" + name);
            EXPECT_EQ(expected.has_value(), c.hasFingerprint) << app.path;
            EXPECT_EQ(app.executableFingerprint, expected) << round << " " << app.path;
            EXPECT_EQ(app.architecture, c.architecture) << round << " " << app.path;
        }
    }
}

// The inventory hands the key files it has read to the inspection, which then skips its own look at
// them; whatever those files are, the signature must be the one a plain inspection of the path gives.
TEST(AppInventorySourceTests, SigningIsThatOfAPlainInspectionWhateverTheKeyFiles) {
    namespace fs = std::filesystem;
    Fixture f;
    // Removes whatever lies at the host path, then lets by create a different kind of item in its
    // place.
    const auto replace = [&f](const std::string& path, const std::function<void(const fs::path&)>& by) {
        fs::remove(f.mac.host(path));
        by(f.mac.host(path));
    };
    struct Case {
        const char* name;
        std::function<void(const std::string& bundle)> arrange;
    };
    // Each case swaps either the executable or _CodeSignature/CodeResources for a link, a
    // directory, a FIFO or nothing. These are the two kinds of key file the existing comment says
    // are handed to the inspection.
    const std::vector<Case> cases{
        {"Schlicht", [](const std::string&) {}},
        {"ProgrammVerweis",
         [&](const std::string& bundle) {
             const std::string executable = bundle + "/Contents/MacOS/ProgrammVerweis";
             fs::create_directories(f.mac.host("/Elsewhere"));
             fs::rename(f.mac.host(executable), f.mac.host("/Elsewhere/ProgrammVerweis"));
             f.mac.build().addSymlink(executable, "/Elsewhere/ProgrammVerweis");
         }},
        {"ProgrammOrdner",
         [&](const std::string& bundle) {
             replace(bundle + "/Contents/MacOS/ProgrammOrdner",
                     [](const fs::path& at) { fs::create_directory(at); });
         }},
        {"ProgrammRohr",
         [&](const std::string& bundle) {
             // Opening a FIFO for reading without O_NONBLOCK blocks until a writer appears, so
             // this case also shows the scan returns with such an item in place.
             replace(bundle + "/Contents/MacOS/ProgrammRohr",
                     [](const fs::path& at) { ::mkfifo(at.c_str(), 0600); });
         }},
        {"ProgrammFehlt",
         [&](const std::string& bundle) {
             fs::remove(f.mac.host(bundle + "/Contents/MacOS/ProgrammFehlt"));
         }},
        {"SiegelOrdner",
         [&](const std::string& bundle) {
             replace(bundle + "/Contents/_CodeSignature/CodeResources",
                     [](const fs::path& at) { fs::create_directory(at); });
         }},
        {"SiegelRohr",
         [&](const std::string& bundle) {
             replace(bundle + "/Contents/_CodeSignature/CodeResources",
                     [](const fs::path& at) { ::mkfifo(at.c_str(), 0600); });
         }},
        {"SiegelFehlt",
         [&](const std::string& bundle) {
             fs::remove(f.mac.host(bundle + "/Contents/_CodeSignature/CodeResources"));
         }},
    };
    // Every bundle is signed with a developer ID for its own identifier before arrange changes it,
    // so each case starts from a valid signature.
    for (const Case& c : cases) {
        MacBuilder::AppBundle bundle;
        bundle.path = std::string("/Applications/") + c.name + ".app";
        bundle.bundleIdentifier = std::string("de.test.") + c.name;
        bundle.name = c.name;
        bundle.signature =
            velmora::sim::signatures::developerID(bundle.bundleIdentifier, "TEAM123456", "Probe GmbH", true);
        c.arrange(f.mac.build().addApp(bundle));
    }
    // A real inspector with a ten-second limit that shares the fixture's signing guard. It goes
    // through the code-signing layer instead of a table of answers.
    const auto inspector = std::make_shared<SecuritySigningInspector>(
        f.mac.sharedRoot(), std::chrono::seconds(10), f.signingGuard);
    const AppInventorySource source(f.mac.sharedRoot(), AppInventorySource::defaultRoots(f.mac.root()),
                                    inspector, HomebrewCaskIndex::defaultCaskrooms(), f.names, f.signingGuard,
                                    f.deepGuard);
    const velmora::platform::CodeSigning codeSigning(f.mac.sharedRoot());
    const InventoryContribution contribution = source.scan();
    ASSERT_EQ(contribution.installedApps.size(), cases.size());
    std::set<Kind> kinds;
    for (const InstalledApp& app : contribution.installedApps) {
        // readSigningInfo inspects the path directly, with no key files handed in, and gives the
        // reference each scanned signature must equal.
        EXPECT_EQ(app.signing, SecuritySigningInspector::readSigningInfo(f.mac.root(), codeSigning, app.path))
            << app.path;
        kinds.insert(app.signing.kind);
    }
    // The table reaches both answers: a signature that holds, and key files no inspection may touch.
    EXPECT_EQ(kinds, (std::set<Kind>{Kind::developerID, Kind::unknown}));
}

TEST(AppInventorySourceTests, OriginFollowsCaskThenSignatureThenReceipt) {
    const std::optional<std::string> cask = "werkzeug";
    struct Case {
        std::optional<std::string> cask;
        Kind kind;
        bool receipt;
        AppOrigin expected;
    };
    // A cask decides first, whatever the signature. Without one, an appStore signature means
    // AppStore, and an apple signature means AppStore only with a receipt and Apple otherwise. The
    // four developer and unsigned kinds stay Direct even with a receipt, and unknown stays
    // Unverified even with one.
    const Case cases[] = {
        {cask, Kind::appStore, false, AppOrigin::Homebrew{"werkzeug"}},
        {cask, Kind::unknown, false, AppOrigin::Homebrew{"werkzeug"}},
        {std::nullopt, Kind::appStore, false, AppOrigin::AppStore{}},
        {std::nullopt, Kind::apple, true, AppOrigin::AppStore{}},
        {std::nullopt, Kind::apple, false, AppOrigin::Apple{}},
        {std::nullopt, Kind::developerID, true, AppOrigin::Direct{}},
        {std::nullopt, Kind::development, false, AppOrigin::Direct{}},
        {std::nullopt, Kind::adHoc, false, AppOrigin::Direct{}},
        {std::nullopt, Kind::unsigned_, false, AppOrigin::Direct{}},
        {std::nullopt, Kind::unknown, true, AppOrigin::Unverified{}},
    };
    for (const Case& c : cases) {
        // originOf is static and touches no file system, so the table checks the rule alone.
        EXPECT_EQ(AppInventorySource::originOf(c.cask, signing(c.kind), c.receipt), c.expected);
    }
}

TEST(AppInventorySourceTests, ReceiptsCountOnlyAsRegularFiles) {
    Fixture f;
    auto& build = f.mac.build();
    MacBuilder::AppBundle store;
    store.path = "/Applications/Laden.app";
    store.bundleIdentifier = "com.apple.laden";
    store.name = "Laden";
    store.appStoreReceipt = true;
    build.addApp(store);
    // The same struct is reused, so Verlinkt differs from Laden only in its path and in having no
    // receipt of its own.
    store.path = "/Applications/Verlinkt.app";
    store.appStoreReceipt = false;
    build.addApp(store);
    build.addFile("/Elsewhere/receipt", "MASReceipt");
    // A symlink at the receipt location that points to a regular file with content. Verlinkt's
    // expected origin is Apple, so a link in that place does not count as a receipt.
    build.addSymlink("/Applications/Verlinkt.app/Contents/_MASReceipt/receipt", "/Elsewhere/receipt");
    MacBuilder::WrappedIOSApp ios;
    ios.path = "/Applications/Mobil.app";
    ios.bundleIdentifier = "com.apple.mobil";
    ios.name = "Mobil";
    ios.storeItemID = 1234567890;
    build.addWrappedIOSApp(ios);
    ios.path = "/Applications/Ohne.app";
    // Ohne differs from Mobil only in lacking a store item ID, which is what moves Mobil from
    // Apple to AppStore.
    ios.storeItemID.reset();
    build.addWrappedIOSApp(ios);
    for (const char* path : {"/Applications/Laden.app", "/Applications/Verlinkt.app", "/Applications/Mobil.app",
                             "/Applications/Ohne.app"}) {
        // Every app gets the same apple signature, so only the receipt question separates AppStore
        // from Apple.
        f.inspector->answers[path] = signing(Kind::apple);
    }

    std::map<std::string, AppOrigin> origins;
    for (const InstalledApp& app : f.source().scan().installedApps) {
        // Collected into a map so the comparison does not depend on scan order.
        origins.emplace(app.path, app.origin);
    }
    EXPECT_EQ(origins, (std::map<std::string, AppOrigin>{{"/Applications/Laden.app", AppOrigin::AppStore{}},
                                                          {"/Applications/Mobil.app", AppOrigin::AppStore{}},
                                                          {"/Applications/Ohne.app", AppOrigin::Apple{}},
                                                          {"/Applications/Verlinkt.app", AppOrigin::Apple{}}}));
}

TEST(AppInventorySourceTests, CaskIndexOfTheScanDecidesHomebrewApps) {
    Fixture f;
    const std::string kasse = f.app("/Applications/Kasse.app");
    // The appStore signature would give AppStore, and the cask overrides it.
    f.inspector->answers[kasse] = signing(Kind::appStore);
    MacBuilder::HomebrewCask cask;
    cask.token = "kasse";
    cask.version = "1.2";
    cask.apps = {kasse};
    f.mac.build().addHomebrewCask(cask);
    const AppInventorySource source = f.source();
    // One source serves both scans, so the change below comes from rebuilding the index, not from
    // building a new source.
    EXPECT_EQ(source.scan().installedApps.at(0).origin, AppOrigin(AppOrigin::Homebrew{"kasse"}));

    // The next scan builds its index afresh: an uninstalled cask no longer counts.
    std::filesystem::remove_all(f.mac.host("/opt/homebrew/Caskroom/kasse"));
    EXPECT_EQ(source.scan().installedApps.at(0).origin, AppOrigin(AppOrigin::AppStore{}));
}

// A sealed bundle reached without a link is looked up by its own path, any other by its resolved one;
// either way the cask's path counts without regard to case, as on the Mac's file system.
TEST(AppInventorySourceTests, CaskAppsAreFoundWhetherOrNotTheScanProvedTheirPathCanonical) {
    Fixture f;
    const std::string plain = f.app("/Applications/Kasse.app");
    MacBuilder::AppBundle sealed;
    sealed.path = "/Applications/Gesiegelt.app";
    sealed.bundleIdentifier = "de.test.gesiegelt";
    sealed.signature = velmora::sim::signatures::developerID("de.test.gesiegelt", "ABCDE12345", "Test GmbH", true);
    // Gesiegelt and Laut are signed with sealed resources, while Kasse from Fixture::app is not.
    // This covers both lookup paths the existing comment describes.
    f.mac.build().addApp(sealed);
    MacBuilder::AppBundle shouting = sealed;
    shouting.path = "/Applications/Laut.app";
    shouting.bundleIdentifier = "de.test.laut";
    f.mac.build().addApp(shouting);
    MacBuilder::HomebrewCask cask;
    cask.token = "kasse";
    cask.version = "1.2";
    // The cask names Laut in upper case. Its expected origin is still Homebrew, so matching
    // ignores case.
    cask.apps = {plain, "/Applications/Gesiegelt.app", "/Applications/LAUT.app"};
    f.mac.build().addHomebrewCask(cask);
    for (const std::string& path : {plain, std::string("/Applications/Gesiegelt.app"),
                                    std::string("/Applications/Laut.app")}) {
        // Identical answers for all three, so only the cask can set their origin.
        f.inspector->answers[path] = signing(Kind::developerID, "ABCDE12345");
    }

    std::map<std::string, AppOrigin> origins;
    for (const InstalledApp& app : f.source().scan().installedApps) {
        origins.emplace(app.path, app.origin);
    }
    const AppOrigin homebrew = AppOrigin::Homebrew{"kasse"};
    EXPECT_EQ(origins, (std::map<std::string, AppOrigin>{{"/Applications/Gesiegelt.app", homebrew},
                                                          {"/Applications/Kasse.app", homebrew},
                                                          {"/Applications/Laut.app", homebrew}}));
}

// Bundles are inspected several at once, yet the log lines come in walk order, the time-outs among the
// unreadable bundles, as inspecting one bundle after the other writes them.
TEST(AppInventorySourceTests, LogLinesKeepTheWalkOrderWhileBundlesAreInspectedAtOnce) {
    Fixture f;
    for (const char* path : {"/Applications/A.app", "/Applications/C.app", "/Applications/E.app",
                             "/Applications/F.app"}) {
        // A, C, E and F are complete bundles. B and D below get only a Contents folder, which is
        // expected to make them unreadable.
        f.app(path);
    }
    for (const char* path : {"/Applications/B.app/Contents", "/Applications/D.app/Contents"}) {
        f.mac.build().addDirectory(path);
    }
    // The latch is held through a shared_ptr captured by the callback, so it outlives this
    // function's locals while inspection threads are still waiting on it.
    auto release = std::make_shared<std::latch>(1);
    // Allows 20 hanging calls, more than the three that hang here. No "suspended" limitation is
    // reached, and A, C and E simply time out after 30 ms.
    auto guard = std::make_shared<BlockingCallGuard>(20);
    // F answers at once; every other inspection hangs past its time limit.
    auto inspector = std::make_shared<SecuritySigningInspector>(
        f.mac.sharedRoot(), std::chrono::milliseconds(30), guard, [release](const std::string& path) {
            if (!path.ends_with("/F.app")) {
                release->wait();
            }
            return signing(Kind::adHoc);
        });
    const AppInventorySource source(f.mac.sharedRoot(), AppInventorySource::defaultRoots(f.mac.root()), inspector,
                                    HomebrewCaskIndex::defaultCaskrooms(), f.names, guard, f.deepGuard);
    // Collects the log entries written while it exists, including those written from inspection
    // threads.
    velmora::support::LogCapture capture;

    const InventoryContribution contribution = source.scan();
    std::vector<std::string> lines;
    for (const auto& entry : capture.entries()) {
        // Only the time-out and unreadable-bundle lines are kept, the two kinds whose relative
        // order is checked.
        if (entry.message.starts_with("Signatur von") || entry.message.starts_with("Kein lesbares")) {
            lines.push_back(entry.message);
        }
    }
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Signatur von /Applications/A.app nicht prüfbar (Zeitüberschreitung)",
                         "Kein lesbares App-Bundle: /Applications/B.app",
                         "Signatur von /Applications/C.app nicht prüfbar (Zeitüberschreitung)",
                         "Kein lesbares App-Bundle: /Applications/D.app",
                         "Signatur von /Applications/E.app nicht prüfbar (Zeitüberschreitung)",
                     }));
    ASSERT_EQ(paths(contribution.installedApps),
              (std::vector<std::string>{"/Applications/A.app", "/Applications/C.app", "/Applications/E.app",
                                        "/Applications/F.app"}));
    for (const InstalledApp& app : contribution.installedApps) {
        // Only F was answered in time. Every other listed app carries a signing limitation.
        EXPECT_EQ(app.signingLimitation.has_value(), !app.path.ends_with("/F.app")) << app.path;
    }

    // Lets the hung callbacks return, then spins until the guard counts no hanging call. This way
    // no inspection thread is still running when the fixture and the captured inspector are
    // destroyed.
    release->count_down();
    while (guard->hanging() > 0) {
        std::this_thread::yield();
    }
}

TEST(AppInventorySourceTests, UnreadableBundlesAreSkippedAndUnreadableFoldersReported) {
    Fixture f;
    // A bundle with a Contents folder and nothing in it is skipped with a notice.
    f.mac.build().addDirectory("/Applications/Kaputt.app/Contents");
    f.app("/Applications/Heil.app");
    // A folder the walk cannot list; root may list any folder, so a file stands in for it.
    std::filesystem::remove(f.mac.host("~/Applications"));
    f.mac.build().addFile("~/Applications", "kein Ordner");
    velmora::support::LogCapture capture;

    // collect with an empty argument is used here rather than scan. The test checks the same
    // installedApps, incompleteFolders and log entries.
    const InventoryContribution contribution = f.source().collect({});
    EXPECT_EQ(paths(contribution.installedApps), std::vector<std::string>{"/Applications/Heil.app"});
    // Reported under the expanded home path, while the log line below names the folder with "~".
    EXPECT_EQ(contribution.incompleteFolders, std::vector<std::string>{"/Users/anna/Applications"});
    std::vector<std::pair<velmora::support::LogLevel, std::string>> lines;
    for (const auto& entry : capture.entries()) {
        if (entry.category == "apps") {
            lines.emplace_back(entry.level, entry.message);
        }
    }
    // The broken bundle is logged at notice level and the unlistable folder at error level. Both
    // are in the "apps" category.
    EXPECT_EQ(lines, (std::vector<std::pair<velmora::support::LogLevel, std::string>>{
                         {velmora::support::LogLevel::notice, "Kein lesbares App-Bundle: /Applications/Kaputt.app"},
                         {velmora::support::LogLevel::error,
                          "App-Ordner nicht lesbar, Apps darin bleiben erhalten: ~/Applications"}}));

    // Only when not running as root, because root ignores permission bits. Removing the file lets
    // f.app build ~/Applications as real folders again.
    if (::geteuid() != 0) {
        std::filesystem::remove(f.mac.host("~/Applications"));
        f.app("~/Applications/Sub/Drin.app");
        std::filesystem::permissions(f.mac.host("~/Applications/Sub"), std::filesystem::perms::none);
        // Only the subfolder without permissions is reported, not ~/Applications above it, which
        // stays readable.
        EXPECT_EQ(f.source().scan().incompleteFolders, std::vector<std::string>{"/Users/anna/Applications/Sub"});
    }
}

TEST(AppInventorySourceTests, LimitationsCountTimeOutsAndSuspendedChecks) {
    struct Case {
        int timedOut;
        bool signingSaturated;
        bool deepSaturated;
        std::vector<std::string> expected;
    };
    const std::string suffix = " nicht geprüft (Zeitüberschreitung), zuletzt bekannte Werte gelten weiter";
    // Each case gives the number of the four apps that time out and whether each guard is
    // saturated. Limitation lines come in a fixed order: suspended signing check, suspended deep
    // check, then the count. The count uses "App" for 1 and "Apps" otherwise.
    const Case cases[] = {
        {0, false, false, {}},
        {1, false, false, {"Prüfung eingeschränkt: Signatur von 1 App" + suffix}},
        {3, true, true,
         {"Prüfung eingeschränkt: Signaturprüfung ausgesetzt, bis hängende Prüfungen enden",
          "Prüfung eingeschränkt: Tiefenprüfung der Signaturen ausgesetzt, bis hängende Prüfungen enden",
          "Prüfung eingeschränkt: Signatur von 3 Apps" + suffix}},
        {0, false, true,
         {"Prüfung eingeschränkt: Tiefenprüfung der Signaturen ausgesetzt, bis hängende Prüfungen enden"}},
    };
    for (const Case& c : cases) {
        Fixture f;
        for (int i = 0; i < 4; ++i) {
            const std::string path = f.app("/Applications/App" + std::to_string(i) + ".app");
            // Apps with an index below timedOut get no answer, so the fake inspector times them
            // out. With 3, App0 to App2 time out and App3 is answered.
            if (i >= c.timedOut) {
                f.inspector->answers[path] = signing(Kind::developerID);
            }
        }
        // A guard that allows no hanging call is saturated from the start.
        f.signingGuard = std::make_shared<BlockingCallGuard>(c.signingSaturated ? 0 : 4);
        f.deepGuard = std::make_shared<BlockingCallGuard>(c.deepSaturated ? 0 : 2);
        const InventoryContribution contribution = f.source().scan();
        EXPECT_EQ(contribution.limitations, c.expected);
        int notChecked = 0;
        for (const InstalledApp& app : contribution.installedApps) {
            // A timed-out app falls back to SigningInfo::unknown with origin Unverified.
            if (app.signingLimitation) {
                ++notChecked;
                EXPECT_EQ(app.signing, SigningInfo::unknown);
                EXPECT_EQ(app.origin, AppOrigin(AppOrigin::Unverified{}));
            }
        }
        // A saturated guard alone, as in the last case, marks no app, so the count matches the
        // time-outs only.
        EXPECT_EQ(notChecked, c.timedOut);
    }
}

TEST(AppInventorySourceTests, UnchangedBundlesAreNotReadAgain) {
    Fixture f;
    const std::string path = f.app("/Applications/Stabil.app");
    f.app("/Applications/Zweite.app");
    const AppInventorySource source = f.source();
    source.scan();
    // One name read per bundle on the first scan.
    EXPECT_EQ(f.names->reads, 2);
    source.scan();
    // Both fingerprints are unchanged, so the second scan reads nothing new.
    EXPECT_EQ(f.names->reads, 2);

    // New sealed resources change the bundle's fingerprint.
    f.mac.build().addFile(path + "/Contents/Resources/neu.txt", "neu");
    f.mac.build().sealBundle(path);
    source.scan();
    // Only Stabil changed, so the count rises by one to 3 rather than by two.
    EXPECT_EQ(f.names->reads, 3);
}

// With one Info.plist cache, the inventory and the resolver read a bundle once between them, whichever
// meets it first: a rewritten Info.plist under an unchanged fingerprint shows to neither, where a
// resolver of its own reads it. An empty identifier, which the inventory's facts leave out, is still the
// resolver's answer.
TEST(AppInventorySourceTests, InventoryAndResolverSharingInfoPlistFactsReadEachBundleOnce) {
    // Stubs that locate nothing, neither by registration nor through Spotlight, so the resolver
    // works from the path given to resolvePath.
    struct NowhereLocator final : BundleLocating {
        BundleLocation location(const std::string&) const override { return BundleLocation::notRegistered(); }
    };
    struct NothingInSpotlight final : BundleSpotlightLocating {
        SpotlightLookup lookup(const std::string&) const override { return SpotlightLookup::notFound; }
    };
    Fixture f;
    // All three bundles carry the name "Alt" and the same signature and differ in their
    // CFBundleIdentifier. Leer gets an empty identifier.
    const auto signedApp = [&](const std::string& path, const std::string& identifier) {
        MacBuilder::AppBundle bundle;
        bundle.path = path;
        bundle.name = "Alt";
        bundle.extraInfo["CFBundleIdentifier"] = identifier;
        bundle.signature =
            velmora::sim::signatures::developerID("de.test.alt", "ABCDE12345", "Test GmbH", true);
        f.mac.build().addApp(bundle);
        f.inspector->answers[path] = signing(Kind::developerID, "ABCDE12345");
    };
    signedApp("/Applications/Erst.app", "de.test.erst");
    signedApp("/Applications/Zuerst.app", "de.test.zuerst");
    signedApp("/Applications/Leer.app", "");
    // One cache, passed to the sharing resolver below and as the inventory's last constructor
    // argument.
    const auto infos = std::make_shared<BundleInfoCache>();
    const auto resolver = [&](std::shared_ptr<BundleInfoCache> shared) {
        return std::make_unique<AppResolver>(
            f.mac.sharedRoot(), std::make_shared<NowhereLocator>(), f.inspector,
            std::make_shared<NothingInSpotlight>(), f.names, [] { return velmora::support::Date{0}; }, 3600,
            std::move(shared));
    };
    const auto sharing = resolver(infos);
    const AppInventorySource source(f.mac.sharedRoot(), AppInventorySource::defaultRoots(f.mac.root()),
                                    f.inspector, HomebrewCaskIndex::defaultCaskrooms(), f.names,
                                    f.signingGuard, f.deepGuard, nullptr, infos);

    // The resolver meets Zuerst first. The inventory then reads only Erst and Leer, so the two
    // together read three times.
    EXPECT_EQ(sharing->resolvePath("/Applications/Zuerst.app").bundleID, "de.test.zuerst");
    const std::vector<InstalledApp> apps = source.scan().installedApps;
    ASSERT_EQ(paths(apps), (std::vector<std::string>{"/Applications/Erst.app", "/Applications/Leer.app",
                                                     "/Applications/Zuerst.app"}));
    for (const InstalledApp& app : apps) {
        EXPECT_EQ(app.name, "Alt") << app.path;
    }
    // The empty identifier is left out of the inventory's facts, so bundleID stays empty.
    EXPECT_EQ(apps[1].bundleID, std::nullopt);
    EXPECT_EQ(f.names->reads, 3);

    // Info.plist is rewritten directly with the name "Neu", keeping the same identifier and
    // executable, and the bundle is not resealed.
    for (const char* path : {"/Applications/Erst.app", "/Applications/Leer.app"}) {
        velmora::support::PlistValue info = velmora::support::PlistValue::Dictionary{};
        (*info.dictionary())["CFBundleIdentifier"] =
            std::string(path) == "/Applications/Erst.app" ? "de.test.erst" : "";
        (*info.dictionary())["CFBundleName"] = "Neu";
        (*info.dictionary())["CFBundleExecutable"] = "Alt";
        f.mac.build().addFile(std::string(path) + "/Contents/Info.plist",
                              info.serialize(velmora::support::PlistFormat::xml));
    }
    const AppIdentity erst = sharing->resolvePath("/Applications/Erst.app");
    EXPECT_EQ(erst.bundleID, "de.test.erst");
    // Still "Alt" from the shared cache, and the read count stays at 3.
    EXPECT_EQ(erst.displayName, "Alt");
    EXPECT_EQ(erst.signing, signing(Kind::developerID, "ABCDE12345"));
    EXPECT_EQ(f.names->reads, 3);
    // A resolver without a cache reads the file afresh and sees "Neu".
    EXPECT_EQ(resolver(nullptr)->resolvePath("/Applications/Erst.app").displayName, "Neu");
    const AppIdentity leer = sharing->resolvePath("/Applications/Leer.app");
    EXPECT_EQ(leer.bundleID, "");
    // Unlike Erst, the shared resolver reports the rewritten name for Leer, and still gives the
    // empty identifier.
    EXPECT_EQ(leer.displayName, "Neu");
}

// A wrapped application has no Contents folder of its own: its facts follow the inner bundle, so a warm
// scan notices a change in there, and its signature is asked for the outer path.
TEST(AppInventorySourceTests, WrappedApplicationsFollowTheirInnerBundle) {
    Fixture f;
    const std::string inner = "/Applications/Spiel.app/Wrapper/Spiel.app/Info.plist";
    const auto plist = [](const char* version) {
        return velmora::support::PlistValue(velmora::support::PlistValue::Dictionary{
                                                {"CFBundleIdentifier", "de.example.spiel"},
                                                {"CFBundleName", "Spiel"},
                                                {"CFBundleShortVersionString", version}})
            .serialize(velmora::support::PlistFormat::xml);
    };
    f.mac.build().addFile(inner, plist("1.0"));
    // A relative link inside the outer bundle leading to the inner one. There is no Contents
    // folder, so facts come through this link.
    f.mac.build().addSymlink("/Applications/Spiel.app/WrappedBundle", "Wrapper/Spiel.app");
    // The signature answer is keyed by the outer path. A lookup by the inner path would find
    // nothing and time out.
    f.inspector->answers["/Applications/Spiel.app"] = signing(Kind::appStore);
    const AppInventorySource source = f.source();

    const auto first = source.scan().installedApps;
    ASSERT_EQ(first.size(), 1U);
    EXPECT_EQ(first[0].shortVersion, "1.0");
    EXPECT_EQ(first[0].signing.kind, Kind::appStore);
    // The warm scan gives an identical result without reading the name again.
    EXPECT_EQ(source.scan().installedApps, first);
    EXPECT_EQ(f.names->reads, 1);

    std::filesystem::remove(f.mac.host(inner));
    // The inner Info.plist was removed and written anew. The warm scan picks up version 2.0 and
    // reads the name once more, bringing the count to 2.
    f.mac.build().addFile(inner, plist("2.0"));
    const auto second = source.scan().installedApps;
    ASSERT_EQ(second.size(), 1U);
    EXPECT_EQ(second[0].shortVersion, "2.0");
    EXPECT_EQ(f.names->reads, 2);
}

TEST(AppInventorySourceTests, ApplicationsSortByTheirComposedPath) {
    Fixture f;
    // "Ä" decomposed (A + combining diaeresis) sorts as the composed U+00C4, after "Z".
    f.app("/Applications/A\xCC\x88rger.app");
    f.app("/Applications/Zebra.app");
    f.app("/Applications/Ast.app");
    // The decomposed path is reported in the bytes it was created with; only its sort position
    // follows the composed form.
    EXPECT_EQ(paths(f.source().scan().installedApps),
              (std::vector<std::string>{"/Applications/Ast.app", "/Applications/Zebra.app",
                                        "/Applications/A\xCC\x88rger.app"}));
}

}  // namespace
}  // namespace ostrakit
