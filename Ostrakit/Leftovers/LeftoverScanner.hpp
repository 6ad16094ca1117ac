#pragma once

#include <functional>
#include <memory>
#include <stop_token>
#include <vector>

#include "Ostrakit/Foundation/FileSize.hpp"
#include "Ostrakit/Leftovers/LeftoverCandidate.hpp"
#include "Ostrakit/Leftovers/LibraryLayout.hpp"
#include "Ostrakit/Leftovers/RemovalGuard.hpp"
#include "Ostrakit/Records/InstalledApp.hpp"

namespace ostrakit {

class FileSizeMeasuring;

// Finds what one application keeps in the Library before it is removed: the direct entries of the 14
// leftover locations that the matcher gives to it, each location's finds in their own order, with the
// bundle in front; whatever the removal guard refuses is left out silently; the rest is measured.
//
// Blocking; callers run it off the UI thread. Listings, matching and guard checks run one after
// another on the calling thread; only the size measurements run in parallel, at most three at a time.
class LeftoverScanner {
  public:
    // One measurement's result.
    struct MeasuredSize {
        std::size_t index = 0;
        FileSize size = FileSize::unknown();
    };

    using MeasurerChoice = std::function<const FileSizeMeasuring&(const LeftoverCandidate&)>;

    static constexpr std::size_t concurrentMeasurements = 3;

    // `sizes` measures leftover items, `appSizes` the bundle (the application uses limits of 10 s and
    // 60 s).
    LeftoverScanner(LibraryLayout layout, std::shared_ptr<const FileSizeMeasuring> sizes,
                    std::shared_ptr<const FileSizeMeasuring> appSizes);

    const LibraryLayout& layout() const { return layout_; }
    const RemovalGuard& removalGuard() const { return removalGuard_; }

    // Never fails: unlistable locations are named in the result, refused items dropped. A stop request
    // makes measurements that have not started report unknown, and reaches running ones through the
    // measurer.
    LeftoverScanResult scan(const InstalledApp& app, const std::vector<InstalledApp>& installedApps,
                            std::stop_token stop = {}) const;

    // Sets every candidate's size in place, the list's order unchanged; measurements start in list
    // order, the next as soon as any running one finishes.
    static void measureSizes(std::vector<LeftoverCandidate>& candidates, const MeasurerChoice& measurer,
                             std::stop_token stop = {});

    // The bundle measurer for the application bundle, the leftover measurer for everything else.
    const FileSizeMeasuring& leftoverMeasurer(const LeftoverCandidate& candidate) const;

  private:
    LibraryLayout layout_;
    std::shared_ptr<const FileSizeMeasuring> sizes_;
    std::shared_ptr<const FileSizeMeasuring> appSizes_;
    RemovalGuard removalGuard_;
};

}  // namespace ostrakit
