#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>

#include "Platform/SystemRoot.hpp"

namespace velmora::platform {

// The Mac's group database and directory-services membership calls (getgrnam, mbr_uid_to_uuid,
// mbr_gid_to_uuid, mbr_check_membership), as far as the administrator check needs them.
class DirectoryServices {
  public:
    struct Group {
        std::string name;
        gid_t gid = 0;
    };

    virtual ~DirectoryServices() = default;

    virtual std::optional<Group> groupNamed(const std::string& name) const = 0;
    // nullopt when the call fails (a non-zero status on a Mac).
    virtual std::optional<std::string> userUUID(uid_t uid) const = 0;
    virtual std::optional<std::string> groupUUID(gid_t gid) const = 0;
    // nullopt when the call fails; otherwise whether the user is a member, directly, through its primary
    // group, or through a nested group.
    virtual std::optional<bool> isMember(const std::string& userUUID, const std::string& groupUUID) const = 0;
};

// The simulated Mac's users and groups in <root>/.simulator/directory.json, read afresh for every call.
//
// A uid is a real Linux uid (as SO_PEERCRED reports it) and is looked up among those the directory maps
// to simulated users ("realUids": the uid of a process that acts as the console user). Only with the
// root "/", where simulated and real users are the same, is it also looked up among the users' own
// uids; on a simulated Mac an unmapped uid is nobody, whatever simulated uid it equals. A group's
// "members" names users or other groups (nested membership).
class SimulatedDirectoryServices final : public DirectoryServices {
  public:
    explicit SimulatedDirectoryServices(std::shared_ptr<const SystemRoot> root);

    std::optional<Group> groupNamed(const std::string& name) const override;
    std::optional<std::string> userUUID(uid_t uid) const override;
    std::optional<std::string> groupUUID(gid_t gid) const override;
    std::optional<bool> isMember(const std::string& userUUID, const std::string& groupUUID) const override;

  private:
    std::shared_ptr<const SystemRoot> root_;
};

}  // namespace velmora::platform
