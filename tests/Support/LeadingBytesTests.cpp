#include "Support/LeadingBytes.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace velmora::support {
namespace {

namespace fs = std::filesystem;

class LeadingBytesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder =
            fs::temp_directory_path() / ("leading-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    // What the open-file form gives for `path`, opened as a caller that took its status would.
    static std::optional<std::string> throughOpenFile(const fs::path& path, std::size_t maxBytes) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            return std::nullopt;
        }
        struct stat status {};
        std::optional<std::string> bytes;
        if (::fstat(fd, &status) == 0) {
            bytes = readLeadingBytes(fd, status, maxBytes);
        }
        ::close(fd);
        return bytes;
    }

    fs::path folder;
};

// Both forms give the same: the first bytes of a regular file however long it is, nothing for any other
// kind of item; a final link is not followed.
TEST_F(LeadingBytesTest, RegularFilesGiveTheirFirstBytesAndOtherItemsNothing) {
    const auto write = [&](const std::string& name, const std::string& content) {
        std::ofstream(folder / name, std::ios::binary) << content;
        return folder / name;
    };
    const fs::path fifo = folder / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(folder / "folder");
    fs::create_symlink(write("target", "#!/bin/sh\n"), folder / "link");

    struct Case {
        fs::path path;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {write("short", "#!/bin\n"), "#!/bin\n"},
        {write("exact", std::string(8, 'x')), std::string(8, 'x')},
        {write("long", std::string(8, 'y') + "rest"), std::string(8, 'y')},
        {write("empty", ""), ""},
        {folder / "folder", std::nullopt},
        {fifo, std::nullopt},
        {folder / "missing", std::nullopt},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.path.filename().string());
        EXPECT_EQ(readLeadingBytes(item.path, 8), item.expected);
        EXPECT_EQ(throughOpenFile(item.path, 8), item.expected);
    }
    EXPECT_EQ(readLeadingBytes(folder / "link", 8), std::nullopt);
}

}  // namespace
}  // namespace velmora::support
