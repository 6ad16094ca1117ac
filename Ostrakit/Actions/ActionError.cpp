/*
 * Builds both ActionError cases: notAllowed keeps the reason and uses its description as text;
 * commandFailed keeps only the text.
 */
#include "Ostrakit/Actions/ActionError.hpp"

namespace ostrakit {

ActionError ActionError::notAllowed(ActionAvailabilityReason reason) {
    return ActionError(Kind::notAllowed, reason, std::string(description(reason)));
}

ActionError ActionError::commandFailed(std::string text) {
    return ActionError(Kind::commandFailed, std::nullopt, text);
}

}  // namespace ostrakit
