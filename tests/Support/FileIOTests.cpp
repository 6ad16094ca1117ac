/*
 * Checks readFile and writeFileAtomically against a fresh temporary folder for each test. The
 * fixture names the folder after the process id and the current test's name, so concurrent
 * processes and different tests never share files, and it empties the folder before and after each
 * test. readError turns a read into the FileAccessError kind it threw. readFile must return a
 * regular file's bytes only up to a cap and refuse every other kind of entry, and
 * writeFileAtomically must replace a file's content whole.
 */
#include "Support/FileIO.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace velmora::support {
namespace {

namespace fs = std::filesystem;

class FileIOTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder =
            fs::temp_directory_path() / ("fileio-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Removing first clears anything left by an earlier run with the same process id and test
        // name, so each test starts with an empty folder.
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    void writePlain(const fs::path& path, const std::string& content) {
        // Binary mode writes the bytes unchanged; the temporary stream is flushed and closed at
        // the end of this statement, before any read follows.
        std::ofstream(path, std::ios::binary) << content;
    }

    FileAccessError::Kind readError(const fs::path& path, std::size_t maxBytes = 1024) {
        try {
            readFile(path, maxBytes);
        } catch (const FileAccessError& error) {
            return error.kind();
        }
        // A read that succeeds is itself a test failure; readFailed is returned only so the helper
        // has a value after the failure is recorded.
        ADD_FAILURE() << "read of " << path << " succeeded";
        return FileAccessError::Kind::readFailed;
    }

    fs::path folder;
};

TEST_F(FileIOTest, readsRegularFilesUpToTheCap) {
    writePlain(folder / "ten", "0123456789");
    // The cap is inclusive: ten bytes read with a cap of 10 and fail as tooLarge with a cap of 9.
    EXPECT_EQ(readFile(folder / "ten", 10), "0123456789");
    EXPECT_EQ(readError(folder / "ten", 9), FileAccessError::Kind::tooLarge);
    writePlain(folder / "empty", "");
    // An empty file with a cap of zero still reads, giving an empty string.
    EXPECT_EQ(readFile(folder / "empty", 0), "");
}

TEST_F(FileIOTest, refusesWhatIsNoRegularFile) {
    ::mkfifo((folder / "fifo").c_str(), 0600);
    fs::create_directory(folder / "dir");
    writePlain(folder / "target", "secret");
    // The link points at a readable regular file, yet the case table expects notRegularFile, so
    // readFile must not follow symbolic links.
    fs::create_symlink(folder / "target", folder / "link");

    int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string socketPath = (folder / "sock").string();
    // snprintf cuts the path to sun_path's size and always ends it with a zero; bind then creates
    // the socket entry in the folder.
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", socketPath.c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);

    struct Case {
        const char* name;
        FileAccessError::Kind expected;
    };
    const Case cases[] = {
        {"fifo", FileAccessError::Kind::notRegularFile},  // must not block waiting for a writer
        {"dir", FileAccessError::Kind::notRegularFile},  {"link", FileAccessError::Kind::notRegularFile},
        {"sock", FileAccessError::Kind::readFailed},  // sockets cannot be opened at all
        {"missing", FileAccessError::Kind::notFound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readError(folder / c.name), c.expected);
    }
    // A device outside the fixture folder is refused the same way as the fifo.
    EXPECT_EQ(readError("/dev/zero"), FileAccessError::Kind::notRegularFile);
    ::close(sock);
}

TEST_F(FileIOTest, atomicWriteReplacesContentAndLeavesNoTemporaryFiles) {
    auto path = folder / "settings.plist";
    writeFileAtomically(path, "first");
    // The second content holds a zero byte, given an explicit length of 7, so neither the write
    // nor the read may stop at the first zero.
    writeFileAtomically(path, std::string("se\0cond", 7));
    EXPECT_EQ(readFile(path, 100), std::string("se\0cond", 7));
    // The result must have mode 0644: owner read and write, group and others read only.
    EXPECT_EQ(
        (fs::status(path).permissions() & fs::perms::all),
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) {
        ++entries;
    }
    // Exactly one entry in the folder means the two writes left nothing beside the target.
    EXPECT_EQ(entries, 1);
}

TEST_F(FileIOTest, atomicWriteReplacesALinkRatherThanWritingThroughIt) {
    writePlain(folder / "elsewhere", "untouched");
    fs::create_symlink(folder / "elsewhere", folder / "link");
    // Writing to the link replaces the link itself with a regular file, while the file it pointed
    // at keeps its old content.
    writeFileAtomically(folder / "link", "new");
    EXPECT_EQ(readFile(folder / "elsewhere", 100), "untouched");
    EXPECT_FALSE(fs::is_symlink(folder / "link"));
    EXPECT_EQ(readFile(folder / "link", 100), "new");
}

TEST_F(FileIOTest, atomicWriteIntoAMissingFolderFails) {
    try {
        writeFileAtomically(folder / "no" / "such" / "file", "x");
        ADD_FAILURE() << "wrote into a missing folder";
    } catch (const FileAccessError& error) {
        EXPECT_EQ(error.kind(), FileAccessError::Kind::writeFailed);
        // The German message must say that the file cannot be written.
        EXPECT_NE(std::string(error.what()).find("kann nicht geschrieben werden"), std::string::npos);
    }
}

}  // namespace
}  // namespace velmora::support
