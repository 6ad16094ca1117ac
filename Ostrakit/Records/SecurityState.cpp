/*
 * Orders the known states for comparisons and ranks all four for picking the worst.
 */
#include "Ostrakit/Records/SecurityState.hpp"

namespace ostrakit {

namespace {

int severityOrder(SecurityState state) {
    switch (state) {
        case SecurityState::good:
            return 0;
        case SecurityState::warning:
            return 1;
        case SecurityState::critical:
            return 2;
        case SecurityState::unknown:
            break;
    }
    // Never compared for unknown, which isLessSevere() filters out first.
    return -1;
}

}  // namespace

bool isLessSevere(SecurityState state, SecurityState than) {
    if (state == SecurityState::unknown || than == SecurityState::unknown) {
        return false;
    }
    return severityOrder(state) < severityOrder(than);
}

int severityRank(SecurityState state) {
    switch (state) {
        case SecurityState::good:
            return 0;
        // Unknown sits between good and warning: the worst of good and unknown is unknown, of
        // unknown and warning is warning.
        case SecurityState::unknown:
            return 1;
        case SecurityState::warning:
            return 2;
        case SecurityState::critical:
            return 3;
    }
    // A value outside the enum ranks like unknown.
    return 1;
}

}  // namespace ostrakit
