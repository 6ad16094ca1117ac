/*
 * Bridges JSON requests on a helper connection to a VelmoraHelperXPC object. handle looks the
 * selector up in the interface, checks the argument array with helperXPCValuesMatch, then calls
 * the matching object method with the arguments unpacked and a reply block that packs the answer
 * back into a JSON array. The table check comes first, so the object never sees an unknown
 * selector or a value of the wrong kind.
 */
#include "Shared/HelperXPCExport.hpp"

#include <string_view>

namespace velmora::shared {

using support::Json;

bool helperXPCValuesMatch(const std::vector<HelperXPC::ValueKind>& kinds, const Json& values) {
    // A missing or extra element fails here already; with kinds {string, boolean}, ["/a.plist", 1]
    // passes the count but fails at index 1, since 1 is not a JSON boolean.
    if (!values.is_array() || values.size() != kinds.size()) {
        return false;
    }
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        const Json& value = values[i];
        switch (kinds[i]) {
            case HelperXPC::ValueKind::integer:
                if (!value.is_number_integer()) {
                    return false;
                }
                break;
            case HelperXPC::ValueKind::boolean:
                if (!value.is_boolean()) {
                    return false;
                }
                break;
            case HelperXPC::ValueKind::string:
                if (!value.is_string()) {
                    return false;
                }
                break;
            // JSON null is accepted as well, which is what optionalText produces for an absent
            // value.
            case HelperXPC::ValueKind::optionalString:
                if (!value.is_string() && !value.is_null()) {
                    return false;
                }
                break;
        }
    }
    return true;
}

namespace {

// An absent text becomes JSON null, the wire form of ValueKind::optionalString.
Json optionalText(const std::optional<std::string>& text) {
    return text ? Json(*text) : Json(nullptr);
}

}  // namespace

HelperXPCExport::HelperXPCExport(HelperXPC::Interface interface, std::shared_ptr<VelmoraHelperXPC> object)
    : interface_(std::move(interface)), object_(std::move(object)) {}

bool HelperXPCExport::handle(const std::string& selector, const Json& arguments, Reply reply) {
    const HelperXPC::Operation* operation = interface_.operation(selector);
    if (operation == nullptr || !helperXPCValuesMatch(operation->arguments, arguments)) {
        return false;
    }
    // The reply blocks copy reply, so they stay usable if the object answers after handle has
    // returned.
    auto errorReply = [reply](std::optional<std::string> error) {
        reply(Json::array({optionalText(error)}));
    };
    auto resultReply = [reply](std::optional<std::string> result, std::optional<std::string> error) {
        reply(Json::array({optionalText(result), optionalText(error)}));
    };
    // Dispatch compares against the table's selector; the argument indices and get<> types in each
    // branch rely on the kinds checked above, e.g. setEnabled reads a string at 0 and a bool at 1.
    const std::string_view name = operation->selector;
    VelmoraHelperXPC& object = *object_;
    if (name == "protocolVersionWithReply:") {
        object.protocolVersion([reply](std::int64_t version) { reply(Json::array({version})); });
    } else if (name == "dumpBTMWithReply:") {
        object.dumpBTM(resultReply);
    } else if (name == "setEnabledWithPlistPath:enabled:reply:") {
        object.setEnabled(arguments[0].get<std::string>(), arguments[1].get<bool>(), errorReply);
    } else if (name == "bootoutWithPlistPath:reply:") {
        object.bootout(arguments[0].get<std::string>(), errorReply);
    } else if (name == "bootstrapWithPlistPath:reply:") {
        object.bootstrap(arguments[0].get<std::string>(), errorReply);
    } else if (name == "removePlistWithPath:reply:") {
        object.removePlist(arguments[0].get<std::string>(), resultReply);
    } else if (name == "restorePlistWithBackupPath:reply:") {
        object.restorePlist(arguments[0].get<std::string>(), resultReply);
    } else if (name == "enableFirewallWithReply:") {
        object.enableFirewall(errorReply);
    } else if (name == "enableStealthModeWithReply:") {
        object.enableStealthMode(errorReply);
    } else if (name == "enableGatekeeperWithReply:") {
        object.enableGatekeeper(errorReply);
    } else if (name == "enableAutomaticUpdatesWithReply:") {
        object.enableAutomaticUpdates(errorReply);
    } else if (name == "updateXProtectWithReply:") {
        object.updateXProtect(errorReply);
    } else {
        // Listed in the interface but not an operation of VelmoraHelperXPC: nothing to deliver it to.
        return false;
    }
    // True means the request was delivered; the answer goes out whenever the object calls its
    // reply block.
    return true;
}

}  // namespace velmora::shared
