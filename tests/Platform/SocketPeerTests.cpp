/*
 * Tests two checks SocketPeer makes on text describing a connected process. The first is whether
 * its NUL-separated environment sets a loader variable that brings in code. The second is whether
 * its memory map lists executable file mappings outside the system folders, the program's own file
 * and its bundle. Each case table pairs an input with the expected answer and runs under
 * SCOPED_TRACE.
 */
#include "Platform/SocketPeer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::platform {
namespace {

using namespace std::string_literals;

TEST(SocketPeerFacts, LoaderVariablesThatBringInCodeAreFoundInTheEnvironment) {
    // The s suffix keeps the embedded NUL bytes inside each string; a plain literal would stop at
    // the first one.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"HOME=/root\0PATH=/usr/bin\0"s, false},
        {"HOME=/root\0LD_PRELOAD=/tmp/x.so\0"s, true},
        {"LD_LIBRARY_PATH=/tmp\0"s, true},
        {"LD_AUDIT=/tmp/a.so\0"s, true},
        {"GCONV_PATH=/tmp/gconv\0"s, true},
        // The last entry without its closing NUL byte still counts.
        {"HOME=/root\0LD_PRELOAD=/tmp/x.so"s, true},
        // Set but empty loads nothing; a longer name or a value that mentions one is another variable.
        {"LD_PRELOAD=\0"s, false},
        {"XLD_PRELOAD=/tmp/x.so\0"s, false},
        {"NOTE=LD_PRELOAD=/tmp/x.so\0"s, false},
        {"LD_DEBUG=all\0"s, false},
        {""s, false},
    };
    for (const auto& [environment, injects] : cases) {
        SCOPED_TRACE(environment);
        EXPECT_EQ(SocketPeer::environmentInjectsCode(environment), injects);
    }
}

TEST(SocketPeerFacts, ExecutableMappingsOutsideTheSystemFoldersTheProgramAndItsBundleAreForeign) {
    const std::string executable = "/r/Applications/Velmora.app/Contents/MacOS/Velmora";
    const std::string bundle = "/r/Applications/Velmora.app/";
    // Builds one line in the memory-map layout: address range, permissions, offset, device, inode,
    // padding, then the path.
    auto line = [](const char* perms, const std::string& path) {
        return "7f0000000000-7f0000001000 "s + perms + " 00000000 fe:00 1234                       " + path +
               "\n";
    };
    // Only mappings with x in their permissions are judged. "(deleted)" on a system library still
    // counts as the system folder, while a memory file is foreign.
    const std::vector<std::tuple<const char*, std::string, bool>> cases = {
        {"the program", line("r-xp", executable), false},
        {"a system library", line("r-xp", "/usr/lib/x86_64-linux-gnu/libc.so.6"), false},
        {"a replaced system library", line("r-xp", "/lib/x86_64-linux-gnu/libm.so.6 (deleted)"), false},
        {"a library of its own bundle", line("r-xp", bundle + "Contents/Frameworks/libq.so"), false},
        {"anonymous and special memory", line("r-xp", "") + line("r-xp", "[vdso]"), false},
        {"a foreign file mapped without execution", line("r--p", "/home/anna/.cache/font.cache"), false},
        {"a library from elsewhere", line("r-xp", "/tmp/x.so"), true},
        {"a library beside the system folders", line("r-xp", "/usr/libexec/x.so"), true},
        {"a library with a space in its path", line("r-xp", "/tmp/my lib.so"), true},
        {"code from a memory file", line("r-xp", "/memfd:x (deleted)"), true},
        {"another bundle's library", line("r-xp", "/r/Applications/Other.app/Contents/libq.so"), true},
    };
    for (const auto& [name, maps, foreign] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(SocketPeer::mapsForeignCode(maps, executable, bundle), foreign);
    }
    // A program in no bundle has no folder of its own beyond its file.
    EXPECT_TRUE(
        SocketPeer::mapsForeignCode(line("r-xp", "/opt/velmora/libq.so"), "/opt/velmora/velmora", ""));
}

}  // namespace
}  // namespace velmora::platform
