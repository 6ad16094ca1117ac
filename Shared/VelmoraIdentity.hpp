#pragma once

#include <string>
#include <string_view>

namespace velmora::shared {

// Names both programs agree on: bundle identifiers, the log subsystem, the helper's service, and the
// code requirements each program places on the other.
struct VelmoraIdentity {
    static constexpr std::string_view appBundleIdentifier = "de.quenlid.Velmora";
    // Both programs log under the app's bundle identifier.
    static constexpr std::string_view subsystem = appBundleIdentifier;
    static constexpr std::string_view helperBundleIdentifier = "de.quenlid.Velmora.Helper";
    static constexpr std::string_view helperMachServiceName = "de.quenlid.Velmora.Helper";
    static constexpr std::string_view helperPlistName = "de.quenlid.Velmora.Helper.plist";

    // The signing team, a build setting (VELMORA_TEAM_IDENTIFIER).
    static const std::string_view teamIdentifier;

    // A Developer ID intermediate and a Developer ID Application leaf certificate.
    static constexpr std::string_view developerIDRequirement =
        "certificate 1[field.1.2.840.113635.100.6.2.6] exists and "
        "certificate leaf[field.1.2.840.113635.100.6.1.13] exists";

    // Requirement texts, not compiled requirements. Nothing is escaped: the inputs are our constants.
    static std::string codeRequirement(std::string_view identifier, std::string_view teamIdentifier);
    static std::string appCodeRequirement();
    // What the app demands of the helper it talks to.
    static std::string helperCodeRequirement();
    // What the helper demands of every connecting client: the app, Developer-ID signed by our team, and
    // without the debugging entitlement.
    static std::string clientCodeRequirement();
};

}  // namespace velmora::shared
