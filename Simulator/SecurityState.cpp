/*
 * Converts the simulated Mac's security posture to and from the nested JSON of security.json.
 * toJson writes one object per area (fileVault, systemIntegrityProtection, gatekeeper, firewall,
 * xprotect, deviceManagement). fromJson reads the same keys back and gives each missing area or
 * key the default of a fresh SecurityState, so a partial file still loads.
 */
#include "Simulator/SecurityState.hpp"

#include "Simulator/StateFile.hpp"

namespace velmora::sim {

nlohmann::ordered_json SecurityState::toJson() const {
    nlohmann::ordered_json json;
    json["fileVault"] = {{"enabled", fileVault.enabled},
                         {"inProgress", fileVault.inProgress},
                         {"percentCompleted", StateFile::date(fileVault.percentCompleted)},
                         {"deferred", fileVault.deferred}};
    json["systemIntegrityProtection"] = {{"enabled", systemIntegrityProtection},
                                         {"customConfiguration", systemIntegrityCustom}};
    json["gatekeeper"] = {{"enabled", gatekeeper}};
    json["firewall"] = {{"globalState", firewall.globalState}, {"stealth", firewall.stealth}};
    json["xprotect"] = {{"version", xprotect.version},
                        {"installDate", StateFile::date(xprotect.installDate)}};
    json["deviceManagement"] = {
        {"enrolled", deviceManagement.enrolled},
        {"userApproved", deviceManagement.userApproved},
        {"viaDEP", deviceManagement.viaDEP},
        {"server", deviceManagement.server ? nlohmann::ordered_json(*deviceManagement.server)
                                           : nlohmann::ordered_json(nullptr)}};
    return json;
}

SecurityState SecurityState::fromJson(const nlohmann::ordered_json& json) {
    SecurityState state;
    // Anything but an object, such as null or an array, yields the all-default state without an
    // error.
    if (!json.is_object()) {
        return state;
    }
    try {
        // A missing area becomes an empty object, so each value() below returns its default. An
        // area present with a non-object value, such as "firewall": 5, makes value() throw, and
        // that becomes a SimulatorError.
        const auto object = [&](const char* key) {
            return json.contains(key) ? json[key] : nlohmann::ordered_json::object();
        };
        const auto fileVault = object("fileVault");
        state.fileVault.enabled = fileVault.value("enabled", state.fileVault.enabled);
        state.fileVault.inProgress = fileVault.value("inProgress", state.fileVault.inProgress);
        state.fileVault.percentCompleted = fileVault.value("percentCompleted", state.fileVault.percentCompleted);
        state.fileVault.deferred = fileVault.value("deferred", state.fileVault.deferred);
        const auto integrity = object("systemIntegrityProtection");
        state.systemIntegrityProtection = integrity.value("enabled", state.systemIntegrityProtection);
        state.systemIntegrityCustom = integrity.value("customConfiguration", state.systemIntegrityCustom);
        state.gatekeeper = object("gatekeeper").value("enabled", state.gatekeeper);
        const auto firewall = object("firewall");
        state.firewall.globalState = firewall.value("globalState", state.firewall.globalState);
        state.firewall.stealth = firewall.value("stealth", state.firewall.stealth);
        const auto xprotect = object("xprotect");
        state.xprotect.version = xprotect.value("version", state.xprotect.version);
        state.xprotect.installDate = xprotect.value("installDate", state.xprotect.installDate);
        const auto management = object("deviceManagement");
        // These defaults are spelled out here rather than taken from state; they equal the
        // struct's defaults.
        state.deviceManagement.enrolled = management.value("enrolled", false);
        state.deviceManagement.userApproved = management.value("userApproved", false);
        state.deviceManagement.viaDEP = management.value("viaDEP", false);
        // A null or non-string server, such as the null toJson writes when there is no server,
        // leaves the optional empty instead of throwing.
        if (management.contains("server") && management["server"].is_string()) {
            state.deviceManagement.server = management["server"].get<std::string>();
        }
    } catch (const std::exception& error) {
        throw SimulatorError(std::string("Sicherheitszustand des simulierten Mac ist ungültig: ") +
                             error.what());
    }
    return state;
}

}  // namespace velmora::sim
