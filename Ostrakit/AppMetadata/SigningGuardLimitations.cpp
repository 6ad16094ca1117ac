/*
 * Gives the texts a scan reports as suspended: the signing guard's first, then the deep-validation
 * guard's, each present only while that guard is saturated, so an empty list means neither is.
 */
#include "Ostrakit/AppMetadata/SigningGuardLimitations.hpp"

#include "Ostrakit/Foundation/BlockingCallGuard.hpp"

namespace ostrakit {

std::vector<std::string> SigningGuardLimitations::texts(const BlockingCallGuard& signingGuard,
                                                        const BlockingCallGuard& deepValidationGuard) {
    std::vector<std::string> texts;
    if (signingGuard.isSaturated()) {
        texts.emplace_back(signingSuspended);
    }
    if (deepValidationGuard.isSaturated()) {
        texts.emplace_back(deepValidationSuspended);
    }
    return texts;
}

}  // namespace ostrakit
