/*
 * Converts the application registry to and from the JSON object {"applications": {identifier:
 * path}}. read() parses the root's launchservices.json through SimulatorState's unordered reader
 * and shares the lenient conversion with fromJson.
 */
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

namespace {

// A template so that the same lenient reading serves both ordered_json and the document type that
// readUnordered returns.
template <class Document>
LaunchServicesRegistry registryOf(const Document& json) {
    LaunchServicesRegistry registry;
    if (!json.is_object()) {
        return registry;
    }
    const auto found = json.find("applications");
    if (found == json.end() || !found->is_object()) {
        return registry;
    }
    for (const auto& [identifier, path] : found->items()) {
        // Non-string values are skipped rather than rejected, so one bad entry does not empty the
        // registry.
        if (path.is_string()) {
            registry.applications.emplace(identifier, path.template get<std::string>());
        }
    }
    return registry;
}

}  // namespace

LaunchServicesRegistry LaunchServicesRegistry::fromJson(const Json& json) {
    return registryOf(json);
}

LaunchServicesRegistry LaunchServicesRegistry::read(const SystemRoot& root) {
    // Only looked up by identifier, so the file's key order does not matter and need not slow the parse.
    return registryOf(SimulatorState::readUnordered(root, fileName));
}

}  // namespace velmora::platform
