/*
 * Derives the running app's build string from its Info.plist dictionary and binds loading and
 * saving of the last registered build to one key of a settings store. standard() captures the
 * shared store in both closures, so every copy of the record keeps the store alive.
 */
#include "Ostrakit/HelperClient/HelperRegistrationRecord.hpp"

namespace ostrakit {

using velmora::support::PlistValue;

namespace {

// Returns the fallback both when the key is absent and when its value is not a string, so a
// numeric CFBundleVersion still reads as "?".
std::string stringOr(const PlistValue::Dictionary& info, const char* key, const char* fallback) {
    auto found = info.find(key);
    if (found == info.end() || found->second.string() == nullptr) {
        return fallback;
    }
    return *found->second.string();
}

}  // namespace

std::string HelperRegistrationRecord::buildString(const PlistValue::Dictionary& info) {
    return stringOr(info, "CFBundleShortVersionString", "?") + " (" + stringOr(info, "CFBundleVersion", "?") +
           ")";
}

HelperRegistrationRecord HelperRegistrationRecord::standard(
    const PlistValue::Dictionary& mainBundleInfo,
    std::shared_ptr<velmora::platform::SettingsStore> defaults) {
    HelperRegistrationRecord record;
    record.currentBuild = buildString(mainBundleInfo);
    record.load = [defaults]() -> std::optional<std::string> {
        // A stored value that is not a string counts as nothing stored, which makes needsRenewal
        // answer true for an enabled service.
        const auto value = defaults->object(defaultsKey);
        if (!value || value->string() == nullptr) {
            return std::nullopt;
        }
        return *value->string();
    };
    record.save = [defaults](const std::string& build) { defaults->set(PlistValue(build), defaultsKey); };
    return record;
}

}  // namespace ostrakit
