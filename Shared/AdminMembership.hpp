#pragma once

#include <sys/types.h>

#include "Platform/DirectoryServices.hpp"

namespace velmora::shared {

// Whether a user belongs to the group "admin". The helper admits only administrators; the app asks it
// of its own user to tell whether the helper can serve it at all.
struct AdminMembership {
    static constexpr const char* groupName = "admin";

    // Every failure of the directory (no such group, a user or group without a UUID, a failed query) is
    // a no: membership that cannot be shown is not granted.
    static bool isMember(const platform::DirectoryServices& directory, uid_t uid);
};

}  // namespace velmora::shared
