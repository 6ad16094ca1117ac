#include "Platform/ServiceManager.hpp"

#include "Platform/SimulatorState.hpp"

namespace velmora::platform {

using Json = nlohmann::ordered_json;

namespace {

int statusCode(const std::string& word) {
    if (word == "enabled") {
        return ServiceManager::enabled;
    }
    if (word == "requiresApproval") {
        return ServiceManager::requiresApproval;
    }
    if (word == "notFound") {
        return ServiceManager::notFound;
    }
    return ServiceManager::notRegistered;
}

}  // namespace

SimulatedServiceManager::SimulatedServiceManager(std::shared_ptr<const SystemRoot> root,
                                                 std::string appBundleIdentifier)
    : root_(std::move(root)), appBundleIdentifier_(std::move(appBundleIdentifier)) {}

int SimulatedServiceManager::mainAppStatus() const {
    Json state;
    try {
        state = SimulatorState::read(*root_, stateFileName);
    } catch (const SimulatorStateError&) {
        return notRegistered;
    }
    if (!state.is_object() || !state.contains("loginItems") || !state["loginItems"].is_object()) {
        return notRegistered;
    }
    const Json& items = state["loginItems"];
    if (!items.contains(appBundleIdentifier_) || !items[appBundleIdentifier_].is_object()) {
        return notRegistered;
    }
    return statusCode(items[appBundleIdentifier_].value("status", std::string()));
}

void SimulatedServiceManager::registerMainApp() {
    try {
        SimulatorState::update(*root_, stateFileName, [&](Json& state) {
            if (!state.is_object()) {
                state = Json::object();
            }
            if (!state.contains("loginItems") || !state["loginItems"].is_object()) {
                state["loginItems"] = Json::object();
            }
            Json& item = state["loginItems"][appBundleIdentifier_];
            const int current = item.is_object() ? statusCode(item.value("status", std::string())) : notRegistered;
            // A registered item stays as it is, as with the real service manager.
            if (current == enabled || current == requiresApproval) {
                return;
            }
            const bool approval = state.value("loginItemsRequireApproval", false);
            item = Json::object();
            item["status"] = approval ? "requiresApproval" : "enabled";
        });
    } catch (const SimulatorStateError& error) {
        throw ServiceManagerError(ServiceManagerError::Kind::stateUnavailable,
                                  std::string("Die Anmeldeobjekte sind nicht zugänglich: ") + error.what());
    }
}

void SimulatedServiceManager::unregisterMainApp() {
    bool found = false;
    try {
        SimulatorState::update(*root_, stateFileName, [&](Json& state) {
            if (!state.is_object() || !state.contains("loginItems") || !state["loginItems"].is_object()) {
                return;
            }
            Json& items = state["loginItems"];
            if (items.contains(appBundleIdentifier_)) {
                const Json& item = items[appBundleIdentifier_];
                const int current = item.is_object() ? statusCode(item.value("status", std::string())) : 0;
                found = current == enabled || current == requiresApproval;
                items.erase(appBundleIdentifier_);
            }
        });
    } catch (const SimulatorStateError& error) {
        throw ServiceManagerError(ServiceManagerError::Kind::stateUnavailable,
                                  std::string("Die Anmeldeobjekte sind nicht zugänglich: ") + error.what());
    }
    if (!found) {
        throw ServiceManagerError(ServiceManagerError::Kind::jobNotFound,
                                  "Das Anmeldeobjekt ist nicht registriert.");
    }
}

}  // namespace velmora::platform
