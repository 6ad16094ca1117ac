#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "Support/RawValueEnum.hpp"

namespace velmora::platform {
class SystemRoot;
}

namespace ostrakit {

// Whether a file-system item that a record points to still exists.
enum class Presence {
    present,
    missing,
    // Known only by a bundle identifier that neither the application registry nor Spotlight can place.
    // Only the application resolver sets it; the path check never does.
    probablyMissing,
    unknown,
};

// One status query of a Mac path inside the system root, following symbolic links: success is present,
// ENOENT and ENOTDIR are missing (an empty path too), any other failure (EACCES, ELOOP, ...) unknown.
// A relative path or one with a NUL byte names nothing we could check and is unknown; C would check a
// shorter path. Blocking, no time limit.
Presence checkPresence(const velmora::platform::SystemRoot& root, std::string_view path);

}  // namespace ostrakit

template <>
struct velmora::support::RawValueTraits<ostrakit::Presence> {
    static constexpr std::string_view typeName = "Presence";
    static constexpr std::array cases{
        std::pair{ostrakit::Presence::present, std::string_view{"present"}},
        std::pair{ostrakit::Presence::missing, std::string_view{"missing"}},
        std::pair{ostrakit::Presence::probablyMissing, std::string_view{"probablyMissing"}},
        std::pair{ostrakit::Presence::unknown, std::string_view{"unknown"}},
    };
};
