#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "../../Ostrakit/Presentation/ChangeEventFixtures.hpp"
#include "ManualExecutor.hpp"
#include "Ostrakit/Actions/RunningApplications.hpp"
#include "Ostrakit/Leftovers/LeftoverCandidate.hpp"
#include "Ostrakit/Records/ActionPolicy.hpp"
#include "Platform/SystemRoot.hpp"
#include "Velmora/Models/RemovalModel.hpp"

namespace velmora::app::testing {

// Whether the application runs, as the test says.
class SwitchableRunning final : public ostrakit::RunningApplicationChecking {
  public:
    bool isRunning(const ostrakit::InstalledApp&) const override { return running; }
    std::atomic<bool> running{false};
};

// "Foo" 1.0 in /Applications, bundle identifier "de.example.Foo".
inline ostrakit::InstalledApp fooApp() {
    auto app = ostrakit::testing::appOf("Foo", "1.0");
    app.bundleID = "de.example.Foo";
    return app;
}

inline ostrakit::LeftoverCandidate candidate(std::string path, ostrakit::LeftoverKind kind,
                                             ostrakit::LeftoverConfidence confidence,
                                             std::int64_t bytes = 1000) {
    ostrakit::LeftoverCandidate file;
    file.path = std::move(path);
    file.kind = kind;
    file.confidence = confidence;
    file.size = ostrakit::FileSize::ofBytes(bytes);
    return file;
}

// A removal's surroundings on the Mac the tests make up: anna's home, this application at
// /Applications/Velmora.app, a policy over a root that does not exist, and the search run by `executor`.
inline RemovalModel::Environment removalEnvironment(
    decltype(RemovalModel::Environment::scanLeftovers) scanLeftovers,
    std::shared_ptr<const ostrakit::RunningApplicationChecking> runningApps, ManualExecutor& executor) {
    RemovalModel::Environment environment;
    environment.scanLeftovers = std::move(scanLeftovers);
    environment.runningApps = std::move(runningApps);
    environment.policy = std::make_shared<const ostrakit::ActionPolicy>(
        std::make_shared<const platform::SystemRoot>("/nonexistent-velmora-root"));
    environment.home = "/Users/anna";
    environment.ownBundleID = "de.quenlid.Velmora";
    environment.ownBundlePath = "/Applications/Velmora.app";
    environment.searchExecutor = executor.function();
    return environment;
}

}  // namespace velmora::app::testing
