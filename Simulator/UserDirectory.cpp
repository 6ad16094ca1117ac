/*
 * Builds, queries and converts the simulated Mac's user directory. standard creates root, one
 * console user, and the wheel, staff and admin groups. user and group find entries by exact name.
 * toJson and fromJson map the structure to and from its JSON form. fromJson requires consoleUser,
 * users and groups, fills defaults for optional fields, and wraps any failure in one
 * SimulatorError.
 */
#include "Simulator/UserDirectory.hpp"

#include "Simulator/StateFile.hpp"

namespace velmora::sim {

UserDirectory UserDirectory::standard(const std::string& consoleName, std::uint32_t consoleUid, bool admin,
                                      const std::string& realName) {
    UserDirectory directory;
    directory.consoleUser = consoleName;
    // root has uid and gid 0. The console user gets gid 20, the staff group's gid, and home
    // "/Users/<name>".
    directory.users.push_back(User{"root", 0, 0, "/var/root", "System Administrator"});
    directory.users.push_back(User{consoleName, consoleUid, 20, "/Users/" + consoleName, realName});
    directory.groups.push_back(Group{"wheel", 0, {"root"}});
    directory.groups.push_back(Group{"staff", 20, {"root", consoleName}});
    // admin (gid 80) always holds root; the console user joins only when `admin` is true.
    Group adminGroup{"admin", 80, {"root"}};
    if (admin) {
        adminGroup.members.push_back(consoleName);
    }
    directory.groups.push_back(adminGroup);
    return directory;
}

// Returns the first match by linear search; the pointer goes stale once `users` grows.
const UserDirectory::User* UserDirectory::user(const std::string& name) const {
    for (const User& user : users) {
        if (user.name == name) {
            return &user;
        }
    }
    return nullptr;
}

// Non-const, so callers can edit members in place; the pointer goes stale once `groups` grows.
UserDirectory::Group* UserDirectory::group(const std::string& name) {
    for (Group& group : groups) {
        if (group.name == name) {
            return &group;
        }
    }
    return nullptr;
}

nlohmann::ordered_json UserDirectory::toJson() const {
    nlohmann::ordered_json json;
    json["consoleUser"] = consoleUser;
    json["users"] = nlohmann::ordered_json::array();
    for (const User& user : users) {
        json["users"].push_back({{"name", user.name},
                                 {"uid", user.uid},
                                 {"gid", user.gid},
                                 {"home", user.home},
                                 {"realName", user.realName}});
    }
    json["groups"] = nlohmann::ordered_json::array();
    for (const Group& group : groups) {
        json["groups"].push_back({{"name", group.name}, {"gid", group.gid}, {"members", group.members}});
    }
    // JSON object keys must be strings, so uid 1000 is written as "1000"; std::map gives ascending
    // uid order.
    json["realUids"] = nlohmann::ordered_json::object();
    for (const auto& [uid, name] : realUids) {
        json["realUids"][std::to_string(uid)] = name;
    }
    return json;
}

UserDirectory UserDirectory::fromJson(const nlohmann::ordered_json& json) {
    try {
        UserDirectory directory;
        directory.consoleUser = json.at("consoleUser").get<std::string>();
        // "name", "uid" and "home" are required; gid defaults to 20 and realName to empty, as in
        // User's defaults.
        for (const auto& user : json.at("users")) {
            directory.users.push_back(
                User{user.at("name").get<std::string>(), user.at("uid").get<std::uint32_t>(),
                     user.value("gid", std::uint32_t{20}), user.at("home").get<std::string>(),
                     user.value("realName", std::string())});
        }
        for (const auto& group : json.at("groups")) {
            directory.groups.push_back(Group{group.at("name").get<std::string>(),
                                             group.at("gid").get<std::uint32_t>(),
                                             group.value("members", std::vector<std::string>())});
        }
        // realUids is optional; a value that is not an object is ignored rather than rejected.
        if (json.contains("realUids") && json["realUids"].is_object()) {
            for (const auto& [uid, name] : json["realUids"].items()) {
                // stoul throws on a key that is not a number, which surfaces as the SimulatorError
                // below.
                directory.realUids[static_cast<std::uint32_t>(std::stoul(uid))] = name.get<std::string>();
            }
        }
        return directory;
    } catch (const std::exception& error) {
        // The message is German, with the underlying exception's text appended.
        throw SimulatorError(std::string("Benutzerverzeichnis des simulierten Mac ist ungültig: ") +
                             error.what());
    }
}

}  // namespace velmora::sim
