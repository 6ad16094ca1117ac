#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::sim {

enum class Architecture { x86_64, arm64 };

std::string_view architectureName(Architecture architecture);

// The first bytes of a Mach-O executable, enough for anything that tells architectures apart by the
// header: a thin 64-bit image (magic 0xfeedfacf in the file's little-endian order, then the CPU type)
// or a universal binary (0xcafebabe, big-endian, with one fat_arch entry per slice and each slice's
// own thin header at its aligned offset). The images are not loadable; nothing here runs them.
struct MachOImage {
    static constexpr std::uint32_t thinMagic = 0xfeedfacf;
    static constexpr std::uint32_t fatMagic = 0xcafebabe;
    static constexpr std::uint32_t cpuTypeX86_64 = 0x01000007;
    static constexpr std::uint32_t cpuTypeArm64 = 0x0100000c;
    // Slices of a universal binary start on 2^14-byte boundaries, as the linker aligns arm64 slices.
    static constexpr std::uint32_t sliceAlignmentPower = 14;

    // One architecture gives a thin image, several a universal one (in the given order).
    // An empty list gives an empty string.
    static std::string build(const std::vector<Architecture>& architectures);

    // Reads back the architectures of an image that build() wrote (or a real header); none for
    // anything else.
    static std::optional<std::vector<Architecture>> architecturesOf(std::string_view bytes);
};

}  // namespace velmora::sim
