/*
 * Scans one application's leftovers in three stages on the calling thread: list each Library
 * location and keep the entries the matcher assigns, sorted per location behind the bundle; pass
 * every candidate through the removal guard, which drops refused ones and stamps the rest with
 * their file identity; then measure sizes with a bounded pool of threads. measureSizes is static
 * and shares only the candidate list, which its owner thread alone writes.
 */
#include "Ostrakit/Leftovers/LeftoverScanner.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Ostrakit/Foundation/FileSizeCalculator.hpp"
#include "Ostrakit/Leftovers/BundleIdentifierRules.hpp"
#include "Ostrakit/Leftovers/LeftoverMatcher.hpp"
#include "Ostrakit/Leftovers/VisibleEntries.hpp"
#include "Ostrakit/Records/AppleComponent.hpp"

namespace ostrakit {

LeftoverScanner::LeftoverScanner(LibraryLayout layout, std::shared_ptr<const FileSizeMeasuring> sizes,
                                 std::shared_ptr<const FileSizeMeasuring> appSizes)
    : layout_(layout), sizes_(std::move(sizes)), appSizes_(std::move(appSizes)), removalGuard_(std::move(layout)) {}

const FileSizeMeasuring& LeftoverScanner::leftoverMeasurer(const LeftoverCandidate& candidate) const {
    return candidate.kind == LeftoverKind::appBundle ? *appSizes_ : *sizes_;
}

LeftoverScanResult LeftoverScanner::scan(const InstalledApp& app, const std::vector<InstalledApp>& installedApps,
                                         std::stop_token stop) const {
    const SystemAppIdentities systemApps = layout_.systemAppIdentities();
    const LeftoverMatcher matcher(app, installedApps, systemApps, AppleComponent(layout_.sharedRoot()));

    LeftoverScanResult result;
    std::vector<LeftoverCandidate> found;
    // The bundle always enters as safe and still has to pass the guard like every other item.
    found.push_back(LeftoverCandidate{.path = app.path,
                                      .kind = LeftoverKind::appBundle,
                                      .confidence = LeftoverConfidence::safe,
                                      .size = FileSize::unknown(),
                                      .note = std::nullopt,
                                      .identity = std::nullopt});
    for (const LeftoverLocation& location : layout_.leftoverLocations()) {
        const auto entries = visibleEntries(layout_.root(), location.directory);
        // An unlistable location is recorded and contributes nothing; the scan goes on with the
        // next.
        if (!entries) {
            result.unreadableLocations.push_back(location.directory);
            continue;
        }
        std::vector<LeftoverCandidate> here;
        for (const std::string& name : *entries) {
            if (auto match = matcher.match(name, location)) {
                here.push_back(LeftoverCandidate{.path = location.directory + "/" + name,
                                                 .kind = location.kind,
                                                 .confidence = match->confidence,
                                                 .size = FileSize::unknown(),
                                                 .note = std::move(match->note),
                                                 .identity = std::nullopt});
            }
        }
        // Sorting each location separately keeps locations in table order while ordering the items
        // inside each.
        std::sort(here.begin(), here.end(), &LeftoverCandidate::sortsBefore);
        std::move(here.begin(), here.end(), std::back_inserter(found));
    }

    const auto appleIdentifier = removableAppleIdentifier(app, systemApps.identifiers);
    for (LeftoverCandidate& candidate : found) {
        // The guard's verdict alone decides: a candidate without an identity is dropped with no
        // trace in the result.
        const RemovalGuard::Inspection inspection = removalGuard_.inspect(candidate.path, appleIdentifier);
        if (const FileIdentity* identity = inspection.identity()) {
            candidate.identity = *identity;
            result.candidates.push_back(std::move(candidate));
        }
    }
    measureSizes(
        result.candidates, [this](const LeftoverCandidate& candidate) -> const FileSizeMeasuring& {
            return leftoverMeasurer(candidate);
        },
        stop);
    return result;
}

void LeftoverScanner::measureSizes(std::vector<LeftoverCandidate>& candidates, const MeasurerChoice& measurer,
                                   std::stop_token stop) {
    if (candidates.empty()) {
        return;
    }
    // The owner starts measurements and writes each size into its candidate as it arrives, so the
    // list is touched by one thread alone.
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<MeasuredSize> finished;
    std::size_t next = 0;
    std::size_t running = 0;
    std::vector<std::thread> workers;

    // Started here, in list order; a worker only waits for its measurement's result.
    const auto start = [&](std::size_t index) {
        // Counted even when skipped, since the owner decrements running once per reported entry.
        ++running;
        if (stop.stop_requested()) {
            // Called with the lock held, so the direct push needs no extra locking, and the
            // owner's wait sees it at once.
            finished.push_back({index, FileSize::unknown()});
            return;
        }
        auto pending = measurer(candidates[index]).measure(candidates[index].path, stop);
        workers.emplace_back([&, index, pending = std::move(pending)]() mutable {
            // The worker blocks here outside the lock and takes it only to report.
            const FileSize size = pending.get();
            std::lock_guard lock(mutex);
            finished.push_back({index, size});
            arrived.notify_one();
        });
    };

    std::unique_lock lock(mutex);
    while (next < candidates.size() && running < concurrentMeasurements) {
        start(next++);
    }
    while (running > 0) {
        // Several results may arrive together; all are applied and each frees one slot. Example:
        // with five candidates, 0, 1 and 2 start; when 1 reports, 3 starts, and so on.
        arrived.wait(lock, [&] { return !finished.empty(); });
        for (const MeasuredSize& measured : finished) {
            candidates[measured.index].size = measured.size;
            --running;
        }
        finished.clear();
        while (next < candidates.size() && running < concurrentMeasurements) {
            start(next++);
        }
    }
    lock.unlock();
    // The workers capture mutex, finished and arrived by reference, so they must all be joined
    // before this function's locals go away.
    for (std::thread& worker : workers) {
        worker.join();
    }
}

}  // namespace ostrakit
