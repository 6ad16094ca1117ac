/*
 * Builds the two helper error cases: unavailable prefixes its reason for the runtime_error message
 * but keeps the bare reason as detail, and rejected uses its text for both.
 */
#include "Ostrakit/HelperClient/HelperClientError.hpp"

namespace ostrakit {

// For example, unavailable("Zeitüberschreitung") has the detail "Zeitüberschreitung" and the
// message "Helper nicht erreichbar: Zeitüberschreitung", so operator== compares only the bare
// reason.
HelperClientError HelperClientError::unavailable(std::string reason) {
    const std::string description = "Helper nicht erreichbar: " + reason;
    return HelperClientError(Kind::unavailable, std::move(reason), description);
}

HelperClientError HelperClientError::rejected(std::string text) {
    const std::string description = text;
    return HelperClientError(Kind::rejected, std::move(text), description);
}

}  // namespace ostrakit
