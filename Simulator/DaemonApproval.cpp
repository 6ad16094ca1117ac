/*
 * Edits the simulated service registry file named by platform::DaemonRegistry::fileName, standing
 * in for what a user or launchd does outside the app. Every public method goes through change(),
 * which hands the parsed JSON to platform::SimulatorState::update, so each call is one
 * read-edit-write of that file. The edits keep to a fixed shape: a "daemons" object keyed by label
 * whose entries carry a "status" string, a "preApproved" array of labels, a
 * "daemonsRequireApproval" flag and an optional "daemonIdleTimeout" number. Errors from the state
 * layer reach callers as SimulatorError.
 */
#include "Simulator/DaemonApproval.hpp"

#include <functional>

#include "Platform/DaemonRegistry.hpp"
#include "Platform/SimulatorState.hpp"
#include "Simulator/StateFile.hpp"

namespace velmora::sim {

namespace {

using Json = nlohmann::ordered_json;

// Runs one edit inside SimulatorState::update; the edit always receives an object, whatever the
// file held.
void change(const std::filesystem::path& root, const std::function<void(Json&)>& edit) {
    try {
        platform::SimulatorState::update(platform::SystemRoot(root), platform::DaemonRegistry::fileName,
                                         [&](Json& state) {
                                             // A null, array or scalar root is replaced by an
                                             // empty object, so the edits' operator[] calls cannot
                                             // throw a JSON type error on it.
                                             if (!state.is_object()) {
                                                 state = Json::object();
                                             }
                                             edit(state);
                                         });
    } catch (const platform::SimulatorStateError& error) {
        // Only SimulatorStateError is translated; a SimulatorError thrown by the edit itself
        // passes through unchanged.
        throw SimulatorError(error.what());
    }
}

// Read-only: find and contains never insert keys. True only when "daemons" is an object and the
// label maps to an object, so a label whose entry is a string counts as not registered.
bool hasDaemon(const Json& state, const std::string& label) {
    auto daemons = state.find("daemons");
    return daemons != state.end() && daemons->is_object() && daemons->contains(label) &&
           (*daemons)[label].is_object();
}

// Removes the label from the pre-approvals; true when it was there.
bool dropPreApproval(Json& state, const std::string& label) {
    // A missing or non-array "preApproved" means nothing was dropped, and the state is left
    // untouched.
    auto list = state.find("preApproved");
    if (list == state.end() || !list->is_array()) {
        return false;
    }
    const auto before = list->size();
    Json kept = Json::array();
    for (const Json& entry : *list) {
        // Drops every copy of the label, not just the first; non-string entries are kept.
        if (!(entry.is_string() && entry.get<std::string>() == label)) {
            kept.push_back(entry);
        }
    }
    *list = std::move(kept);
    // Comparing sizes gives true when at least one entry went, e.g. ["a","b","a"] with label "a"
    // leaves ["b"] and returns true.
    return list->size() != before;
}

}  // namespace

// Three cases in order: a registered daemon gets status "enabled", a label already pre-approved is
// left alone, and any other label is appended to "preApproved".
DaemonApproval::Approval DaemonApproval::approveDaemon(const std::filesystem::path& root,
                                                       const std::string& label) {
    Approval result = Approval::approved;
    change(root, [&](Json& state) {
        if (hasDaemon(state, label)) {
            Json& entry = state["daemons"][label];
            // value() falls back to an empty string, so an entry with no "status" counts as not
            // yet approved and yields approved.
            result = entry.value("status", std::string()) == "enabled" ? Approval::alreadyApproved
                                                                       : Approval::approved;
            entry["status"] = "enabled";
            return;
        }
        if (platform::DaemonRegistry::isPreApproved(state, label)) {
            result = Approval::alreadyApproved;
            return;
        }
        // A non-array "preApproved" is replaced by an empty array rather than appended to.
        if (!state.contains("preApproved") || !state["preApproved"].is_array()) {
            state["preApproved"] = Json::array();
        }
        state["preApproved"].push_back(label);
        result = Approval::preApproved;
    });
    // result is set inside the edit; if change() throws, nothing is returned.
    return result;
}

// Edits the state first and ends a started copy afterwards; the second step runs only when the
// edit did not throw.
void DaemonApproval::revokeDaemonApproval(const std::filesystem::path& root, const std::string& label) {
    change(root, [&](Json& state) {
        const bool wasPreApproved = dropPreApproval(state, label);
        if (hasDaemon(state, label)) {
            state["daemons"][label]["status"] = "requiresApproval";
        } else if (!wasPreApproved) {
            // Reached only when the label is neither a registered daemon nor was pre-approved.
            throw SimulatorError("Kein Dienst mit dem Label " + label + " ist registriert");
        }
    });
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

// nullopt removes the key; erasing an absent key does nothing.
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
