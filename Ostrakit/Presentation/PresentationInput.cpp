/*
 * Collects what a presentation snapshot is computed from, and compares inputs so that unchanged
 * ones can be recognised.
 */
#include "Ostrakit/Presentation/PresentationInput.hpp"

namespace ostrakit {

std::optional<PresentationInput> PresentationInput::make(const MonitoringState& state,
                                                         std::vector<HistoryEvent> recentAdditions,
                                                         const TrashedApps& trashedApps) {
    if (!state.snapshot) {
        return std::nullopt;
    }
    // The snapshot handed on is whatever trashedApps.applied returns for the state's snapshot; the
    // findings and events come from the state unchanged.
    return PresentationInput{trashedApps.applied(state.snapshot), state.findings, state.recentEvents,
                             std::move(recentAdditions)};
}

bool operator==(const PresentationInput& a, const PresentationInput& b) {
    // Equal pointers, including two nulls, skip the content comparison; otherwise a null on either
    // side counts as different.
    if (a.snapshot != b.snapshot) {
        if (!a.snapshot || !b.snapshot || !(*a.snapshot == *b.snapshot)) {
            return false;
        }
    }
    return a.findings == b.findings && a.events == b.events && a.recentAdditions == b.recentAdditions;
}

}  // namespace ostrakit
