#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "Ostrakit/History/HistoryEvent.hpp"
#include "Ostrakit/Monitoring/MonitoringState.hpp"
#include "Ostrakit/Monitoring/RiskFinding.hpp"
#include "Ostrakit/Presentation/SharedFindings.hpp"
#include "Ostrakit/Presentation/TrashedApps.hpp"
#include "Ostrakit/Records/Snapshot.hpp"

namespace ostrakit {

// What the presentation snapshot is built from: the latest snapshot (with the applications just put in
// the Trash taken out), the findings, the recent events and the recently added records. The snapshot
// is shared, not copied: monitoring states share theirs between copies, and so do inputs.
struct PresentationInput {
    // Never null.
    std::shared_ptr<const Snapshot> snapshot;
    // Shared with the copies of the input and the snapshots built from it.
    SharedFindings findings;
    std::vector<HistoryEvent> events;
    // May overlap with events.
    std::vector<HistoryEvent> recentAdditions;

    // No input when the state has no snapshot yet.
    static std::optional<PresentationInput> make(const MonitoringState& state,
                                                 std::vector<HistoryEvent> recentAdditions,
                                                 const TrashedApps& trashedApps);

    // Snapshot by content (one pointer comparison when both share it), then findings, events and recent
    // additions; stops at the first difference.
    friend bool operator==(const PresentationInput& a, const PresentationInput& b);
};

}  // namespace ostrakit
