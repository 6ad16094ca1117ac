/*
 * Converts BackgroundTaskState to and from nlohmann::ordered_json, so keys keep the order in which
 * they are written. Both directions walk the same optionalFields table of member pointers, which
 * keeps the optional record keys named and handled the same way. Adding an optional string to
 * Record needs only a new row in that table. Parsing turns any library error into a SimulatorError
 * with a German message.
 */
#include "Simulator/BackgroundTaskState.hpp"

#include "Simulator/StateFile.hpp"

namespace velmora::sim {

namespace {

using Optional = std::optional<std::string> BackgroundTaskState::Record::*;

// A pointer to a member lets one loop read or write each optional string; the key text is the JSON
// key in both directions.
const std::pair<const char*, Optional> optionalFields[] = {
    {"identifier", &BackgroundTaskState::Record::identifier},
    {"developerName", &BackgroundTaskState::Record::developerName},
    {"url", &BackgroundTaskState::Record::url},
    {"executablePath", &BackgroundTaskState::Record::executablePath},
    {"bundleIdentifier", &BackgroundTaskState::Record::bundleIdentifier},
    {"teamIdentifier", &BackgroundTaskState::Record::teamIdentifier},
    {"parentIdentifier", &BackgroundTaskState::Record::parentIdentifier},
};

}  // namespace

nlohmann::ordered_json BackgroundTaskState::toJson() const {
    nlohmann::ordered_json json;
    json["users"] = nlohmann::ordered_json::array();
    for (const User& user : users) {
        nlohmann::ordered_json userJson;
        userJson["uid"] = user.uid;
        userJson["records"] = nlohmann::ordered_json::array();
        for (const Record& record : user.records) {
            nlohmann::ordered_json entry;
            entry["name"] = record.name;
            entry["type"] = record.type;
            entry["disposition"] = record.disposition;
            for (const auto& [key, field] : optionalFields) {
                // An absent optional is left out of the JSON entirely rather than written as null.
                if (record.*field) {
                    entry[key] = *(record.*field);
                }
            }
            userJson["records"].push_back(entry);
        }
        json["users"].push_back(userJson);
    }
    return json;
}

BackgroundTaskState BackgroundTaskState::fromJson(const nlohmann::ordered_json& json) {
    BackgroundTaskState state;
    // A null document yields a state with no users.
    if (json.is_null()) {
        return state;
    }
    try {
        // The keys "users", "uid", "name" and "type" are required, and at() throws when one is
        // missing; "records" and "disposition" default to empty.
        for (const auto& userJson : json.at("users")) {
            User user;
            user.uid = userJson.at("uid").get<std::int64_t>();
            for (const auto& entry : userJson.value("records", nlohmann::ordered_json::array())) {
                Record record;
                record.name = entry.at("name").get<std::string>();
                record.type = entry.at("type").get<std::string>();
                record.disposition = entry.value("disposition", std::vector<std::string>{});
                for (const auto& [key, field] : optionalFields) {
                    if (entry.contains(key)) {
                        // A key that is present must hold a string; a null value makes get throw,
                        // so writers must leave the key out instead.
                        record.*field = entry.at(key).get<std::string>();
                    }
                }
                user.records.push_back(std::move(record));
            }
            state.users.push_back(std::move(user));
        }
    } catch (const std::exception& error) {
        throw SimulatorError(std::string("Hintergrund-Objekte des simulierten Mac sind ungültig: ") +
                             error.what());
    }
    return state;
}

}  // namespace velmora::sim
