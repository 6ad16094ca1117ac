#include "Simulator/SecurityState.hpp"

#include "Simulator/StateFile.hpp"

namespace velmora::sim {

nlohmann::ordered_json SecurityState::toJson() const {
    nlohmann::ordered_json json;
    json["fileVault"] = {{"enabled", fileVault.enabled}, {"inProgress", fileVault.inProgress}};
    json["systemIntegrityProtection"] = {{"enabled", systemIntegrityProtection}};
    json["gatekeeper"] = {{"enabled", gatekeeper}};
    json["firewall"] = {{"globalState", firewall.globalState}, {"stealth", firewall.stealth}};
    json["xprotect"] = {{"version", xprotect.version},
                        {"installDate", StateFile::date(xprotect.installDate)}};
    json["deviceManagement"] = {
        {"enrolled", deviceManagement.enrolled},
        {"userApproved", deviceManagement.userApproved},
        {"server", deviceManagement.server ? nlohmann::ordered_json(*deviceManagement.server)
                                           : nlohmann::ordered_json(nullptr)}};
    return json;
}

SecurityState SecurityState::fromJson(const nlohmann::ordered_json& json) {
    SecurityState state;
    if (!json.is_object()) {
        return state;
    }
    try {
        const auto object = [&](const char* key) {
            return json.contains(key) ? json[key] : nlohmann::ordered_json::object();
        };
        const auto fileVault = object("fileVault");
        state.fileVault.enabled = fileVault.value("enabled", state.fileVault.enabled);
        state.fileVault.inProgress = fileVault.value("inProgress", state.fileVault.inProgress);
        state.systemIntegrityProtection =
            object("systemIntegrityProtection").value("enabled", state.systemIntegrityProtection);
        state.gatekeeper = object("gatekeeper").value("enabled", state.gatekeeper);
        const auto firewall = object("firewall");
        state.firewall.globalState = firewall.value("globalState", state.firewall.globalState);
        state.firewall.stealth = firewall.value("stealth", state.firewall.stealth);
        const auto xprotect = object("xprotect");
        state.xprotect.version = xprotect.value("version", state.xprotect.version);
        state.xprotect.installDate = xprotect.value("installDate", state.xprotect.installDate);
        const auto management = object("deviceManagement");
        state.deviceManagement.enrolled = management.value("enrolled", false);
        state.deviceManagement.userApproved = management.value("userApproved", false);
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
