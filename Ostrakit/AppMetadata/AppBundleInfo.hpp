#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Ostrakit/AppMetadata/AppNameReading.hpp"
#include "Support/PlistValue.hpp"

namespace velmora::platform {
class SystemRoot;
}

namespace ostrakit {

// The facts the application reads from a bundle's Info.plist: identifier, display name, versions, the
// main executable and, for a wrapped iOS application, its inner bundle. A string field is present only
// for a non-empty string under its key.
struct AppBundleInfo {
    std::optional<std::string> bundleID;
    // Never empty.
    std::string name;
    std::optional<std::string> shortVersion;
    std::optional<std::string> buildVersion;
    std::optional<std::string> executablePath;
    std::optional<std::string> wrappedBundlePath;

    // Absent when the bundle has no usable Info.plist (missing, no regular file, unparsable, not a
    // non-empty dictionary). Reads at most 1 MiB of it; never blocks on a FIFO. Nothing is logged.
    static std::optional<AppBundleInfo> read(const velmora::platform::SystemRoot& root,
                                             std::string_view bundlePath, const AppNameReading& names);
    // The same for a bundle whose Contents folder was just found to be a folder (no wrapped application
    // has one), which spares the question.
    static std::optional<AppBundleInfo> readWithContentsFolder(const velmora::platform::SystemRoot& root,
                                                               std::string_view bundlePath,
                                                               const AppNameReading& names);
    // The facts of a bundle with a Contents folder whose Info.plist dictionary `info` (not empty) was read
    // already; reads only the localised names.
    static AppBundleInfo ofContentsFolderInfo(std::string_view bundlePath,
                                              const velmora::support::PlistValue::Dictionary& info,
                                              const AppNameReading& names);

    friend bool operator==(const AppBundleInfo&, const AppBundleInfo&) = default;
};

}  // namespace ostrakit
