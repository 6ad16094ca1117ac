#pragma once

#include <string_view>

namespace velmora::shared {

// Mac paths of the security tools and of the preference files and bundles they keep their state in.
struct SecurityTools {
    static constexpr std::string_view fdesetup = "/usr/bin/fdesetup";
    static constexpr std::string_view csrutil = "/usr/bin/csrutil";
    static constexpr std::string_view spctl = "/usr/sbin/spctl";
    static constexpr std::string_view socketfilterfw = "/usr/libexec/ApplicationFirewall/socketfilterfw";
    static constexpr std::string_view xprotect = "/usr/bin/xprotect";
    static constexpr std::string_view profiles = "/usr/bin/profiles";
    static constexpr std::string_view softwareupdate = "/usr/sbin/softwareupdate";
    static constexpr std::string_view defaults = "/usr/bin/defaults";
    // A defaults domain given as a path: the plist's path without ".plist".
    static constexpr std::string_view softwareUpdateDomain = "/Library/Preferences/com.apple.SoftwareUpdate";
    static constexpr std::string_view softwareUpdatePlist =
        "/Library/Preferences/com.apple.SoftwareUpdate.plist";
    static constexpr std::string_view networkExtensionPlist =
        "/Library/Preferences/com.apple.networkextension.plist";
    static constexpr std::string_view xprotectDataBundle = "/var/protected/xprotect/XProtect.bundle";
    static constexpr std::string_view xprotectSystemBundle =
        "/Library/Apple/System/Library/CoreServices/XProtect.bundle";
};

}  // namespace velmora::shared
