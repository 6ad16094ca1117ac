#pragma once

#include <memory>
#include <optional>
#include <stop_token>

#include "Ostrakit/Records/Snapshot.hpp"
#include "Support/Date.hpp"

namespace ostrakit {

// How the actions ask for a scan taken after they ended, without knowing the monitoring engine.
class ScanRequesting {
  public:
    virtual ~ScanRequesting() = default;

    // The snapshot of the first finished scan checked at or after `since`; nothing when the engine's
    // state stream ends first (engine stopped, or `stop` requested). No time limit of its own: the
    // caller bounds the wait.
    virtual std::optional<Snapshot> freshSnapshot(velmora::support::Date since, std::stop_token stop = {}) = 0;
};

// What a fresh-scan request reads of the monitoring engine: of each broadcast state its scanning flag,
// the check time of its last finished scan and that scan's snapshot.
struct ScanStateView {
    bool isScanning = false;
    std::optional<velmora::support::Date> lastCheckedAt;
    std::shared_ptr<const Snapshot> snapshot;
};

// One subscription to the engine's state broadcast. Ending it (destruction) removes it from the
// broadcaster.
class ScanStateSubscription {
  public:
    virtual ~ScanStateSubscription() = default;
    // The next state: first the one current at subscription, then the newest not yet taken (states
    // that arrive faster than they are taken replace each other). Absent when the broadcast has ended
    // or `stop` was requested.
    virtual std::optional<ScanStateView> next(std::stop_token stop) = 0;
};

// The engine's side of a fresh-scan request; the engine implements it.
class ScanStateFeed {
  public:
    virtual ~ScanStateFeed() = default;
    // Starts with the current state; after the engine stopped, yields that state and ends.
    virtual std::unique_ptr<ScanStateSubscription> subscribe() = 0;
    // One manual scan; without a running engine no effect. Never fails.
    virtual void requestScan() = 0;
};

// ScanRequesting over the engine's state feed: subscribe first, so the end of the requested scan
// cannot pass unseen, then request the scan, then take the first state that is idle, checked at or
// after `since` and carries a snapshot. One requested scan can satisfy several waiting callers.
class FreshScanRequests final : public ScanRequesting {
  public:
    explicit FreshScanRequests(std::shared_ptr<ScanStateFeed> feed);

    std::optional<Snapshot> freshSnapshot(velmora::support::Date since, std::stop_token stop = {}) override;

  private:
    std::shared_ptr<ScanStateFeed> feed_;
};

}  // namespace ostrakit
