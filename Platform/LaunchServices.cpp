#include "Platform/LaunchServices.hpp"

#include "Platform/SimulatorState.hpp"

namespace velmora::platform {

using Json = nlohmann::ordered_json;

Json LaunchServicesRegistry::toJson() const {
    Json json;
    json["applications"] = Json::object();
    for (const auto& [identifier, path] : applications) {
        json["applications"][identifier] = path;
    }
    return json;
}

LaunchServicesRegistry LaunchServicesRegistry::fromJson(const Json& json) {
    LaunchServicesRegistry registry;
    if (!json.is_object()) {
        return registry;
    }
    const auto found = json.find("applications");
    if (found == json.end() || !found->is_object()) {
        return registry;
    }
    for (const auto& [identifier, path] : found->items()) {
        if (path.is_string()) {
            registry.applications.emplace(identifier, path.get<std::string>());
        }
    }
    return registry;
}

LaunchServicesRegistry LaunchServicesRegistry::read(const SystemRoot& root) {
    return fromJson(SimulatorState::read(root, fileName));
}

}  // namespace velmora::platform
