/*
 * Serialises three kinds of simulator state (the running applications, Finder's state and the
 * volume table), each with a toJson/fromJson pair and with read and write going through StateFile
 * under its own file name. The two add functions read the whole file, append one entry and write
 * it all back, in that order. FinderState::events reads a log with one event per line.
 */
#include "Simulator/RunningAppsState.hpp"

#include <algorithm>
#include <fstream>

#include "Simulator/StateFile.hpp"
#include "Support/JsonGate.hpp"

namespace velmora::sim {

using Json = nlohmann::ordered_json;

namespace {

// Any value other than refuse and ignore, quit included, is written as quit.
const char* onQuitWord(RunningAppsState::OnQuit onQuit) {
    switch (onQuit) {
        case RunningAppsState::OnQuit::refuse:
            return "refuse";
        case RunningAppsState::OnQuit::ignore:
            return "ignore";
        case RunningAppsState::OnQuit::quit:
            break;
    }
    return "quit";
}

}  // namespace

// launchDate and activations are left out when unset or zero; fromJson restores them as unset and
// zero, so a round trip keeps the same values.
Json RunningAppsState::toJson() const {
    Json json;
    json["apps"] = Json::array();
    for (const auto& app : apps) {
        Json entry;
        entry["bundleIdentifier"] = app.bundleIdentifier;
        entry["path"] = app.path;
        entry["pid"] = app.pid;
        if (app.launchDate) {
            entry["launchDate"] = StateFile::date(*app.launchDate);
        }
        entry["onQuit"] = onQuitWord(app.onQuit);
        if (app.activations != 0) {
            entry["activations"] = app.activations;
        }
        json["apps"].push_back(entry);
    }
    return json;
}

// A state that is not an object or has no apps gives an empty state. Missing fields take defaults,
// but a field of the wrong type, such as pid as a string, makes value throw, and any such error
// becomes SimulatorError.
RunningAppsState RunningAppsState::fromJson(const Json& json) {
    RunningAppsState state;
    if (!json.is_object() || !json.contains("apps")) {
        return state;
    }
    try {
        for (const auto& entry : json.at("apps")) {
            App app;
            app.bundleIdentifier = entry.value("bundleIdentifier", std::string());
            app.path = entry.value("path", std::string());
            app.pid = entry.value("pid", std::int64_t{0});
            // A non-numeric launchDate is dropped instead of failing the read.
            if (entry.contains("launchDate") && entry["launchDate"].is_number()) {
                app.launchDate = entry["launchDate"].get<double>();
            }
            // Words other than refuse and ignore read as quit, matching onQuitWord.
            const std::string onQuit = entry.value("onQuit", std::string("quit"));
            app.onQuit = onQuit == "refuse"   ? OnQuit::refuse
                         : onQuit == "ignore" ? OnQuit::ignore
                                              : OnQuit::quit;
            app.activations = entry.value("activations", std::int64_t{0});
            state.apps.push_back(std::move(app));
        }
    } catch (const std::exception& error) {
        throw SimulatorError(std::string("Die laufenden Programme des simulierten Mac sind ungültig: ") +
                             error.what());
    }
    return state;
}

RunningAppsState RunningAppsState::read(const std::filesystem::path& root) {
    return fromJson(StateFile::read(root, fileName));
}

void RunningAppsState::write(const std::filesystem::path& root) const {
    StateFile::write(root, fileName, toJson());
}

void RunningAppsState::add(const std::filesystem::path& root, App app) {
    auto state = read(root);
    // A pid of zero asks for one: the next is one above the highest recorded pid but at least 900,
    // e.g. 900 for no apps and 906 when 905 is the highest.
    if (app.pid == 0) {
        std::int64_t next = 900;
        for (const auto& other : state.apps) {
            next = std::max(next, other.pid + 1);
        }
        app.pid = next;
    }
    state.apps.push_back(std::move(app));
    state.write(root);
}

Json FinderState::toJson() const {
    Json json;
    json["running"] = running;
    // running is always written; deleteFault only when set.
    if (deleteFault) {
        json["deleteFault"] = {{"code", deleteFault->code}, {"after", deleteFault->after}};
    }
    return json;
}

FinderState FinderState::fromJson(const Json& json) {
    FinderState state;
    if (!json.is_object()) {
        return state;
    }
    // A state without running reads as running, and a non-object state gives FinderState's
    // defaults.
    state.running = json.value("running", true);
    if (json.contains("deleteFault") && json["deleteFault"].is_object()) {
        DeleteFault fault;
        // A missing code or after keeps DeleteFault's own default for that field.
        fault.code = json["deleteFault"].value("code", fault.code);
        fault.after = json["deleteFault"].value("after", fault.after);
        state.deleteFault = fault;
    }
    return state;
}

FinderState FinderState::read(const std::filesystem::path& root) {
    return fromJson(StateFile::read(root, fileName));
}

void FinderState::write(const std::filesystem::path& root) const {
    StateFile::write(root, fileName, toJson());
}

std::vector<nlohmann::json> FinderState::events(const std::filesystem::path& root) {
    std::vector<nlohmann::json> events;
    std::ifstream in(StateFile::path(root, eventsFileName));
    std::string line;
    // A missing file gives no events; blank lines are skipped and every other line becomes one
    // entry, in file order.
    while (std::getline(in, line)) {
        if (!line.empty()) {
            events.push_back(support::parseOutsideJsonOrDiscarded<nlohmann::json>(line));
        }
    }
    return events;
}

Json VolumeTable::toJson() const {
    Json json;
    json["volumes"] = Json::array();
    for (const auto& volume : volumes) {
        Json entry;
        entry["mountPoint"] = volume.mountPoint;
        entry["local"] = volume.local;
        entry["readOnly"] = volume.readOnly;
        json["volumes"].push_back(entry);
    }
    return json;
}

VolumeTable VolumeTable::fromJson(const Json& json) {
    VolumeTable table;
    // Any other shape reads as no volumes.
    if (!json.is_object() || !json.contains("volumes") || !json["volumes"].is_array()) {
        return table;
    }
    for (const auto& entry : json["volumes"]) {
        // Entries that are not objects are skipped silently; a missing mountPoint reads as an
        // empty string, local as true and readOnly as false.
        if (entry.is_object()) {
            table.volumes.push_back({entry.value("mountPoint", std::string()), entry.value("local", true),
                                     entry.value("readOnly", false)});
        }
    }
    return table;
}

VolumeTable VolumeTable::read(const std::filesystem::path& root) {
    return fromJson(StateFile::read(root, fileName));
}

void VolumeTable::write(const std::filesystem::path& root) const {
    StateFile::write(root, fileName, toJson());
}

// Appends without looking for an existing mount point, so the same mount point can be listed
// twice.
void VolumeTable::add(const std::filesystem::path& root, Volume volume) {
    auto table = read(root);
    table.volumes.push_back(std::move(volume));
    table.write(root);
}

}  // namespace velmora::sim
