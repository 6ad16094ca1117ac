#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "Support/RawValueEnum.hpp"

namespace ostrakit {

// The processor architectures an application's main executable is built for.
enum class AppArchitecture { appleSilicon, intel, universal, unknown };

// How many leading bytes of an executable architectureOfExecutable looks at; enough for every fat
// header it accepts (the CPU type of a sixteenth 32-byte entry ends at byte 492).
inline constexpr std::size_t architectureBytesLimit = 1024;

// Reads the Mach-O header (thin little-endian, or fat with 20- or 32-byte entries, at most 16 of them)
// from the leading bytes of an executable. Everything unrecognised or truncated gives unknown; reads no
// file itself.
AppArchitecture architectureOfExecutable(std::string_view leadingBytes);

}  // namespace ostrakit

template <>
struct velmora::support::RawValueTraits<ostrakit::AppArchitecture> {
    static constexpr std::string_view typeName = "AppArchitecture";
    static constexpr std::array cases{
        std::pair{ostrakit::AppArchitecture::appleSilicon, std::string_view{"appleSilicon"}},
        std::pair{ostrakit::AppArchitecture::intel, std::string_view{"intel"}},
        std::pair{ostrakit::AppArchitecture::universal, std::string_view{"universal"}},
        std::pair{ostrakit::AppArchitecture::unknown, std::string_view{"unknown"}},
    };
};
