#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmora::sim {

// Users and groups of the simulated Mac, kept in .simulator/directory.json.
struct UserDirectory {
    static constexpr const char* fileName = "directory.json";

    struct User {
        std::string name;
        std::uint32_t uid = 0;
        std::uint32_t gid = 20;
        std::string home;
        std::string realName;
        friend bool operator==(const User&, const User&) = default;
    };
    struct Group {
        std::string name;
        std::uint32_t gid = 0;
        std::vector<std::string> members;
        friend bool operator==(const Group&, const Group&) = default;
    };

    std::string consoleUser;
    std::vector<User> users;
    std::vector<Group> groups;
    // Real Linux uids (as SO_PEERCRED reports them) mapped to simulated user names.
    std::map<std::uint32_t, std::string> realUids;

    // root, the console user, and the groups wheel, staff and admin (the console user in admin only
    // when it is an administrator).
    static UserDirectory standard(const std::string& consoleName, std::uint32_t consoleUid, bool admin,
                                  const std::string& realName);

    const User* user(const std::string& name) const;
    Group* group(const std::string& name);

    nlohmann::ordered_json toJson() const;
    // Throws SimulatorError on a shape it cannot take.
    static UserDirectory fromJson(const nlohmann::ordered_json& json);

    friend bool operator==(const UserDirectory&, const UserDirectory&) = default;
};

}  // namespace velmora::sim
