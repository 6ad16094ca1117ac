#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Ostrakit/History/HistoryEvent.hpp"
#include "Ostrakit/Monitoring/RiskFinding.hpp"
#include "Ostrakit/Records/Snapshot.hpp"
#include "Support/Date.hpp"

namespace ostrakit {

// Everything the monitoring engine publishes: the latest snapshot with its findings, when it was last
// checked, whether a scan runs, and the head of the history. A plain value; the snapshot is shared
// between copies because it never changes once taken, so a broadcast to many subscribers copies no
// records.
struct MonitoringState {
    std::shared_ptr<const Snapshot> snapshot;
    std::vector<RiskFinding> findings;
    std::optional<velmora::support::Date> lastCheckedAt;
    bool isScanning = false;
    std::int64_t unreadCount = 0;
    // The newest history events, newest first, read and unread.
    std::vector<HistoryEvent> recentEvents;

    // Field by field in this order; snapshots by their content (every field, takenAt included), not by
    // identity.
    friend bool operator==(const MonitoringState& a, const MonitoringState& b);
};

}  // namespace ostrakit
