#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "Support/RawValueEnum.hpp"

namespace velmora::shared {

// The software-update preference keys whose switching off weakens automatic updates. The raw values are
// the keys of the Mac's software-update preferences; stored as that text.
enum class SoftwareUpdateKey {
    automaticCheckEnabled,
    automaticDownload,
    criticalUpdateInstall,
    configDataInstall,
    automaticallyInstallMacOSUpdates,
};

}  // namespace velmora::shared

template <>
struct velmora::support::RawValueTraits<velmora::shared::SoftwareUpdateKey> {
    using Key = velmora::shared::SoftwareUpdateKey;
    static constexpr std::string_view typeName = "SoftwareUpdateKey";
    static constexpr std::array cases{
        std::pair{Key::automaticCheckEnabled, std::string_view{"AutomaticCheckEnabled"}},
        std::pair{Key::automaticDownload, std::string_view{"AutomaticDownload"}},
        std::pair{Key::criticalUpdateInstall, std::string_view{"CriticalUpdateInstall"}},
        std::pair{Key::configDataInstall, std::string_view{"ConfigDataInstall"}},
        std::pair{Key::automaticallyInstallMacOSUpdates,
                  std::string_view{"AutomaticallyInstallMacOSUpdates"}},
    };
};

namespace velmora::shared {

// All five keys in declared order: what switching automatic updates on writes, and what is read back.
inline constexpr std::array<SoftwareUpdateKey, 5> automaticUpdateKeys =
    support::allCases<SoftwareUpdateKey>();

}  // namespace velmora::shared
