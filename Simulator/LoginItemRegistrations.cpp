/*
 * Reads and edits the login-item part of services.json. read takes a plain snapshot of the file,
 * while both setters go through change, which runs their edit inside the shared simulator state's
 * update.
 */
#include "Simulator/LoginItemRegistrations.hpp"

#include <functional>

#include "Platform/SimulatorState.hpp"
#include "Simulator/StateFile.hpp"

namespace velmora::sim {

namespace {

using Json = nlohmann::ordered_json;
constexpr const char* fileName = "services.json";

// Replaces a document that is not an object with an empty one before the edit, and turns the
// platform's state errors into SimulatorError.
void change(const std::filesystem::path& root, const std::function<void(Json&)>& edit) {
    try {
        platform::SimulatorState::update(platform::SystemRoot(root), fileName, [&](Json& state) {
            if (!state.is_object()) {
                state = Json::object();
            }
            edit(state);
        });
    } catch (const platform::SimulatorStateError& error) {
        throw SimulatorError(error.what());
    }
}

}  // namespace

std::map<std::string, std::string> LoginItemRegistrations::read(const std::filesystem::path& root) {
    std::map<std::string, std::string> items;
    const Json state = StateFile::read(root, fileName);
    // No file, no loginItems key, or a loginItems that is not an object gives an empty map.
    if (!state.is_object() || !state.contains("loginItems") || !state["loginItems"].is_object()) {
        return items;
    }
    for (const auto& [identifier, item] : state["loginItems"].items()) {
        // Entries without a string status are skipped.
        if (item.is_object() && item.contains("status") && item["status"].is_string()) {
            items[identifier] = item["status"].get<std::string>();
        }
    }
    return items;
}

void LoginItemRegistrations::setStatus(const std::filesystem::path& root, const std::string& bundleIdentifier,
                                       const std::string& status) {
    change(root, [&](Json& state) {
        if (!state.contains("loginItems") || !state["loginItems"].is_object()) {
            state["loginItems"] = Json::object();
        }
        // Replaces the whole entry, so any other keys it held are lost.
        state["loginItems"][bundleIdentifier] = {{"status", status}};
    });
}

void LoginItemRegistrations::setRequireApproval(const std::filesystem::path& root, bool required) {
    // Sets a top-level key and leaves loginItems untouched.
    change(root, [&](Json& state) { state["loginItemsRequireApproval"] = required; });
}

}  // namespace velmora::sim
