/*
 * Decides admin membership by looking up the group, then the user's UUID, then the group's UUID,
 * and returns false at the first of these the directory cannot supply.
 */
#include "Shared/AdminMembership.hpp"

namespace velmora::shared {

bool AdminMembership::isMember(const platform::DirectoryServices& directory, uid_t uid) {
    const auto group = directory.groupNamed(groupName);
    if (!group) {
        return false;
    }
    const auto userUUID = directory.userUUID(uid);
    if (!userUUID) {
        return false;
    }
    const auto groupUUID = directory.groupUUID(group->gid);
    if (!groupUUID) {
        return false;
    }
    // A query that gives no answer counts as not a member.
    return directory.isMember(*userUUID, *groupUUID).value_or(false);
}

}  // namespace velmora::shared
