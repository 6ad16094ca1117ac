#pragma once

#include <string>
#include <vector>

namespace ostrakit {

class BlockingCallGuard;

// What a scan reports as limited while signature checks hang: one text for each of the two signing
// guards that is saturated (and so refuses every further check until hanging ones return).
struct SigningGuardLimitations {
    static constexpr const char* signingSuspended =
        "Signaturprüfung ausgesetzt, bis hängende Prüfungen enden";
    static constexpr const char* deepValidationSuspended =
        "Tiefenprüfung der Signaturen ausgesetzt, bis hängende Prüfungen enden";

    static std::vector<std::string> texts(const BlockingCallGuard& signingGuard,
                                          const BlockingCallGuard& deepValidationGuard);
};

}  // namespace ostrakit
