/*
 * Answers directory questions for a simulated Mac from <root>/.simulator/directory.json: group
 * look-ups, user and group UUIDs, and membership. Every call rereads and parses the file through
 * readDirectory, so edits count at once, and a missing or malformed file makes the call return
 * nullopt. A UUID is the account name with a "user:" or "group:" prefix. isMember strips that
 * prefix off again and resolves membership through the user's primary gid and through nested
 * groups.
 */
#include "Platform/DirectoryServices.hpp"

#include <map>
#include <set>
#include <vector>

#include "Support/FileIO.hpp"
#include "Support/JsonCoding.hpp"
#include "Support/JsonGate.hpp"

namespace velmora::platform {

namespace {

// A directory file larger than this, 16 MiB, is not parsed.
constexpr std::size_t maxDirectoryBytes = 16 * 1024 * 1024;
constexpr std::string_view userPrefix = "user:";
constexpr std::string_view groupPrefix = "group:";

struct UserEntry {
    std::string name;
    std::uint32_t uid;
    std::uint32_t gid;
};

struct GroupEntry {
    std::string name;
    std::uint32_t gid;
    std::vector<std::string> members;
};

struct Directory {
    std::vector<UserEntry> users;
    std::vector<GroupEntry> groups;
    std::map<std::uint32_t, std::string> realUids;

    // This is a linear search that returns the first entry with the name, so a later duplicate is
    // never found.
    const UserEntry* user(std::string_view name) const {
        for (const auto& user : users) {
            if (user.name == name) {
                return &user;
            }
        }
        return nullptr;
    }
    const GroupEntry* group(std::string_view name) const {
        for (const auto& group : groups) {
            if (group.name == name) {
                return &group;
            }
        }
        return nullptr;
    }
};

// nullopt for a missing or malformed file: then every directory call fails, and every membership
// question is answered no by its caller.
std::optional<Directory> readDirectory(const std::filesystem::path& rootFolder) {
    try {
        const support::Json json = support::parseOutsideJson(
            support::readFile(rootFolder / ".simulator" / "directory.json", maxDirectoryBytes));
        Directory directory;
        // A missing "users" or "groups" key makes at() throw, and the whole file then counts as
        // unreadable. A user without "gid" gets 20.
        for (const auto& user : json.at("users")) {
            directory.users.push_back({user.at("name").get<std::string>(),
                                       user.at("uid").get<std::uint32_t>(),
                                       user.value("gid", std::uint32_t{20})});
        }
        for (const auto& group : json.at("groups")) {
            directory.groups.push_back({group.at("name").get<std::string>(),
                                        group.at("gid").get<std::uint32_t>(),
                                        group.value("members", std::vector<std::string>())});
        }
        // The keys must be whole decimal numbers within 32 bits. "501" is accepted, but "501x"
        // (used < size) or "4294967296" rejects the whole file. A key like "abc" makes stoul
        // throw, and the catch below handles it.
        if (auto realUids = json.find("realUids"); realUids != json.end() && realUids->is_object()) {
            for (const auto& [uid, name] : realUids->items()) {
                std::size_t used = 0;
                const unsigned long value = std::stoul(uid, &used);
                if (used != uid.size() || value > 0xffffffffUL) {
                    return std::nullopt;
                }
                directory.realUids[static_cast<std::uint32_t>(value)] = name.get<std::string>();
            }
        }
        return directory;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// visited stops cycles. A group entered a second time answers false, so a group A that contains B,
// where B contains A, still terminates.
bool isMemberOf(const Directory& directory, const UserEntry& user, const GroupEntry& group,
                std::set<std::string>& visited) {
    if (!visited.insert(group.name).second) {
        return false;
    }
    // A user's primary gid equal to the group's gid counts as membership without looking at the
    // member list.
    if (user.gid == group.gid) {
        return true;
    }
    for (const auto& member : group.members) {
        if (member == user.name) {
            return true;
        }
        // A member name that is a user name is not also looked up as a group. If a user and a
        // group share a name, the entry counts only as that user.
        if (directory.user(member) == nullptr) {
            if (const GroupEntry* nested = directory.group(member);
                nested != nullptr && isMemberOf(directory, user, *nested, visited)) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

SimulatedDirectoryServices::SimulatedDirectoryServices(std::shared_ptr<const SystemRoot> root)
    : root_(std::move(root)) {}

std::optional<DirectoryServices::Group> SimulatedDirectoryServices::groupNamed(
    const std::string& name) const {
    auto directory = readDirectory(root_->hostRoot());
    if (!directory) {
        return std::nullopt;
    }
    if (const GroupEntry* group = directory->group(name)) {
        return Group{group->name, group->gid};
    }
    return std::nullopt;
}

std::optional<std::string> SimulatedDirectoryServices::userUUID(uid_t uid) const {
    auto directory = readDirectory(root_->hostRoot());
    if (!directory) {
        return std::nullopt;
    }
    // An entry in realUids takes precedence. If it maps to a name that is not in users, the answer
    // is nullopt, and the uid search below is not tried.
    if (auto real = directory->realUids.find(uid); real != directory->realUids.end()) {
        if (directory->user(real->second) == nullptr) {
            return std::nullopt;
        }
        return std::string(userPrefix) + real->second;
    }
    // On a simulated Mac the simulated uids are numbers in a file, not accounts of this host: a real
    // process whose uid happens to equal one (a stranger running as 501) is not that user. Only on the
    // host's own root are the two the same.
    if (root_->hostRoot() != "/") {
        return std::nullopt;
    }
    // The first user with this uid wins when several share it.
    for (const auto& user : directory->users) {
        if (user.uid == uid) {
            return std::string(userPrefix) + user.name;
        }
    }
    return std::nullopt;
}

std::optional<std::string> SimulatedDirectoryServices::groupUUID(gid_t gid) const {
    auto directory = readDirectory(root_->hostRoot());
    if (!directory) {
        return std::nullopt;
    }
    for (const auto& group : directory->groups) {
        if (group.gid == gid) {
            return std::string(groupPrefix) + group.name;
        }
    }
    return std::nullopt;
}

std::optional<bool> SimulatedDirectoryServices::isMember(const std::string& userUUID,
                                                         const std::string& groupUUID) const {
    // The prefixes are checked before the file is read, so a foreign UUID costs no parse.
    if (!userUUID.starts_with(userPrefix) || !groupUUID.starts_with(groupPrefix)) {
        return std::nullopt;
    }
    auto directory = readDirectory(root_->hostRoot());
    if (!directory) {
        return std::nullopt;
    }
    const UserEntry* user = directory->user(std::string_view(userUUID).substr(userPrefix.size()));
    const GroupEntry* group = directory->group(std::string_view(groupUUID).substr(groupPrefix.size()));
    if (user == nullptr || group == nullptr) {
        // An unknown user or group gives nullopt, meaning unanswerable, which is kept distinct
        // from false for an account that exists but is not a member.
        return std::nullopt;
    }
    std::set<std::string> visited;
    return isMemberOf(*directory, *user, *group, visited);
}

}  // namespace velmora::platform
