/*
 * Checks that MachOImage::build lays out a thin 64-bit Mach-O header for one architecture and a
 * big-endian universal header with aligned slices for several, and that
 * MachOImage::architecturesOf reads the architectures back in order and returns nullopt for
 * anything else. little32 and big32 read raw header words, so the byte layout is checked apart
 * from the parser. The last test checks that MacBuilder::addApp writes either a built image or the
 * given script into the bundle.
 */
#include "Simulator/MachOImage.hpp"

#include <gtest/gtest.h>

#include "Simulator/MacBuilder.hpp"
#include "Simulator/StateFile.hpp"
#include "TemporaryFolder.hpp"

namespace velmora::sim {
namespace {

// Builds the word from byte offset+3 down to offset, so the first byte is least significant: bytes
// cf fa ed fe give 0xfeedfacf. The caller must keep offset+4 within bytes.
std::uint32_t little32(const std::string& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[offset + static_cast<std::size_t>(i)]);
    }
    return value;
}

// The first byte is most significant: bytes ca fe ba be give 0xcafebabe.
std::uint32_t big32(const std::string& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
    }
    return value;
}

TEST(MachOImageTests, ThinImagesStartWithTheMagicAndCpuTypeInLittleEndian) {
    struct Case {
        Architecture architecture;
        std::uint32_t cpuType;
    };
    for (const Case& c : {Case{Architecture::x86_64, 0x01000007}, Case{Architecture::arm64, 0x0100000c}}) {
        const std::string image = MachOImage::build({c.architecture});
        SCOPED_TRACE(std::string(architectureName(c.architecture)));
        // 32 bytes is the size of a 64-bit Mach-O header.
        ASSERT_GE(image.size(), 32u);
        // On disk: cf fa ed fe.
        EXPECT_EQ(static_cast<unsigned char>(image[0]), 0xcf);
        EXPECT_EQ(static_cast<unsigned char>(image[3]), 0xfe);
        EXPECT_EQ(little32(image, 0), 0xfeedfacfu);
        // The CPU type sits at offset 4 and the file type at offset 12.
        EXPECT_EQ(little32(image, 4), c.cpuType);
        EXPECT_EQ(little32(image, 12), 2u);  // MH_EXECUTE
        EXPECT_EQ(MachOImage::architecturesOf(image), std::vector<Architecture>{c.architecture});
    }
}

TEST(MachOImageTests, UniversalImageListsEverySliceInBigEndianWithAThinHeaderAtItsOffset) {
    const std::vector<Architecture> architectures = {Architecture::x86_64, Architecture::arm64};
    const std::string image = MachOImage::build(architectures);
    EXPECT_EQ(big32(image, 0), 0xcafebabeu);
    ASSERT_EQ(big32(image, 4), 2u);
    const std::uint32_t expectedTypes[] = {0x01000007, 0x0100000c};
    for (std::size_t i = 0; i < 2; ++i) {
        // Each slice entry is 20 bytes after the 8-byte header: CPU type, subtype, offset, size
        // and alignment as a power of two.
        const std::size_t entry = 8 + i * 20;
        EXPECT_EQ(big32(image, entry), expectedTypes[i]);
        const std::uint32_t offset = big32(image, entry + 8);
        const std::uint32_t size = big32(image, entry + 12);
        // The slice offset must be a multiple of 2 to the power of its alignment field.
        EXPECT_EQ(offset % (1u << big32(image, entry + 16)), 0u);
        ASSERT_LE(std::size_t{offset} + size, image.size());
        EXPECT_EQ(little32(image, offset), 0xfeedfacfu);
        EXPECT_EQ(little32(image, offset + 4), expectedTypes[i]);
    }
    EXPECT_EQ(MachOImage::architecturesOf(image), architectures);
}

TEST(MachOImageTests, ArchitecturesOfRefusesWhatIsNoMachOImage) {
    // Refused inputs include an empty string, a script, a universal header that claims five slices
    // but has no entries, and a thin magic followed by a CPU type that must not be accepted.
    for (const std::string& bytes :
         {std::string(), std::string("#!/bin/sh\n"), std::string("\xca\xfe\xba\xbe\x00\x00\x00\x05", 8),
          std::string("\xcf\xfa\xed\xfe\x12\x00\x00\x00", 8)}) {
        EXPECT_EQ(MachOImage::architecturesOf(bytes), std::nullopt);
    }
}

TEST(MachOImageTests, BuilderWritesTheChosenExecutableIntoTheBundle) {
    TemporaryFolder folder;
    MacBuilder::Options options;
    options.toolLinks = false;
    MacBuilder builder(folder.path(), options);

    MacBuilder::AppBundle universal;
    universal.path = "/Applications/Zwei.app";
    universal.bundleIdentifier = "de.test.zwei";
    universal.name = "Zwei";
    // arm64 is listed first here, and architecturesOf must report the slices in that same order.
    universal.architectures = {Architecture::arm64, Architecture::x86_64};
    builder.addApp(universal);

    MacBuilder::AppBundle script;
    // A "~" path is placed under the simulated user's home, as the path checked below shows.
    script.path = "~/Applications/Skript.app";
    script.bundleIdentifier = "de.test.skript";
    script.name = "Skript";
    script.executableName = "Start";
    script.script = "#!/bin/sh\nexit 0\n";
    builder.addApp(script);

    const auto universalImage = readHostFile(folder.path() / "Applications/Zwei.app/Contents/MacOS/Zwei");
    EXPECT_EQ(MachOImage::architecturesOf(universalImage),
              (std::vector<Architecture>{Architecture::arm64, Architecture::x86_64}));
    const auto scriptPath = folder.path() / "Users/anna/Applications/Skript.app/Contents/MacOS/Start";
    EXPECT_EQ(readHostFile(scriptPath), "#!/bin/sh\nexit 0\n");
    // The script must be written with the owner's execute bit set so it can run as the bundle's
    // executable.
    EXPECT_EQ(std::filesystem::status(scriptPath).permissions() & std::filesystem::perms::owner_exec,
              std::filesystem::perms::owner_exec);
}

}  // namespace
}  // namespace velmora::sim
