// A scan of the `large` preset with all five standard sources, cold (fresh sources, inspector and
// resolver: every bundle read, inspected and resolved) and warm (the same sources again: every bundle a
// cache hit), each beside its floor, the two alternating in every iteration. Each measured benchmark
// reports its ratio to its floor as "xFloor".
//
// Cold floor: reading and parsing every Info.plist and launchd plist, every bundle's signature record,
// the permission database, and one run of each tool the scan asks (launchctl per domain, sfltool, the
// security tools). The scan classifies every bundle by its signature, and on this Mac a bundle's
// signature is its record in the simulator's signature file: the floor parses that file whole with a
// plain JSON reader and looks up every bundle's record (a wrapped application's under its inner bundle
// where the outer one has none), as it parses every Info.plist. A cold scan meets that file unparsed,
// as the application's first scan does: the file is rewritten, and left to settle, before every cold
// iteration, so the parse the platform keeps for the process counts in each. The scan does not read a
// bundle's sealed-resources file (its check leaves the resources unhashed), so neither does the floor.
//
// Warm floor: one lstat of every bundle and launchd plist and the same tool runs, which no cache can
// spare.
//
// Both floors run their parts as concurrently as the scan runs them: the sources side by side,
// launchd's two domains side by side after its files, every security tool at once, and the bundles four
// at a time, as the inventory reads and inspects them, beside the parse of the signature file.
#include <SQLiteCpp/SQLiteCpp.h>
#include <benchmark/benchmark.h>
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
#include "Ostrakit/Scanning/AppInventorySource.hpp"
#include "Ostrakit/Scanning/ScanCoordinator.hpp"
#include "Ostrakit/Scanning/StandardSources.hpp"
#include "Platform/SystemRoot.hpp"
#include "Platform/Workspace.hpp"
#include "Shared/ProcessCommandRunner.hpp"
#include "Simulator/MacPreset.hpp"
#include "Support/FileIO.hpp"
#include "Support/ForEachAtOnce.hpp"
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
        signatures = root->hostRoot() / ".simulator" / "signatures.json";
        const auto macPath = [&](const fs::path& host) {
            return "/" + host.lexically_relative(root->hostRoot()).string();
        };
        for (const char* applications : {"/Applications", "/Users/anna/Applications"}) {
            const fs::path top = *root->resolve(applications);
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

// Every Info.plist, four at a time, beside one parse of the signature file; then every bundle's record.
void readBundles(const LargeMac& mac) {
    nlohmann::json registry;
    std::jthread signatures([&] {
        registry = nlohmann::json::parse(velmora::support::readFile(mac.signatures, 256 * 1024 * 1024));
    });
    velmora::support::forEachAtOnce(mac.infoPlists.size(), ostrakit::AppInventorySource::bundlesAtOnce,
                                    [&](std::size_t index) {
                                        benchmark::DoNotOptimize(velmora::support::PlistValue::parse(
                                            velmora::support::readFile(mac.infoPlists[index], 1024 * 1024)));
                                    });
    signatures.join();
    const nlohmann::json& paths = registry.at("paths");
    for (const auto& keys : mac.signatureKeys) {
        for (const std::string& key : keys) {
            if (const auto record = paths.find(key); record != paths.end()) {
                benchmark::DoNotOptimize(record->at("status").get_ref<const std::string&>());
                break;
            }
        }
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
            SQLite::Database db(mac.database.string(), SQLite::OPEN_READONLY);
            SQLite::Statement rows(db,
                                   "SELECT service, client, client_type, auth_value, last_modified, "
                                   "indirect_object_identifier FROM access ORDER BY service, client");
            while (rows.executeStep()) {
                benchmark::DoNotOptimize(rows.getColumn(1).getString());
            }
        },
        [&] {
            for (const fs::path& plist : mac.launchdPlists) {
                benchmark::DoNotOptimize(
                    velmora::support::PlistValue::tryParse(velmora::support::readFile(plist, 1024 * 1024)));
            }
        });
}

void lstatEach(const std::vector<fs::path>& paths) {
    for (const fs::path& path : paths) {
        struct stat status {};
        benchmark::DoNotOptimize(::lstat(path.c_str(), &status));
    }
}

void warmFloorWork(const LargeMac& mac) {
    asTheScanRuns(
        mac, [&] { lstatEach(mac.bundles); }, [] {}, [&] { lstatEach(mac.launchdPlists); });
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
