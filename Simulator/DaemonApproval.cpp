#include "Simulator/DaemonApproval.hpp"

#include <functional>

#include "Platform/DaemonRegistry.hpp"
#include "Platform/SimulatorState.hpp"
#include "Simulator/StateFile.hpp"

namespace velmora::sim {

namespace {

using Json = nlohmann::ordered_json;

void change(const std::filesystem::path& root, const std::function<void(Json&)>& edit) {
    try {
        platform::SimulatorState::update(platform::SystemRoot(root), platform::DaemonRegistry::fileName,
                                         [&](Json& state) {
                                             if (!state.is_object()) {
                                                 state = Json::object();
                                             }
                                             edit(state);
                                         });
    } catch (const platform::SimulatorStateError& error) {
        throw SimulatorError(error.what());
    }
}

void setDaemonStatus(const std::filesystem::path& root, const std::string& label, const char* status) {
    change(root, [&](Json& state) {
        auto daemons = state.find("daemons");
        if (daemons == state.end() || !daemons->is_object() || !daemons->contains(label) ||
            !(*daemons)[label].is_object()) {
            throw SimulatorError("Kein Dienst mit dem Label " + label + " ist registriert");
        }
        (*daemons)[label]["status"] = status;
    });
}

}  // namespace

void DaemonApproval::approveDaemon(const std::filesystem::path& root, const std::string& label) {
    setDaemonStatus(root, label, "enabled");
}

void DaemonApproval::revokeDaemonApproval(const std::filesystem::path& root, const std::string& label) {
    setDaemonStatus(root, label, "requiresApproval");
    // Switched off in System Settings, the daemon is booted out.
    try {
        if (auto registration = platform::DaemonRegistry::withLabel(platform::SystemRoot(root), label)) {
            platform::DaemonRegistry::terminateStartedCopy(*registration);
        }
    } catch (const platform::SimulatorStateError& error) {
        throw SimulatorError(error.what());
    }
}

void DaemonApproval::setDaemonsRequireApproval(const std::filesystem::path& root, bool required) {
    change(root, [&](Json& state) { state["daemonsRequireApproval"] = required; });
}

void DaemonApproval::setDaemonIdleTimeout(const std::filesystem::path& root, std::optional<double> seconds) {
    change(root, [&](Json& state) {
        if (seconds) {
            state["daemonIdleTimeout"] = *seconds;
        } else {
            state.erase("daemonIdleTimeout");
        }
    });
}

}  // namespace velmora::sim
