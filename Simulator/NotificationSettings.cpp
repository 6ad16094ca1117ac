/*
 * Edits and reads the per-app entries kept under apps in notifications.json, and reads the request
 * log. Every setter goes through changeApp, which applies one small change to an app's entry
 * inside SimulatorState::update. app reads the file through StateFile without changing it, and
 * records reads the log line by line.
 */
#include "Simulator/NotificationSettings.hpp"

#include <fstream>
#include <functional>

#include "Platform/SimulatorState.hpp"
#include "Simulator/StateFile.hpp"
#include "Support/JsonGate.hpp"

namespace velmora::sim {

namespace {

using Json = nlohmann::ordered_json;

// A state that is not an object is replaced by an empty one; operator[] then creates apps and the
// app's entry on first use, so a setter also works on an empty file.
void changeApp(const std::filesystem::path& root, const std::string& bundleIdentifier,
               const std::function<void(Json&)>& change) {
    try {
        platform::SimulatorState::update(platform::SystemRoot(root), NotificationSettings::fileName,
                                         [&](Json& state) {
                                             if (!state.is_object()) {
                                                 state = Json::object();
                                             }
                                             change(state["apps"][bundleIdentifier]);
                                         });
    } catch (const platform::SimulatorStateError& error) {
        throw SimulatorError(error.what());
    } catch (const nlohmann::json::exception& error) {
        throw SimulatorError(std::string("notifications.json hat eine unerwartete Form: ") + error.what());
    }
}

}  // namespace

void NotificationSettings::setStatus(const std::filesystem::path& root, const std::string& bundleIdentifier,
                                     std::int64_t status) {
    changeApp(root, bundleIdentifier, [&](Json& app) { app["status"] = status; });
}

void NotificationSettings::setAnswer(const std::filesystem::path& root, const std::string& bundleIdentifier,
                                     bool allow) {
    // Stored as the word allow or deny, not as a boolean.
    changeApp(root, bundleIdentifier, [&](Json& app) { app["answer"] = allow ? "allow" : "deny"; });
}

void NotificationSettings::setRequestError(const std::filesystem::path& root,
                                           const std::string& bundleIdentifier,
                                           std::optional<std::string> error) {
    changeApp(root, bundleIdentifier, [&](Json& app) {
        if (error) {
            app["requestError"] = *error;
        } else if (app.is_object()) {
            app.erase("requestError");
        }
    });
}

Json NotificationSettings::app(const std::filesystem::path& root, const std::string& bundleIdentifier) {
    const Json state = StateFile::read(root, fileName);
    // contains is false on anything that is not an object, so apps of another type also gives
    // null.
    if (!state.is_object() || !state.contains("apps") || !state["apps"].contains(bundleIdentifier)) {
        return nullptr;
    }
    return state["apps"][bundleIdentifier];
}

std::vector<nlohmann::json> NotificationSettings::records(const std::filesystem::path& root) {
    std::vector<nlohmann::json> lines;
    std::ifstream in(StateFile::path(root, recordFileName));
    std::string line;
    // A missing file leaves the stream failed and the result empty; blank lines are skipped and
    // every other line becomes one entry, in file order.
    while (std::getline(in, line)) {
        if (!line.empty()) {
            lines.push_back(support::parseOutsideJsonOrDiscarded<nlohmann::json>(line));
        }
    }
    return lines;
}

}  // namespace velmora::sim
