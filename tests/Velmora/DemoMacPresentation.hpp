#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "Ostrakit/Monitoring/RiskFinding.hpp"
#include "Ostrakit/Presentation/PresentationSnapshot.hpp"
#include "Ostrakit/Records/Snapshot.hpp"

namespace velmora::app::testing {

// One real scan of a fresh demo Mac, taken once per test program (the scan takes seconds) and shared
// read-only by every test that needs what the screens are fed in the app: the snapshot, its findings and
// the presentation built from them. The Mac's folder lives until the program ends; tests that change the
// Mac make a Mac of their own instead.
struct DemoMacPresentation {
    std::filesystem::path root;
    std::shared_ptr<const ostrakit::Snapshot> snapshot;
    std::vector<ostrakit::RiskFinding> findings;
    std::shared_ptr<const ostrakit::PresentationSnapshot> presentation;

    static const DemoMacPresentation& shared();
    // A new demo Mac in `folder` (which must not exist yet), scanned and presented the same way.
    static DemoMacPresentation scan(const std::filesystem::path& folder);
};

}  // namespace velmora::app::testing
