#pragma once

#include <string_view>

namespace velmora::shared {

// Names both programs agree on: bundle identifiers, the log subsystem, the helper's service.
struct VelmoraIdentity {
    static constexpr std::string_view appBundleIdentifier = "de.quenlid.Velmora";
    // Both programs log under the app's bundle identifier.
    static constexpr std::string_view subsystem = appBundleIdentifier;
    static constexpr std::string_view helperBundleIdentifier = "de.quenlid.Velmora.Helper";
    static constexpr std::string_view helperMachServiceName = "de.quenlid.Velmora.Helper";
    static constexpr std::string_view helperPlistName = "de.quenlid.Velmora.Helper.plist";
};

}  // namespace velmora::shared
