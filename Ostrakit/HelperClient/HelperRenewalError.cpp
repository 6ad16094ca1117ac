/*
 * Wraps a failed re-registration: the message puts the underlying error's display text in
 * parentheses, and the original exception stays available through underlying().
 */
#include "Ostrakit/HelperClient/HelperRenewalError.hpp"

#include "Shared/DisplayMessage.hpp"

namespace ostrakit {

HelperRenewalError::HelperRenewalError(std::exception_ptr underlying)
    : std::runtime_error("Der Helper ließ sich nach dem Update nicht automatisch neu registrieren (" +
                         velmora::shared::displayMessage(underlying) +
                         "). Bitte beim Helper „Installieren“ wählen."),
      underlying_(std::move(underlying)) {}

}  // namespace ostrakit
