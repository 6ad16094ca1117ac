/*
 * Builds the code-requirement texts the two programs place on each other from one template of
 * Apple anchor, bundle identifier and team OU. The client requirement adds Developer ID and the
 * absence of get-task-allow.
 */
#include "Shared/VelmoraIdentity.hpp"

namespace velmora::shared {

// Taken from the VELMORA_TEAM_IDENTIFIER macro, so this line does not compile unless the build
// defines it.
const std::string_view VelmoraIdentity::teamIdentifier = VELMORA_TEAM_IDENTIFIER;

std::string VelmoraIdentity::codeRequirement(std::string_view identifier, std::string_view teamIdentifier) {
    std::string text = "anchor apple generic and identifier \"";
    text += identifier;
    text += "\" and certificate leaf[subject.OU] = \"";
    text += teamIdentifier;
    text += '"';
    return text;
}

std::string VelmoraIdentity::appCodeRequirement() {
    return codeRequirement(appBundleIdentifier, teamIdentifier);
}

std::string VelmoraIdentity::helperCodeRequirement() {
    return codeRequirement(helperBundleIdentifier, teamIdentifier);
}

std::string VelmoraIdentity::clientCodeRequirement() {
    std::string text = appCodeRequirement();
    text += " and ";
    text += developerIDRequirement;
    text += " and !(entitlement[\"com.apple.security.get-task-allow\"] exists)";
    return text;
}

}  // namespace velmora::shared
