#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/SettingsStore.hpp"
#include "Support/PlistValue.hpp"

namespace ostrakit {

// Remembers for which build of the app the helper was registered, so that an update can be noticed.
struct HelperRegistrationRecord {
    static constexpr std::string_view defaultsKey = "helperRegisteredBuild";

    // The running app's build, as buildString gives it.
    std::string currentBuild;
    // The stored build; nullopt when none is stored.
    std::function<std::optional<std::string>()> load;
    std::function<void(const std::string&)> save;

    // The record of the running app: its build from its Info.plist dictionary, the stored build under
    // "helperRegisteredBuild" in the app's user defaults.
    static HelperRegistrationRecord standard(const velmora::support::PlistValue::Dictionary& mainBundleInfo,
                                             std::shared_ptr<velmora::platform::SettingsStore> defaults);

    // "<CFBundleShortVersionString> (<CFBundleVersion>)", a missing value or one that is no string as "?":
    // "1.2 (34)", "1.2 (?)".
    static std::string buildString(const velmora::support::PlistValue::Dictionary& info);
};

}  // namespace ostrakit
