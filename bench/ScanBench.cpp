// A scan of the `large` preset with all five standard sources, cold (fresh sources, inspector and
// resolver: every bundle read, inspected and resolved) and warm (the same sources again: every bundle a
// cache hit), each beside its floor, the two alternating in every iteration. Each measured benchmark
// reports its ratio to its floor as "xFloor".
//
// Cold floor: every file a scan reads for its records, read and parsed once by plain means. The
// application folders walked; every Info.plist parsed, with its bundle's resources listed (where a
// localized name would be) and the head of its executable read (its architecture); every cask's
// metadata; every launchd plist parsed and the head of its program read (a script's "#!" line); the
// permission database, each client named by its bundle identifier looked up in the applications the
// system knows; and one run of each tool the scan asks (launchctl per domain, sfltool, the security
// tools). The scan classifies every bundle and program by its signature, and on this Mac a signature
// is its record in the simulator's signature file: the floor parses that file whole with a plain JSON
// reader and looks up every bundle's record (a wrapped application's under its inner bundle where the
// outer one has none) and every program's. A cold scan meets that file unparsed, as the application's
// first scan does: the file is rewritten, and left to settle, before every cold iteration, so the parse
// the platform keeps for the process counts in each. The scan does not read a bundle's
// sealed-resources file (its check leaves the resources unhashed), so neither does the floor.
//
// Warm floor: what no cache can spare, since any of it may have changed: the application folders
// walked, one lstat of every bundle's Info.plist and executable, every cask's metadata files and
// links, every launchd plist and program, and the same tool runs.
//
// Both floors run their parts as concurrently as the scan runs them: the sources side by side,
// launchd's two domains side by side after its files, every security tool at once, the bundles four
// at a time, as the inventory reads and inspects them, beside the casks and the parse of the signature
// file.
#include <SQLiteCpp/SQLiteCpp.h>
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.hpp"
#include "Ostrakit/AppMetadata/AppResolver.hpp"
#include "Ostrakit/AppMetadata/BundleInfoCache.hpp"
#include "Ostrakit/AppMetadata/BundleLocation.hpp"
#include "Ostrakit/AppMetadata/BundleNameReader.hpp"
#include "Ostrakit/AppMetadata/CachingSigningInspector.hpp"
#include "Ostrakit/AppMetadata/SecuritySigningInspector.hpp"
#include "Ostrakit/Foundation/BlockingCallGuard.hpp"
#include "Ostrakit/HelperClient/BTMDumpProviding.hpp"
#include "Ostrakit/Records/AppArchitecture.hpp"
#include "Ostrakit/Records/ShebangLine.hpp"
#include "Ostrakit/Scanning/AppInventorySource.hpp"
#include "Ostrakit/Scanning/HomebrewCaskIndex.hpp"
#include "Ostrakit/Scanning/ScanCoordinator.hpp"
#include "Ostrakit/Scanning/StandardSources.hpp"
#include "Platform/SystemRoot.hpp"
#include "Platform/Workspace.hpp"
#include "Shared/ProcessCommandRunner.hpp"
#include "Simulator/MacPreset.hpp"
#include "Support/FileIO.hpp"
#include "Support/ForEachAtOnce.hpp"
#include "Support/LeadingBytes.hpp"
#include "Support/PlistValue.hpp"

namespace {

namespace fs = std::filesystem;
using velmora::support::Date;

class NothingInSpotlight final : public ostrakit::BundleSpotlightLocating {
  public:
    ostrakit::SpotlightLookup lookup(const std::string&) const override {
        return ostrakit::SpotlightLookup::notFound;
    }
};

// The dump as the helper fetches it: the Mac's sfltool, run as a child process.
class ToolDump final : public ostrakit::BTMDumpProviding {
  public:
    explicit ToolDump(std::shared_ptr<const velmora::shared::CommandRunning> runner)
        : runner_(std::move(runner)) {}
    std::string dumpBTM(std::stop_token stop) override {
        return runner_->run("/usr/bin/sfltool", {"dumpbtm"}, stop).standardOutput;
    }

  private:
    std::shared_ptr<const velmora::shared::CommandRunning> runner_;
};

// Every tool run a scan makes whatever its caches hold, as the scan groups them: launchctl twice for each
// domain, one after the other; the dump of the background items; one run for each security check.
const std::vector<std::string>& launchdDomains() {
    static const std::vector<std::string> domains = {"gui/501", "system"};
    return domains;
}

const std::vector<std::vector<std::string>>& securityRuns() {
    static const std::vector<std::vector<std::string>> runs = {
        {"/usr/bin/fdesetup", "status"},
        {"/usr/libexec/ApplicationFirewall/socketfilterfw", "--getglobalstate", "--getstealthmode"},
        {"/usr/bin/csrutil", "status"},
        {"/usr/sbin/spctl", "--status"},
        {"/usr/bin/xprotect", "version", "--json"},
        {"/usr/bin/profiles", "status", "-type", "enrollment"},
    };
    return runs;
}

// The executable an Info.plist names: under Contents/MacOS, or beside the Info.plist of a flat bundle.
std::optional<fs::path> executableOf(const fs::path& infoPlist, const velmora::support::PlistValue& info) {
    const auto* dictionary = info.dictionary();
    if (dictionary == nullptr) {
        return std::nullopt;
    }
    const auto executable = dictionary->find("CFBundleExecutable");
    if (executable == dictionary->end() || executable->second.string() == nullptr) {
        return std::nullopt;
    }
    const std::string& name = *executable->second.string();
    const fs::path folder = infoPlist.parent_path();
    return folder.filename() == "Contents" ? folder / "MacOS" / name : folder / name;
}

// The program a launchd plist starts: its Program, or else the first of its ProgramArguments.
std::optional<std::string> programOf(const std::optional<velmora::support::PlistValue>& plist) {
    const auto* dictionary = plist ? plist->dictionary() : nullptr;
    if (dictionary == nullptr) {
        return std::nullopt;
    }
    if (const auto program = dictionary->find("Program");
        program != dictionary->end() && program->second.string() != nullptr) {
        return *program->second.string();
    }
    const auto arguments = dictionary->find("ProgramArguments");
    if (arguments == dictionary->end() || arguments->second.array() == nullptr ||
        arguments->second.array()->empty() || arguments->second.array()->front().string() == nullptr) {
        return std::nullopt;
    }
    return *arguments->second.array()->front().string();
}

struct LargeMac {
    fs::path folder;
    std::shared_ptr<const velmora::platform::SystemRoot> root;
    std::shared_ptr<const velmora::shared::CommandRunning> runner;
    std::vector<fs::path> bundles;
    std::vector<fs::path> infoPlists;
    // Where each bundle's signature record is kept: its Mac path, and for a wrapped application also its
    // inner bundle's.
    std::vector<std::vector<std::string>> signatureKeys;
    fs::path signatures;
    std::vector<fs::path> launchdPlists;
    std::vector<fs::path> caskrooms;
    std::vector<fs::path> applicationFolders;
    // What a warm scan looks at for a change in each bundle: its Info.plist and its executable.
    std::vector<std::vector<fs::path>> bundleFiles;
    // Every program a launchd plist names by its full path, as the Mac sees it.
    std::vector<std::string> programs;
    std::vector<fs::path> programFiles;
    fs::path launchServices;
    fs::path database;

    LargeMac() {
        folder = velmora::bench::makeBenchFolder("velmora-bench-scan");
        root = std::make_shared<const velmora::platform::SystemRoot>(velmora::bench::createPresetMac(
            folder, velmora::bench::benchPreset(), velmora::sim::MacBuilder::Options{}));
        runner = std::make_shared<velmora::shared::ProcessCommandRunner>(root);
        for (const char* launchd :
             {"/Users/anna/Library/LaunchAgents", "/Library/LaunchAgents", "/Library/LaunchDaemons"}) {
            for (const auto& entry : fs::directory_iterator(*root->resolve(launchd))) {
                if (entry.path().extension() == ".plist") {
                    launchdPlists.push_back(entry.path());
                }
            }
        }
        database = *root->resolve("/Library/Application Support/com.apple.TCC/TCC.db");
        for (const std::string& caskroom : ostrakit::HomebrewCaskIndex::defaultCaskrooms()) {
            if (const auto host = root->resolve(caskroom)) {
                caskrooms.push_back(*host);
            }
        }
        signatures = root->hostRoot() / ".simulator" / "signatures.json";
        const auto macPath = [&](const fs::path& host) {
            return "/" + host.lexically_relative(root->hostRoot()).string();
        };
        for (const char* applications : {"/Applications", "/Users/anna/Applications"}) {
            const fs::path top = *root->resolve(applications);
            applicationFolders.push_back(top);
            for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator();
                 ++it) {
                if (it->is_symlink() || !it->is_directory()) {
                    continue;
                }
                if (it->path().extension() == ".app") {
                    it.disable_recursion_pending();
                    bundles.push_back(it->path());
                    auto& keys = signatureKeys.emplace_back(std::vector<std::string>{macPath(it->path())});
                    if (fs::exists(it->path() / "Contents/Info.plist")) {
                        infoPlists.push_back(it->path() / "Contents/Info.plist");
                    } else {
                        for (const auto& inner : fs::directory_iterator(it->path() / "Wrapper")) {
                            if (inner.path().extension() == ".app") {
                                infoPlists.push_back(inner.path() / "Info.plist");
                                keys.push_back(macPath(inner.path()));
                            }
                        }
                    }
                } else if (it.depth() >= 2) {
                    it.disable_recursion_pending();
                }
            }
        }
        for (const fs::path& plist : launchdPlists) {
            auto program = programOf(
                velmora::support::PlistValue::tryParse(velmora::support::readFile(plist, 1024 * 1024)));
            if (program && program->starts_with('/')) {
                programFiles.push_back(root->hostRoot().string() + *program);
                programs.push_back(std::move(*program));
            }
        }
        launchServices = root->hostRoot() / ".simulator" / "launchservices.json";
        for (const fs::path& infoPlist : infoPlists) {
            auto& files = bundleFiles.emplace_back(std::vector<fs::path>{infoPlist});
            if (auto executable =
                    executableOf(infoPlist, velmora::support::PlistValue::parse(
                                                velmora::support::readFile(infoPlist, 1024 * 1024)))) {
                files.push_back(std::move(*executable));
            }
        }
    }
    ~LargeMac() {
        std::error_code error;
        fs::remove_all(folder, error);
    }
};

LargeMac& largeMac() {
    static LargeMac mac;
    return mac;
}

void runTool(const LargeMac& mac, const std::vector<std::string>& run) {
    benchmark::DoNotOptimize(mac.runner->run(run.front(), {run.begin() + 1, run.end()}));
}

// The floor's pieces side by side as the scan's sources run: applications, permissions and launchd
// files each on a thread, launchd's domains side by side once its files are read, the dump, and every
// security tool at once.
template <class AppsWork, class PermissionsWork, class LaunchdWork>
void asTheScanRuns(const LargeMac& mac, const AppsWork& apps, const PermissionsWork& permissions,
                   const LaunchdWork& launchdFiles) {
    std::vector<std::jthread> sources;
    sources.emplace_back(apps);
    sources.emplace_back(permissions);
    sources.emplace_back([&] {
        launchdFiles();
        std::vector<std::jthread> domains;
        for (const std::string& domain : launchdDomains()) {
            domains.emplace_back([&] {
                runTool(mac, {"/bin/launchctl", "print-disabled", domain});
                runTool(mac, {"/bin/launchctl", "print", domain});
            });
        }
    });
    sources.emplace_back([&] { runTool(mac, {"/usr/bin/sfltool", "dumpbtm"}); });
    sources.emplace_back([&] {
        std::vector<std::jthread> checks;
        for (const auto& run : securityRuns()) {
            checks.emplace_back([&] { runTool(mac, run); });
        }
    });
}

// The names in a folder, as one listing.
void listNames(const fs::path& folder) {
    if (DIR* listing = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(listing)) {
            benchmark::DoNotOptimize(entry->d_name[0]);
        }
        ::closedir(listing);
    }
}

// The application folders walked as the inventory walks them: every folder listed down to the
// inventory's depth, a bundle not entered.
void walkApplicationFolders(const LargeMac& mac) {
    std::vector<std::pair<fs::path, int>> pending;
    for (const fs::path& top : mac.applicationFolders) {
        pending.emplace_back(top, 0);
    }
    while (!pending.empty()) {
        auto [folder, depth] = std::move(pending.back());
        pending.pop_back();
        DIR* listing = ::opendir(folder.c_str());
        if (listing == nullptr) {
            continue;
        }
        while (const dirent* entry = ::readdir(listing)) {
            const std::string_view name = entry->d_name;
            if (entry->d_type != DT_DIR || name.starts_with('.') || name.ends_with(".app") ||
                depth >= ostrakit::AppInventorySource::maxDepth) {
                continue;
            }
            pending.emplace_back(folder / name, depth + 1);
        }
        ::closedir(listing);
    }
}

// What an application record needs beyond its Info.plist: the listing of its resources, where a
// localized name would be, and the head of its executable, which tells its architecture.
void readBundleExtras(const fs::path& infoPlist, const velmora::support::PlistValue& info) {
    const fs::path folder = infoPlist.parent_path();
    const bool contents = folder.filename() == "Contents";
    listNames(contents ? folder / "Resources" : folder);
    if (const auto executable = executableOf(infoPlist, info)) {
        benchmark::DoNotOptimize(
            velmora::support::readLeadingBytes(*executable, ostrakit::architectureBytesLimit));
    }
}

// Every cask's two metadata files and the links in its version folders, from which the scan learns
// which applications a cask installed: each file read and parsed, or, where nothing is to be read
// anew, only looked at.
template <class MetadataFile>
void visitCasks(const LargeMac& mac, const MetadataFile& metadataFile) {
    for (const fs::path& caskroom : mac.caskrooms) {
        std::error_code error;
        for (const auto& cask : fs::directory_iterator(caskroom, error)) {
            for (const char* name : {".metadata/INSTALL_RECEIPT.json", ".metadata/config.json"}) {
                metadataFile(cask.path() / name);
            }
            for (const auto& version : fs::directory_iterator(cask.path(), error)) {
                if (version.path().filename() != ".metadata") {
                    listNames(version.path());
                }
            }
        }
    }
}

void readCasks(const LargeMac& mac) {
    visitCasks(mac, [](const fs::path& file) {
        benchmark::DoNotOptimize(
            nlohmann::json::parse(velmora::support::readFile(file, 1024 * 1024), nullptr, false));
    });
}

// Every Info.plist, four at a time, beside one parse of the signature file and the casks' metadata;
// then every bundle's record.
void readBundles(const LargeMac& mac) {
    nlohmann::json registry;
    std::jthread signatures([&] {
        registry = nlohmann::json::parse(velmora::support::readFile(mac.signatures, 256 * 1024 * 1024));
    });
    std::jthread casks([&] { readCasks(mac); });
    walkApplicationFolders(mac);
    velmora::support::forEachAtOnce(mac.infoPlists.size(), ostrakit::AppInventorySource::bundlesAtOnce,
                                    [&](std::size_t index) {
                                        const auto info = velmora::support::PlistValue::parse(
                                            velmora::support::readFile(mac.infoPlists[index], 1024 * 1024));
                                        readBundleExtras(mac.infoPlists[index], info);
                                    });
    signatures.join();
    casks.join();
    const nlohmann::json& paths = registry.at("paths");
    for (const auto& keys : mac.signatureKeys) {
        for (const std::string& key : keys) {
            if (const auto record = paths.find(key); record != paths.end()) {
                benchmark::DoNotOptimize(record->at("status").get_ref<const std::string&>());
                break;
            }
        }
    }
    // The launchd programs' records: a program outside any bundle has its own.
    for (const std::string& program : mac.programs) {
        benchmark::DoNotOptimize(paths.find(program) != paths.end());
    }
}

// The signature file rewritten in place with the same records, then left to settle: a parse the
// platform keeps for the process no longer counts, and the next question parses it once, as at start-up.
void rewriteSignatures(const LargeMac& mac) {
    const std::string records = velmora::support::readFile(mac.signatures, 256 * 1024 * 1024);
    const fs::path fresh = mac.signatures.string() + ".new";
    if (std::FILE* file = std::fopen(fresh.c_str(), "wb")) {
        std::fwrite(records.data(), 1, records.size(), file);
        std::fclose(file);
        fs::rename(fresh, mac.signatures);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
}

void coldFloorWork(const LargeMac& mac) {
    asTheScanRuns(
        mac, [&] { readBundles(mac); },
        [&] {
            // A client named by its bundle identifier is found in the applications the system knows.
            const nlohmann::json known =
                nlohmann::json::parse(velmora::support::readFile(mac.launchServices, 16 * 1024 * 1024));
            const nlohmann::json& applications = known.at("applications");
            SQLite::Database db(mac.database.string(), SQLite::OPEN_READONLY);
            SQLite::Statement rows(db,
                                   "SELECT service, client, client_type, auth_value, last_modified, "
                                   "indirect_object_identifier FROM access ORDER BY service, client");
            while (rows.executeStep()) {
                std::string client = rows.getColumn(1).getString();
                if (rows.getColumn(2).getInt() == 0) {
                    benchmark::DoNotOptimize(applications.find(client) != applications.end());
                }
                benchmark::DoNotOptimize(client);
            }
        },
        [&] {
            // Each plist parsed, and the program it names opened for the first bytes of a script.
            for (const fs::path& plist : mac.launchdPlists) {
                const auto program = programOf(
                    velmora::support::PlistValue::tryParse(velmora::support::readFile(plist, 1024 * 1024)));
                if (!program || !program->starts_with('/')) {
                    continue;
                }
                benchmark::DoNotOptimize(velmora::support::readLeadingBytes(
                    mac.root->hostRoot().string() + *program, ostrakit::shebangBytesLimit));
            }
        });
}

void lstatEach(const std::vector<fs::path>& paths) {
    for (const fs::path& path : paths) {
        struct stat status {};
        benchmark::DoNotOptimize(::lstat(path.c_str(), &status));
    }
}

// An unchanged Mac as a warm scan must find it so: the application folders walked, each bundle's
// Info.plist and executable looked at, four bundles at a time, and each cask's metadata files and
// links.
void warmFloorWork(const LargeMac& mac) {
    asTheScanRuns(
        mac,
        [&] {
            std::jthread casks([&] {
                visitCasks(mac, [](const fs::path& file) {
                    struct stat status {};
                    benchmark::DoNotOptimize(::lstat(file.c_str(), &status));
                });
            });
            walkApplicationFolders(mac);
            velmora::support::forEachAtOnce(mac.bundleFiles.size(),
                                            ostrakit::AppInventorySource::bundlesAtOnce,
                                            [&](std::size_t index) { lstatEach(mac.bundleFiles[index]); });
        },
        [] {},
        [&] {
            lstatEach(mac.launchdPlists);
            lstatEach(mac.programFiles);
        });
}

template <class Work>
double bestOfThree(Work&& work) {
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        best = std::min(best, velmora::bench::secondsOf(work));
    }
    return best;
}

double coldFloorSeconds() {
    static const double seconds = bestOfThree([] { coldFloorWork(largeMac()); });
    return seconds;
}

double warmFloorSeconds() {
    static const double seconds = bestOfThree([] { warmFloorWork(largeMac()); });
    return seconds;
}

// Fresh sources with fresh caches, as the application builds them at start-up, with one signature cache
// and one Info.plist cache for the resolver and the application inventory, so a bundle both meet is
// inspected and read once.
ostrakit::ScanCoordinator freshCoordinator(const LargeMac& mac) {
    const auto& root = mac.root;
    const auto guard = std::make_shared<ostrakit::BlockingCallGuard>(4);
    const auto inspector = std::make_shared<ostrakit::CachingSigningInspector>(
        root, std::make_shared<ostrakit::SecuritySigningInspector>(root, std::chrono::seconds(10), guard));
    const auto names =
        std::make_shared<ostrakit::BundleNameReader>(root, [] { return std::vector<std::string>{"de"}; });
    const auto infos = std::make_shared<ostrakit::BundleInfoCache>();
    const auto resolver = std::make_shared<ostrakit::AppResolver>(
        root,
        std::make_shared<ostrakit::WorkspaceBundleLocator>(
            std::make_shared<velmora::platform::SimulatedWorkspace>(root, "de.quenlid.Velmora")),
        inspector, std::make_shared<NothingInSpotlight>(), names, [] { return Date{0}; }, 3600, infos);
    const auto apps = std::make_shared<const ostrakit::AppInventorySource>(
        root, ostrakit::AppInventorySource::defaultRoots(*root), inspector,
        ostrakit::HomebrewCaskIndex::defaultCaskrooms(), names, guard,
        std::make_shared<ostrakit::BlockingCallGuard>(2), nullptr, infos);
    return ostrakit::ScanCoordinator(
        ostrakit::StandardSources::sources(
            root, std::make_shared<ToolDump>(mac.runner), resolver, mac.runner, [] { return Date{0}; }, apps),
        ostrakit::SecurityPolicy::standard(), ostrakit::ScanCoordinator::defaultSourceTimeout,
        [] { return Date::now(); });
}

void BM_ScanFloor_cold(benchmark::State& state) {
    const LargeMac& mac = largeMac();
    for (auto _ : state) {
        coldFloorWork(mac);
    }
    state.counters["plists"] = static_cast<double>(mac.infoPlists.size());
}

void BM_ScanFloor_warm(benchmark::State& state) {
    const LargeMac& mac = largeMac();
    for (auto _ : state) {
        warmFloorWork(mac);
    }
    state.counters["bundles"] = static_cast<double>(mac.bundles.size());
}

void reportRecords(benchmark::State& state, const ostrakit::Snapshot& last) {
    state.counters["apps"] = static_cast<double>(last.installedApps.size());
    state.counters["grants"] = static_cast<double>(last.grants.size());
    state.counters["autostart"] = static_cast<double>(last.autostartItems.size());
    state.counters["checks"] = static_cast<double>(last.securityChecks.size());
    state.counters["errors"] = static_cast<double>(last.sourceErrors.size());
}

// Floor and scan alternate in every iteration, so both meet the same load on the machine.
void BM_Scan_cold(benchmark::State& state) {
    const LargeMac& mac = largeMac();
    std::optional<ostrakit::ScanCoordinator> coordinator;
    ostrakit::Snapshot last;
    velmora::bench::compareWithFloor(
        state, [&] { coldFloorWork(mac); }, [&] { last = coordinator->collect(nullptr); },
        [&] {
            coordinator.reset();
            rewriteSignatures(mac);
            coordinator.emplace(freshCoordinator(mac));
        });
    reportRecords(state, last);
}

void BM_Scan_warm(benchmark::State& state) {
    const LargeMac& mac = largeMac();
    const ostrakit::ScanCoordinator coordinator = freshCoordinator(mac);
    ostrakit::Snapshot last = coordinator.collect(nullptr);
    velmora::bench::compareWithFloor(
        state, [&] { warmFloorWork(mac); }, [&] { last = coordinator.collect(&last); });
    reportRecords(state, last);
}

// Where a warm scan's time goes: each source on its own, beside the same warm floor.
void BM_ScanWarm_bySource(benchmark::State& state) {
    const LargeMac& mac = largeMac();
    const double floor = warmFloorSeconds();
    const ostrakit::ScanCoordinator all = freshCoordinator(mac);
    const auto& source = all.sources().at(static_cast<std::size_t>(state.range(0)));
    source->collect({});
    double total = 0;
    std::int64_t iterations = 0;
    velmora::bench::ProcessorTime processor;
    for (auto _ : state) {
        total += processor.timed([&] { benchmark::DoNotOptimize(source->collect({})); });
        ++iterations;
    }
    processor.report(state, "", static_cast<std::size_t>(iterations));
    state.SetLabel(source->id().rawValue);
    state.counters["xFloor"] = total / static_cast<double>(iterations) / floor;
}

// Where a cold scan's time goes: each source on its own with fresh caches, beside the same cold floor.
void BM_ScanCold_bySource(benchmark::State& state) {
    const LargeMac& mac = largeMac();
    const double floor = coldFloorSeconds();
    double total = 0;
    std::int64_t iterations = 0;
    std::string label;
    velmora::bench::ProcessorTime processor;
    for (auto _ : state) {
        state.PauseTiming();
        rewriteSignatures(mac);
        state.ResumeTiming();
        const ostrakit::ScanCoordinator all = freshCoordinator(mac);
        const auto& source = all.sources().at(static_cast<std::size_t>(state.range(0)));
        label = source->id().rawValue;
        total += processor.timed([&] { benchmark::DoNotOptimize(source->collect({})); });
        ++iterations;
    }
    processor.report(state, "", static_cast<std::size_t>(iterations));
    state.SetLabel(label);
    state.counters["xFloor"] = total / static_cast<double>(iterations) / floor;
}

}  // namespace

BENCHMARK(BM_ScanFloor_cold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(velmora::bench::iterations(3));
BENCHMARK(BM_Scan_cold)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(velmora::bench::iterations(3));
BENCHMARK(BM_ScanFloor_warm)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(velmora::bench::iterations(5));
BENCHMARK(BM_Scan_warm)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(velmora::bench::iterations(5));
BENCHMARK(BM_ScanWarm_bySource)
    ->DenseRange(0, 4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(velmora::bench::iterations(5));
BENCHMARK(BM_ScanCold_bySource)
    ->DenseRange(0, 4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(velmora::bench::iterations(3));
