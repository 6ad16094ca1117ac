#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "../../Ostrakit/Presentation/ChangeEventFixtures.hpp"
#include "Ostrakit/Actions/RunningApplications.hpp"
#include "Ostrakit/Leftovers/LeftoverCandidate.hpp"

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

}  // namespace velmora::app::testing
