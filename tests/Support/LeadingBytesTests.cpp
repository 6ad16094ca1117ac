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

#include "Support/FileDescriptor.hpp"
#include "tests/Simulator/TemporaryFolder.hpp"

namespace velmora::support {
namespace {

namespace fs = std::filesystem;

// What the open-file form gives for `path`, opened as a caller that took its status would.
std::optional<std::string> throughOpenFile(const fs::path& path, std::size_t maxBytes) {
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
    struct stat status {};
    if (!fd.valid() || ::fstat(fd.get(), &status) != 0) {
        return std::nullopt;
    }
    return readLeadingBytes(fd.get(), status, maxBytes);
}

// Both forms give the same: the first bytes of a regular file however long it is, nothing for any other
// kind of item; a final link is not followed.
TEST(LeadingBytesTest, RegularFilesGiveTheirFirstBytesAndOtherItemsNothing) {
    const TemporaryFolder temporary;
    const fs::path& folder = temporary.path();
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
