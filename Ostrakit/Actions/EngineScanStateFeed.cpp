/*
 * Adapts the monitoring engine to the scan-state feed. Each subscribe opens its own stream of the
 * engine's broadcast states, and each state read from it is reduced to the scanning flag, the last
 * check time and the snapshot.
 */
#include "Ostrakit/Actions/EngineScanStateFeed.hpp"

#include <utility>

namespace ostrakit {

namespace {

class EngineStateSubscription final : public ScanStateSubscription {
  public:
    explicit EngineStateSubscription(StateBroadcaster<MonitoringState>::Stream stream) : stream_(std::move(stream)) {}

    std::optional<ScanStateView> next(std::stop_token stop) override {
        auto state = stream_.next(stop);
        // An empty result from the stream is passed on as the end of the subscription.
        if (!state) {
            return std::nullopt;
        }
        return ScanStateView{state->isScanning, state->lastCheckedAt, std::move(state->snapshot)};
    }

  private:
    StateBroadcaster<MonitoringState>::Stream stream_;
};

}  // namespace

EngineScanStateFeed::EngineScanStateFeed(std::shared_ptr<MonitoringEngine> engine) : engine_(std::move(engine)) {}

std::unique_ptr<ScanStateSubscription> EngineScanStateFeed::subscribe() {
    return std::make_unique<EngineStateSubscription>(engine_->states());
}

// Only asks the engine to scan; the results arrive through the subscriptions.
void EngineScanStateFeed::requestScan() { engine_->scanNow(); }

}  // namespace ostrakit
