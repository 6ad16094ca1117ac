/*
 * Reads the leading bytes of an executable and tells which CPU architectures it contains. A fat
 * header lists several CPU types, read big-endian, while a thin little-endian Mach-O header gives
 * one at offset 4. Both paths end in classify. A header that is too short, unrecognised or has an
 * entry count out of range gives unknown.
 */
#include "Ostrakit/Records/AppArchitecture.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace ostrakit {

namespace {

constexpr std::uint32_t cpuTypeArm64 = 0x0100000C;
constexpr std::uint32_t cpuTypeX86_64 = 0x01000007;
constexpr std::uint32_t cpuTypeI386 = 7;
constexpr std::uint32_t maxFatEntries = 16;

std::uint32_t readBigEndian(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value = (value << 8) | static_cast<std::uint8_t>(bytes[at + i]);
    }
    return value;
}

std::uint32_t readLittleEndian(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 4; i > 0; --i) {
        value = (value << 8) | static_cast<std::uint8_t>(bytes[at + i - 1]);
    }
    return value;
}

// Any x86 type together with arm64 gives universal, and without arm64 gives intel. arm64 alone
// gives appleSilicon, and other types alone give unknown.
AppArchitecture classify(const std::vector<std::uint32_t>& cpuTypes) {
    const auto contains = [&](std::uint32_t type) {
        return std::find(cpuTypes.begin(), cpuTypes.end(), type) != cpuTypes.end();
    };
    const bool arm = contains(cpuTypeArm64);
    if (contains(cpuTypeX86_64) || contains(cpuTypeI386)) {
        return arm ? AppArchitecture::universal : AppArchitecture::intel;
    }
    return arm ? AppArchitecture::appleSilicon : AppArchitecture::unknown;
}

}  // namespace

AppArchitecture architectureOfExecutable(std::string_view leadingBytes) {
    const std::string_view bytes =
        leadingBytes.substr(0, std::min(leadingBytes.size(), architectureBytesLimit));
    if (bytes.size() < 4) {
        return AppArchitecture::unknown;
    }
    const std::uint32_t magic = readBigEndian(bytes, 0);
    std::size_t entryLength = 0;
    // Entry sizes 20 and 32 match the 32-bit and 64-bit fat entry layouts, and the CPU type is
    // each entry's first field.
    if (magic == 0xCAFEBABE) {
        entryLength = 20;
    } else if (magic == 0xCAFEBABF) {
        entryLength = 32;
    } else {
        const auto first = static_cast<std::uint8_t>(bytes[0]);
        const bool littleEndianMachO =
            (first == 0xCE || first == 0xCF) && bytes.substr(1, 3) == "\xFA\xED\xFE";
        if (!littleEndianMachO || bytes.size() < 8) {
            return AppArchitecture::unknown;
        }
        return classify({readLittleEndian(bytes, 4)});
    }
    if (bytes.size() < 8) {
        return AppArchitecture::unknown;
    }
    const std::uint32_t count = readBigEndian(bytes, 4);
    if (count == 0 || count > maxFatEntries) {
        return AppArchitecture::unknown;
    }
    std::vector<std::uint32_t> cpuTypes;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Entries start after the 8-byte header. With count 2 and 20-byte entries the offsets are
        // 8 and 28, so 32 bytes are needed; fewer bytes give unknown.
        const std::size_t offset = 8 + i * entryLength;
        if (offset + 4 > bytes.size()) {
            return AppArchitecture::unknown;
        }
        cpuTypes.push_back(readBigEndian(bytes, offset));
    }
    return classify(cpuTypes);
}

}  // namespace ostrakit
