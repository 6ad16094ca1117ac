/*
 * Writes and reads back minimal Mach-O headers. build emits one thin header per architecture
 * through thinImage and, for several architectures, puts a big-endian fat table in front whose
 * entries point at zero-padded slices. architecturesOf checks the magic and maps CPU types back
 * through the same helpers, so a list that build wrote reads back in the same order.
 */
#include "Simulator/MachOImage.hpp"

namespace velmora::sim {

namespace {

// Appends the lowest byte first: 0xfeedfacf becomes cf fa ed fe.
void appendLittle32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out += static_cast<char>((value >> shift) & 0xff);
    }
}

// Appends the highest byte first: 0xcafebabe becomes ca fe ba be.
void appendBig32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += static_cast<char>((value >> shift) & 0xff);
    }
}

// Walking from the fourth byte down leaves bytes[offset] in the lowest bits; callers must leave
// four bytes after offset.
std::uint32_t readLittle32(std::string_view bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[offset + static_cast<std::size_t>(i)]);
    }
    return value;
}

std::uint32_t readBig32(std::string_view bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
    }
    return value;
}

std::uint32_t cpuType(Architecture architecture) {
    // Every value other than x86_64 maps to the arm64 CPU type.
    return architecture == Architecture::x86_64 ? MachOImage::cpuTypeX86_64 : MachOImage::cpuTypeArm64;
}

std::uint32_t cpuSubtype(Architecture architecture) {
    // CPU_SUBTYPE_X86_64_ALL is 3, CPU_SUBTYPE_ARM64_ALL is 0.
    return architecture == Architecture::x86_64 ? 3 : 0;
}

// An unknown CPU type gives nullopt, which makes architecturesOf reject the image.
std::optional<Architecture> architectureOfCpuType(std::uint32_t type) {
    if (type == MachOImage::cpuTypeX86_64) {
        return Architecture::x86_64;
    }
    if (type == MachOImage::cpuTypeArm64) {
        return Architecture::arm64;
    }
    return std::nullopt;
}

// mach_header_64 of an executable with no load commands, padded to a small fixed size.
std::string thinImage(Architecture architecture) {
    std::string out;
    appendLittle32(out, MachOImage::thinMagic);
    appendLittle32(out, cpuType(architecture));
    appendLittle32(out, cpuSubtype(architecture));
    appendLittle32(out, 2);           // MH_EXECUTE
    appendLittle32(out, 0);           // ncmds
    appendLittle32(out, 0);           // sizeofcmds
    appendLittle32(out, 0x00200085);  // MH_NOUNDEFS | MH_DYLDLINK | MH_TWOLEVEL | MH_PIE
    appendLittle32(out, 0);           // reserved
    // The eight fields take 32 bytes; zeros fill the rest up to 256, so every slice is 256 bytes
    // long.
    out.resize(256, '\0');
    return out;
}

}  // namespace

std::string_view architectureName(Architecture architecture) {
    return architecture == Architecture::x86_64 ? "x86_64" : "arm64";
}

std::string MachOImage::build(const std::vector<Architecture>& architectures) {
    if (architectures.empty()) {
        return {};
    }
    if (architectures.size() == 1) {
        return thinImage(architectures.front());
    }
    // 2^14 is 16384: the fat table fills the first 16384 bytes and slice n starts at (n + 1) *
    // 16384.
    constexpr std::uint32_t alignment = 1u << sliceAlignmentPower;
    std::string header;
    appendBig32(header, fatMagic);
    appendBig32(header, static_cast<std::uint32_t>(architectures.size()));
    std::string slices;
    std::uint32_t offset = alignment;
    for (Architecture architecture : architectures) {
        const std::string slice = thinImage(architecture);
        appendBig32(header, cpuType(architecture));
        appendBig32(header, cpuSubtype(architecture));
        appendBig32(header, offset);
        appendBig32(header, static_cast<std::uint32_t>(slice.size()));
        appendBig32(header, sliceAlignmentPower);
        // Padding the slice buffer to offset - alignment puts each slice at its recorded offset
        // once the header block is prepended: with two slices, the second starts at 16384 in this
        // buffer and lands at 32768. A 256-byte slice always fits its slot.
        slices.resize(offset - alignment, '\0');
        slices += slice;
        offset += alignment;
    }
    // The table takes 8 bytes plus 20 per entry, which stays inside the 16384-byte block for up to
    // 818 entries.
    header.resize(alignment, '\0');
    return header + slices;
}

std::optional<std::vector<Architecture>> MachOImage::architecturesOf(std::string_view bytes) {
    // Eight bytes are the least that hold the magic and the field after it.
    if (bytes.size() < 8) {
        return std::nullopt;
    }
    // The thin magic is compared in little-endian order before the big-endian fat magic is tried.
    if (readLittle32(bytes, 0) == thinMagic) {
        if (auto architecture = architectureOfCpuType(readLittle32(bytes, 4))) {
            return std::vector<Architecture>{*architecture};
        }
        return std::nullopt;
    }
    if (readBig32(bytes, 0) != fatMagic) {
        return std::nullopt;
    }
    const std::uint32_t count = readBig32(bytes, 4);
    // Each fat_arch entry is five 32-bit fields, 20 bytes; widening to size_t keeps 8 + 20 * count
    // from wrapping. Only the table is read, not the slices it points to.
    if (count == 0 || bytes.size() < 8 + std::size_t{count} * 20) {
        return std::nullopt;
    }
    std::vector<Architecture> result;
    for (std::uint32_t i = 0; i < count; ++i) {
        // The CPU type is the first field of entry i; one unknown type rejects the whole image
        // instead of skipping that slice.
        auto architecture = architectureOfCpuType(readBig32(bytes, 8 + std::size_t{i} * 20));
        if (!architecture) {
            return std::nullopt;
        }
        result.push_back(*architecture);
    }
    return result;
}

}  // namespace velmora::sim
