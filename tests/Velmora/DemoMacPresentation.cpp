/*
 * Builds a simulated demo Mac in a folder, scans it once through a chain of signing inspectors,
 * name readers, app resolvers, inventory sources and a scan coordinator, then evaluates risk rules
 * on the snapshot and builds a presentation from both. scan does all of this for a given folder;
 * shared calls it once, into a temporary folder that SharedFolder removes at program exit, and
 * hands every caller the same result. Every component is built on one SystemRoot for that folder,
 * and command-line tools run through a single ProcessCommandRunner.
 */
#include "DemoMacPresentation.hpp"

#include <stdlib.h>

#include <stdexcept>
#include <string>
#include <system_error>

#include "Ostrakit/AppMetadata/AppResolver.hpp"
#include "Ostrakit/AppMetadata/BundleLocation.hpp"
#include "Ostrakit/AppMetadata/BundleNameReader.hpp"
#include "Ostrakit/AppMetadata/CachingSigningInspector.hpp"
#include "Ostrakit/AppMetadata/SecuritySigningInspector.hpp"
#include "Ostrakit/AppMetadata/SpotlightBundleLocator.hpp"
#include "Ostrakit/Foundation/BlockingCallGuard.hpp"
#include "Ostrakit/HelperClient/BTMDumpProviding.hpp"
#include "Ostrakit/Monitoring/RiskEvaluator.hpp"
#include "Ostrakit/Scanning/AppInventorySource.hpp"
#include "Ostrakit/Scanning/ScanCoordinator.hpp"
#include "Ostrakit/Scanning/StandardSources.hpp"
#include "Platform/SystemRoot.hpp"
#include "Platform/Workspace.hpp"
#include "Shared/ProcessCommandRunner.hpp"
#include "Shared/VelmoraIdentity.hpp"
#include "Simulator/MacPreset.hpp"
#include "Support/Clock.hpp"

namespace velmora::app::testing {

namespace fs = std::filesystem;

namespace {

// Supplies dumpBTM by running /usr/bin/sfltool with dumpbtm through the command runner and
// returning its standard output; the stop token is passed on to the runner.
class ToolBTMDump final : public ostrakit::BTMDumpProviding {
  public:
    explicit ToolBTMDump(std::shared_ptr<const shared::CommandRunning> runner) : runner_(std::move(runner)) {}
    std::string dumpBTM(std::stop_token stop) override {
        return runner_->run("/usr/bin/sfltool", {"dumpbtm"}, stop).standardOutput;
    }

  private:
    std::shared_ptr<const shared::CommandRunning> runner_;
};

// Removes the shared Mac when the test program ends.
struct SharedFolder {
    fs::path path;
    // The error is written into an error_code and ignored, so removal at program exit never
    // throws, and a folder already gone is no problem.
    ~SharedFolder() {
        std::error_code error;
        fs::remove_all(path, error);
    }
};

}  // namespace

DemoMacPresentation DemoMacPresentation::scan(const fs::path& folder) {
    using namespace ostrakit;
    sim::MacBuilder::Options options;
    // The systool binary is taken from the build directory, so it must have been built before the
    // tests run.
    options.systool = fs::path(VELMORA_BINARY_DIR) / "Simulator" / "velmora-systool";
    sim::MacPresets::create(folder, sim::MacPreset::demo, sim::MacPresets::defaultSeed, options);

    // Every component below is given this same root, so all of them work on the one simulated Mac.
    const auto root = std::make_shared<const platform::SystemRoot>(folder);
    const auto now = support::systemDateProvider();
    const auto runner = std::make_shared<shared::ProcessCommandRunner>(root);
    // Signing checks go through a caching inspector placed in front of the Security-based one,
    // which has a 10 second limit and a BlockingCallGuard built with 4.
    const auto inspector = std::make_shared<CachingSigningInspector>(
        root, std::make_shared<SecuritySigningInspector>(root, std::chrono::seconds(10),
                                                         std::make_shared<BlockingCallGuard>(4)));
    // Bundle names are read with German as the only preferred language.
    const auto names = std::make_shared<BundleNameReader>(root, [] { return std::vector<std::string>{"de"}; });
    // The resolver gets both a locator over the simulated workspace and a Spotlight locator
    // limited to 5 seconds, sharing the runner and the date provider.
    const auto resolver = std::make_shared<AppResolver>(
        root,
        std::make_shared<WorkspaceBundleLocator>(std::make_shared<platform::SimulatedWorkspace>(
            root, std::string(shared::VelmoraIdentity::appBundleIdentifier))),
        inspector, std::make_shared<SpotlightBundleLocator>(runner, std::chrono::seconds(5), now), names, now,
        3600);
    const auto apps = std::make_shared<const AppInventorySource>(
        root, AppInventorySource::defaultRoots(*root), inspector, HomebrewCaskIndex::defaultCaskrooms(), names,
        std::make_shared<BlockingCallGuard>(4), std::make_shared<BlockingCallGuard>(2));
    const ScanCoordinator coordinator(
        StandardSources::sources(root, std::make_shared<ToolBTMDump>(runner), resolver, runner, now, apps),
        SecurityPolicy::standard(), ScanCoordinator::defaultSourceTimeout, now);
    const RiskEvaluator evaluator{RiskEvaluator::defaultRules(root)};

    DemoMacPresentation result;
    result.root = folder;
    // A default-constructed stop_token can never be stopped, so the scan always runs to its end.
    result.snapshot = std::make_shared<const Snapshot>(coordinator.collect(nullptr, std::stop_token()));
    result.findings = evaluator.evaluate(*result.snapshot);
    // The presentation combines the snapshot and its findings with the current date and calendar,
    // on the same root.
    result.presentation = std::make_shared<const PresentationSnapshot>(
        PresentationSnapshot::make(*result.snapshot, result.findings, {}, {}, support::Date::now(),
                                   PresentationContext{root, support::Calendar::current()}));
    return result;
}

const DemoMacPresentation& DemoMacPresentation::shared() {
    // A function-local static is initialised once, on the first call and thread-safely; it is
    // declared before the presentation, so it is destroyed after it and the folder outlives the
    // scan's data.
    static SharedFolder folder = [] {
        // mkdtemp replaces the trailing XXXXXX in place with a unique suffix and creates the
        // directory, which is why the pattern is a mutable string that is read back afterwards.
        std::string pattern = (fs::temp_directory_path() / "velmora-demo-presentation-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("no temporary folder for the demo Mac");
        }
        return SharedFolder{fs::path(pattern)};
    }();
    // The Mac goes into a "mac" subfolder that does not exist yet, as scan requires; later calls
    // return this same object without scanning again.
    static const DemoMacPresentation presentation = scan(folder.path / "mac");
    return presentation;
}

}  // namespace velmora::app::testing
