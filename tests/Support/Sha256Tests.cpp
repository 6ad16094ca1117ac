/*
 * Checks Sha256's entry points against fixed digests and against each other: the one-shot of,
 * incremental update followed by finish, and hexOfFile, with hex turning a digest into text for
 * comparison.
 */
#include "Support/Sha256.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace velmora::support {
namespace {

TEST(Sha256Tests, KnownDigests) {
    struct Case {
        std::string input;
        std::string hex;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // 56 bytes: the length no longer fits the first block.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Sha256::hex(Sha256::of(c.input)), c.hex) << c.input.size();
    }
}

TEST(Sha256Tests, PiecewiseUpdatesAndFilesGiveTheSameDigest) {
    std::string input;
    for (int i = 0; i < 300; ++i) {
        // The cast wraps i * 7 into a byte, so the input spans many different byte values.
        input += static_cast<char>(i * 7);
    }
    const auto whole = Sha256::of(input);
    // Piece sizes around 64 end chunks before, on and just after block boundaries, while 1 and 3
    // split each block into many updates.
    for (std::size_t piece : {1u, 3u, 63u, 64u, 65u, 127u}) {
        Sha256 hasher;
        for (std::size_t offset = 0; offset < input.size(); offset += piece) {
            hasher.update(std::string_view(input).substr(offset, piece));
        }
        EXPECT_EQ(hasher.finish(), whole) << piece;
    }
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "velmora-sha256-test.bin";
    {
        std::ofstream out(file, std::ios::binary);
        out.write(input.data(), static_cast<std::streamsize>(input.size()));
    }
    EXPECT_EQ(Sha256::hexOfFile(file), Sha256::hex(whole));
    std::filesystem::remove(file);
    // Once the file is removed, hexOfFile throws rather than returning a digest.
    EXPECT_ANY_THROW(Sha256::hexOfFile(file));
}

}  // namespace
}  // namespace velmora::support
