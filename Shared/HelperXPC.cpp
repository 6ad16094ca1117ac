/*
 * Holds the table of helper operations with their argument and reply kinds, and finds an operation
 * by its selector.
 */
#include "Shared/HelperXPC.hpp"

namespace velmora::shared {

// A linear search over the table; the pointer returned points into operations, so it stays valid
// only while this Interface and its vector are unchanged.
const HelperXPC::Operation* HelperXPC::Interface::operation(std::string_view selector) const {
    for (const auto& candidate : operations) {
        if (candidate.selector == selector) {
            return &candidate;
        }
    }
    return nullptr;
}

HelperXPC::Interface HelperXPC::makeInterface() {
    using enum ValueKind;
    // errorReply carries one optional string, the error; resultReply carries a result and then an
    // error, each a string or null.
    const std::vector<ValueKind> errorReply{optionalString};
    const std::vector<ValueKind> resultReply{optionalString, optionalString};
    return Interface{{
        {"protocolVersionWithReply:", {}, {integer}},
        {"dumpBTMWithReply:", {}, resultReply},
        {"setEnabledWithPlistPath:enabled:reply:", {string, boolean}, errorReply},
        {"bootoutWithPlistPath:reply:", {string}, errorReply},
        {"bootstrapWithPlistPath:reply:", {string}, errorReply},
        {"removePlistWithPath:reply:", {string}, resultReply},
        {"restorePlistWithBackupPath:reply:", {string}, resultReply},
        {"enableFirewallWithReply:", {}, errorReply},
        {"enableStealthModeWithReply:", {}, errorReply},
        {"enableGatekeeperWithReply:", {}, errorReply},
        {"enableAutomaticUpdatesWithReply:", {}, errorReply},
        {"updateXProtectWithReply:", {}, errorReply},
    }};
}

}  // namespace velmora::shared
