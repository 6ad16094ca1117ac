#pragma once

#include <memory>

#include "Ostrakit/Actions/ScanRequesting.hpp"
#include "Ostrakit/Monitoring/MonitoringEngine.hpp"

namespace ostrakit {

// The monitoring engine as the feed that fresh-scan requests read: its state broadcast and its manual
// scan. The engine knows nothing of actions; this is where the two meet.
class EngineScanStateFeed final : public ScanStateFeed {
  public:
    explicit EngineScanStateFeed(std::shared_ptr<MonitoringEngine> engine);

    std::unique_ptr<ScanStateSubscription> subscribe() override;
    void requestScan() override;

  private:
    std::shared_ptr<MonitoringEngine> engine_;
};

}  // namespace ostrakit
