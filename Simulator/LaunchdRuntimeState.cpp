/*
 * Converts the launchd runtime state to and from its JSON file. toJson walks domains and labels in
 * map order and writes only the fields that hold a value, and fromJson reads them back with the
 * same types, so a state that is written and read again compares equal.
 */
#include "Simulator/LaunchdRuntimeState.hpp"

#include "Simulator/StateFile.hpp"

namespace velmora::sim {

nlohmann::ordered_json LaunchdRuntimeState::toJson() const {
    nlohmann::ordered_json json;
    // The domains key is written even when it is empty, so an empty state still yields {"domains":
    // {}}.
    json["domains"] = nlohmann::ordered_json::object();
    for (const auto& [domain, services] : domains) {
        nlohmann::ordered_json domainJson = nlohmann::ordered_json::object();
        for (const auto& [label, service] : services) {
            nlohmann::ordered_json entry;
            entry["loaded"] = service.loaded;
            if (service.enabled) {
                entry["enabled"] = *service.enabled;
            }
            if (service.pid) {
                entry["pid"] = *service.pid;
            }
            if (service.lastExitStatus) {
                entry["lastExitStatus"] = *service.lastExitStatus;
            }
            if (service.plist) {
                entry["plist"] = *service.plist;
            }
            // Sorted map iteration gives the same key order on every write.
            domainJson[label] = entry;
        }
        json["domains"][domain] = domainJson;
    }
    return json;
}

LaunchdRuntimeState LaunchdRuntimeState::fromJson(const nlohmann::ordered_json& json) {
    LaunchdRuntimeState state;
    // Null, as for a missing file, or a document without domains yields an empty state rather than
    // an error.
    if (!json.is_object() || !json.contains("domains")) {
        return state;
    }
    try {
        for (const auto& [domain, services] : json["domains"].items()) {
            for (const auto& [label, entry] : services.items()) {
                Service service;
                // A missing loaded reads as false; a loaded of another type makes the library
                // throw, which the catch below turns into SimulatorError.
                service.loaded = entry.value("loaded", false);
                // Optional fields of the wrong type are dropped without an error.
                if (entry.contains("enabled") && entry["enabled"].is_boolean()) {
                    service.enabled = entry["enabled"].get<bool>();
                }
                if (entry.contains("pid") && entry["pid"].is_number_integer()) {
                    service.pid = entry["pid"].get<std::int64_t>();
                }
                if (entry.contains("lastExitStatus") && entry["lastExitStatus"].is_number_integer()) {
                    service.lastExitStatus = entry["lastExitStatus"].get<std::int64_t>();
                }
                if (entry.contains("plist") && entry["plist"].is_string()) {
                    service.plist = entry["plist"].get<std::string>();
                }
                state.domains[domain][label] = service;
            }
        }
    } catch (const std::exception& error) {
        // Any library exception during the walk, such as one from a service entry that is not an
        // object, is rethrown with the library's message appended.
        throw SimulatorError(std::string("launchd-Zustand des simulierten Mac ist ungültig: ") +
                             error.what());
    }
    return state;
}

}  // namespace velmora::sim
