#include "Ostrakit/Actions/ScanRequesting.hpp"

namespace ostrakit {

FreshScanRequests::FreshScanRequests(std::shared_ptr<ScanStateFeed> feed) : feed_(std::move(feed)) {}

std::optional<Snapshot> FreshScanRequests::freshSnapshot(velmora::support::Date since, std::stop_token stop) {
    const std::unique_ptr<ScanStateSubscription> subscription = feed_->subscribe();
    feed_->requestScan();
    while (const auto state = subscription->next(stop)) {
        // A scan that was already running may end first: its state counts only when checked late enough.
        if (state->isScanning || !state->lastCheckedAt || *state->lastCheckedAt < since || !state->snapshot) {
            continue;
        }
        return *state->snapshot;
    }
    return std::nullopt;
}

}  // namespace ostrakit
