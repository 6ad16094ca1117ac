/*
 * Tests SystemRoot, which maps absolute Mac-style paths onto a host folder standing in for a Mac's
 * root and follows links only inside that folder. SetUp builds a fresh tree under the temp
 * directory for each test. In it, etc, tmp and var are relative links into private, and a
 * simulated directory file names the console user. Most tests then build a SystemRoot over the
 * tree and check resolve, resolveParent, realPath, stat, lstat and the folder and link-free
 * openers against each other. The last tests cover mapping host paths back to Mac paths, rewriting
 * host paths in message texts, reading the console user, and the identity root "/", where the host
 * itself is the Mac.
 */
#include "Platform/SystemRoot.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "Platform/MacPathText.hpp"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// A small Mac: /etc, /tmp and /var are links into /private as on the real thing, and the host's own
// /etc/passwd is the file that must never be reached.
class SystemRootTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The pid and the test name keep concurrent runs and separate tests from sharing one tree.
        base = fs::temp_directory_path() / ("systemroot-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears whatever an earlier crashed run with the same name left behind, so
        // create_directories starts from nothing.
        fs::remove_all(base);
        root = base / "root";
        for (const char* folder : {"private/etc", "private/tmp", "private/var/db", "Library/Preferences",
                                   "Users/anna/Documents", ".simulator"}) {
            fs::create_directories(root / folder);
        }
        // The targets are relative, so they stay inside the tree both for the host and through
        // SystemRoot; an absolute target would name the host's own /private.
        fs::create_directory_symlink("private/etc", root / "etc");
        fs::create_directory_symlink("private/tmp", root / "tmp");
        fs::create_directory_symlink("private/var", root / "var");
        // The content "simulated" tells a read that landed in the tree apart from one that reached
        // the host's file.
        write(root / "private/etc/passwd", "simulated");
        // The console user "anna" is in the users list with uid 501, gid 20 and home /Users/anna,
        // which the console-user test expects back field by field.
        writeDirectory(R"({"consoleUser":"anna","users":[{"name":"root","uid":0,"gid":0,"home":"/var/root"},
            {"name":"anna","uid":501,"gid":20,"home":"/Users/anna","realName":"Anna Beispiel"}],
            "groups":[],"realUids":{}})");
    }
    void TearDown() override { fs::remove_all(base); }

    static void write(const fs::path& path, const std::string& content) {
        // The temporary stream is destroyed at the end of the statement, so the content is flushed
        // and closed before the next step reads it.
        std::ofstream(path, std::ios::binary) << content;
    }
    void writeDirectory(const std::string& json) { write(root / ".simulator/directory.json", json); }
    void link(const std::string& macPath, const std::string& target) {
        // The Mac path is appended as text because it starts with '/', and root / "/x" would
        // replace root entirely under std::filesystem rules. The target is stored verbatim, so an
        // absolute target is a Mac path that SystemRoot must resolve inside the root.
        fs::create_symlink(target, fs::path(root.string() + macPath));
    }
    std::string inRoot(const fs::path& host) {
        // Compares against the canonical root because resolve spells its results below it. For
        // example, a result of canonicalRoot + "/private/etc/passwd" gives "/private/etc/passwd",
        // and the root itself gives "". Anything else is marked ESCAPED so that an escape shows up
        // as a readable mismatch.
        std::string text = fs::canonical(root).string();
        return host.string().rfind(text, 0) == 0 ? host.string().substr(text.size())
                                                 : "ESCAPED:" + host.string();
    }

    fs::path base;
    fs::path root;
};

// Link targets are read as Mac paths, so "/" and ".." stop at the root as on a real root, and
// every climb out lands back inside the tree.
TEST_F(SystemRootTest, linksResolveInsideTheRootAndNeverEscape) {
    link("/Users/anna/absolute", "/etc/passwd");
    link("/Users/anna/climb", "../../../../../../../../etc/passwd");
    link("/Users/anna/docs", "Documents");
    link("/Users/anna/top", "/");
    link("/Users/anna/dotdot", "..");
    link("/Users/anna/dangling", "/Library/Preferences/new.plist");
    // /proc/self/root exists only on the host; inside the tree it is a missing path, so resolve
    // keeps it as written below the root.
    link("/Users/anna/hostish", "/proc/self/root/etc/passwd");

    struct Case {
        std::string macPath;
        // nullopt means resolve must refuse the path.
        std::optional<std::string> expected;  // below the root
    };
    // The "s" literal keeps the embedded NUL in the last case, which must be refused rather than
    // cut short at "/etc/passwd".
    const Case cases[] = {
        {"/etc/passwd", "/private/etc/passwd"},
        {"/Users/anna/absolute", "/private/etc/passwd"},
        {"/Users/anna/climb", "/private/etc/passwd"},
        {"/../../../etc/passwd", "/private/etc/passwd"},
        {"/Users/anna/../../../../etc/passwd", "/private/etc/passwd"},
        {"/Users/anna/top/etc/passwd", "/private/etc/passwd"},
        {"/Users/anna/top/../../etc/passwd", "/private/etc/passwd"},
        {"/Users/anna/dotdot/anna/docs/file.txt", "/Users/anna/Documents/file.txt"},
        {"/Users/anna/docs", "/Users/anna/Documents"},
        {"/Users/anna/docs/", "/Users/anna/Documents"},
        {"//Users///anna/./docs/../docs", "/Users/anna/Documents"},
        {"/var/db/../../etc/passwd", "/private/etc/passwd"},
        {"/Users/anna/dangling", "/Library/Preferences/new.plist"},
        {"/Users/anna/hostish", "/proc/self/root/etc/passwd"},
        // Missing components are kept as written; climbing back out of them resumes the checked walk.
        {"/No/Such/Folder/file", "/No/Such/Folder/file"},
        {"/Users/anna/Documents/Neu/file", "/Users/anna/Documents/Neu/file"},
        {"/Users/anna/docs/Neu/file", "/Users/anna/Documents/Neu/file"},
        {"/Users/anna/dangling/below", "/Library/Preferences/new.plist/below"},
        {"/No/Such/../../etc/passwd", "/private/etc/passwd"},
        {"/etc/passwd/below", "/private/etc/passwd/below"},
        {"/etc/passwd/below/../../passwd", "/private/etc/passwd"},
        {"/", ""},
        // Not a Mac path at all.
        {"etc/passwd", std::nullopt},
        {"", std::nullopt},
        {"~/Library", std::nullopt},
        {"/etc/passwd\0/x"s, std::nullopt},
    };
    SystemRoot systemRoot(root);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.macPath);
        auto host = systemRoot.resolve(c.macPath);
        // ASSERT ends the test on a presence mismatch, so *c.expected below is only read when both
        // sides have a value.
        ASSERT_EQ(host.has_value(), c.expected.has_value());
        if (host) {
            EXPECT_EQ(inRoot(*host), *c.expected);
        }
    }
    // Reading through the climbing link yields "simulated", which shows the opened file is the
    // tree's copy.
    std::ifstream read(*systemRoot.resolve("/Users/anna/climb"));
    std::string content;
    std::getline(read, content);
    EXPECT_EQ(content, "simulated");
}

// stat, lstat and opened folders answer for exactly the item that resolve and resolveParent name,
// whether a path takes the one-call way (no links) or the walk; nothing outside the root is reached.
TEST_F(SystemRootTest, statsAndFoldersReachWhatResolveNames) {
    // The escape links point to an absolute host path next to the root. Read as Mac paths they
    // name nothing inside the tree, so every call below must fail for them.
    fs::create_directories(base / "outside");
    write(base / "outside/secret", "host");
    link("/Users/anna/absolute", "/etc/passwd");
    link("/Users/anna/docs", "Documents");
    link("/Users/anna/escape", (base / "outside").string());
    link("/Users/anna/escapeFile", (base / "outside/secret").string());
    link("/Users/anna/dangling", "/No/Such");
    // A link to itself, which no following call may get stuck on.
    link("/loop", "loop");
    write(root / "Users/anna/Documents/file.txt", "doc");

    SystemRoot systemRoot(root);
    // Gives the inode via stat or lstat, or nullopt when resolution or the call fails. This lets
    // "both reach the same item" and "both fail" compare equal.
    const auto identity = [](const std::optional<fs::path>& host, bool follow) -> std::optional<ino_t> {
        struct stat status {};
        if (!host || (follow ? ::stat(host->c_str(), &status) : ::lstat(host->c_str(), &status)) != 0) {
            return std::nullopt;
        }
        return status.st_ino;
    };
    for (const char* path :
         {"/Users/anna/Documents/file.txt", "/Users/anna/docs/file.txt", "/Users/anna/docs",
          "/Users/anna/absolute", "/etc/passwd", "/etc", "/Users/anna/escape", "/Users/anna/escape/secret",
          "/Users/anna/escapeFile", "/Users/anna/dangling", "/loop", "/loop/x", "/No/Such",
          "/Users//anna/./Documents", "/Users/anna/../anna", "/", "relative", "/etc/passwd/below"}) {
        SCOPED_TRACE(path);
        struct stat status {};
        // stat follows the last link, so it is paired with resolve.
        const bool followed = systemRoot.stat(path, status);
        EXPECT_EQ(followed ? std::optional(status.st_ino) : std::nullopt,
                  identity(systemRoot.resolve(path), true));
        // lstat leaves the last link alone, so it is paired with resolveParent.
        const bool itself = systemRoot.lstat(path, status);
        EXPECT_EQ(itself ? std::optional(status.st_ino) : std::nullopt,
                  identity(systemRoot.resolveParent(path), false));

        const auto folder = systemRoot.openFolder(path);
        const auto real = systemRoot.realPath(path);
        // The && short-circuits, so resolve is dereferenced only when realPath found the item.
        ASSERT_EQ(folder.has_value(), real && fs::is_directory(*systemRoot.resolve(path)));
        if (folder) {
            EXPECT_EQ(folder->macPath(), *real);
            struct stat opened {};
            ASSERT_EQ(::fstat(folder->descriptor(), &opened), 0);
            EXPECT_EQ(std::optional(opened.st_ino), identity(systemRoot.resolve(path), true));
            EXPECT_EQ(folder->hostPath(), *systemRoot.resolve(path));
        }
        // The one-call way opens the same folder, and only where its path is already the canonical one.
        const auto linkFree = systemRoot.openLinkFreeFolder(path);
        // For example, "/Users//anna/./Documents" and "/etc" have the realPaths
        // "/Users/anna/Documents" and "/private/etc", which differ from the input. So the one-call
        // way must refuse both, though openFolder succeeds.
        EXPECT_EQ(linkFree.has_value(), folder && *real == path && std::string_view(path) != "/");
        if (linkFree) {
            EXPECT_EQ(linkFree->macPath(), folder->macPath());
            EXPECT_EQ(linkFree->hostPath(), folder->hostPath());
        }
        // The raw one-call way reaches the item itself under the same condition, folder or not.
        const support::FileDescriptor raw(systemRoot.openLinkFree(path, "", O_PATH));
        EXPECT_EQ(raw.valid(), real && *real == path && std::string_view(path) != "/");
        if (raw.valid()) {
            ASSERT_EQ(::fstat(raw.get(), &status), 0);
            EXPECT_EQ(std::optional(status.st_ino), identity(systemRoot.resolve(path), true));
        }
    }

    const auto documents = systemRoot.openFolder("/Users/anna/docs");
    ASSERT_TRUE(documents);
    struct stat status {};
    // A folder's lstat takes one plain name relative to the opened folder.
    EXPECT_TRUE(documents->lstat("file.txt", status));
    EXPECT_TRUE(S_ISREG(status.st_mode));
    // Names that climb, repeat the folder, are empty or contain a slash are refused, so no lookup
    // leaves the folder.
    for (const char* name : {"..", ".", "", "../docs", "sub/file"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(documents->lstat(name, status));
    }
    // The escape target is missing inside the tree, and a regular file is not a folder.
    EXPECT_FALSE(systemRoot.openFolder("/Users/anna/escape"));
    EXPECT_FALSE(systemRoot.openFolder("/Users/anna/Documents/file.txt"));
}

// The raw opener takes a path and a tail spelled plainly, refuses every link on the way and tells
// why it failed, so that callers know when their general way could still find the item.
TEST_F(SystemRootTest, openLinkFreeRefusesLinksAndOddSpellings) {
    link("/Users/anna/docs", "Documents");
    link("/Users/anna/Documents/verweis.txt", "file.txt");
    write(root / "Users/anna/Documents/file.txt", "doc");
    SystemRoot systemRoot(root);

    struct Case {
        std::string path;
        std::string tail;
        int flags;
        int error;  // 0: opened
    };
    // The errno values tell callers why the open failed. ELOOP means some component, even the last
    // one or /etc itself, is a link. ENOENT means a component is missing, ENOTDIR means a file was
    // used as a folder, and EINVAL means the path or tail is not spelled plainly. Spellings
    // refused this way include a relative start, a doubled or trailing slash, "." or "..", "/"
    // with a tail, an embedded NUL and an overlong name.
    const std::vector<Case> cases{
        {"/Users/anna", "/Documents/file.txt", O_RDONLY, 0},
        {"/Users/anna/Documents/file.txt", "", O_PATH, 0},
        {"/Users/anna", "/Documents", O_PATH | O_DIRECTORY, 0},
        {"/Users/anna", "/docs/file.txt", O_RDONLY, ELOOP},
        {"/Users/anna/docs", "", O_PATH, ELOOP},
        {"/etc", "/passwd", O_RDONLY, ELOOP},
        {"/Users/anna/Documents", "/verweis.txt", O_RDONLY, ELOOP},
        {"/Users/anna", "/Fehlt/file.txt", O_RDONLY, ENOENT},
        {"/Users/anna/Documents/file.txt", "/below", O_RDONLY, ENOTDIR},
        {"/Users/anna/Documents/file.txt", "", O_PATH | O_DIRECTORY, ENOTDIR},
        {"/Users/anna", "Documents", O_PATH, EINVAL},
        {"/Users/anna", "/Documents/", O_PATH, EINVAL},
        {"/Users/anna", "/./Documents", O_PATH, EINVAL},
        {"/Users/anna", "/../anna", O_PATH, EINVAL},
        {"/Users//anna", "", O_PATH, EINVAL},
        {"/Users/anna/", "", O_PATH, EINVAL},
        {"Users/anna", "", O_PATH, EINVAL},
        {"/", "/Users", O_PATH, EINVAL},
        {"/Users/anna"s + '\0' + "x", "", O_PATH, EINVAL},
        {"/Users/" + std::string(5000, 'a'), "", O_PATH, EINVAL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " + " + c.tail);
        // Cleared first, so a failure that left errno unset reads as 0 and mismatches the expected
        // error.
        errno = 0;
        const support::FileDescriptor fd(systemRoot.openLinkFree(c.path, c.tail, c.flags));
        EXPECT_EQ(fd.valid() ? 0 : errno, c.error);
        if (fd.valid()) {
            struct stat opened {};
            struct stat named {};
            ASSERT_EQ(::fstat(fd.get(), &opened), 0);
            // The path and tail joined form the same Mac path, and lstat on it must name the item
            // the descriptor holds.
            ASSERT_TRUE(systemRoot.lstat(c.path + c.tail, named));
            EXPECT_EQ(opened.st_ino, named.st_ino);
        }
    }
}

// Only the last component is kept as it is. A trailing slash makes docs no longer last, so it is
// followed, while "/etc" alone stays the link.
TEST_F(SystemRootTest, resolveParentLeavesTheLastLinkAlone) {
    link("/Users/anna/absolute", "/etc/passwd");
    link("/Users/anna/docs", "Documents");
    SystemRoot systemRoot(root);
    EXPECT_EQ(inRoot(*systemRoot.resolveParent("/Users/anna/absolute")), "/Users/anna/absolute");
    EXPECT_EQ(inRoot(*systemRoot.resolveParent("/etc/passwd")), "/private/etc/passwd");
    EXPECT_EQ(inRoot(*systemRoot.resolveParent("/Users/anna/docs/")), "/Users/anna/Documents");
    EXPECT_EQ(inRoot(*systemRoot.resolveParent("/etc")), "/etc");
}

// loop-a and loop-b point at each other, self points at itself, and loop-dir points below itself,
// so following it never ends.
TEST_F(SystemRootTest, linkLoopsAndOverlongChainsResolveToNothing) {
    link("/loop-a", "/loop-b");
    link("/loop-b", "loop-a");
    link("/self", "self");
    link("/loop-dir", "loop-dir/x");
    // A chain of exactly 40 links is still followed; one more is not.
    for (int i = 0; i < 40; ++i) {
        // chain0 to chain39 are 40 links ending at private/etc; chain-longer puts a 41st in front
        // of them.
        link("/chain" + std::to_string(i), i == 39 ? "private/etc" : "chain" + std::to_string(i + 1));
    }
    link("/chain-longer", "chain0");
    SystemRoot systemRoot(root);
    for (const char* path :
         {"/loop-a", "/loop-a/x", "/self", "/loop-dir", "/Users/../loop-b/y", "/chain-longer"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(systemRoot.resolve(path));
        EXPECT_FALSE(systemRoot.realPath(path));
    }
    ASSERT_TRUE(systemRoot.resolve("/chain0/passwd"));
    // The 40-link chain ends at private/etc, so passwd below it is the simulated file.
    EXPECT_EQ(inRoot(*systemRoot.resolve("/chain0/passwd")), "/private/etc/passwd");
    // The link itself can still be handled.
    EXPECT_EQ(inRoot(*systemRoot.resolveParent("/loop-a")), "/loop-a");
}

// realPath needs every component to exist. A dangling link, a name below a file and a relative
// path give nullopt, while "/" stays "/".
TEST_F(SystemRootTest, realPathIsTheCanonicalMacPathOfAnExistingItem) {
    link("/Users/anna/docs", "Documents");
    link("/Users/anna/dangling", "/nowhere");
    SystemRoot systemRoot(root);
    struct Case {
        const char* macPath;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"/etc/passwd", "/private/etc/passwd"},
        {"/tmp", "/private/tmp"},
        {"/tmp/", "/private/tmp"},
        {"/var/db", "/private/var/db"},
        {"/var/../etc", "/private/etc"},  // ".." after a link climbs from its target, as on a Mac
        {"/Users/anna/docs", "/Users/anna/Documents"},
        {"/", "/"},
        {"/missing", std::nullopt},
        {"/Users/anna/dangling", std::nullopt},
        {"/etc/passwd/x", std::nullopt},
        {"relative", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.macPath);
        EXPECT_EQ(systemRoot.realPath(c.macPath), c.expected);
    }
}

TEST_F(SystemRootTest, macPathMapsBackOnlyWhatLiesInsideTheRoot) {
    // root-link reaches the same tree through a host link, so both spellings of the root must map
    // back.
    fs::create_directory_symlink(root, base / "root-link");
    fs::create_directories(base / "root2");
    for (const fs::path& given : {root, base / "root-link"}) {
        SCOPED_TRACE(given.string());
        SystemRoot systemRoot(given);
        EXPECT_FALSE(systemRoot.isIdentity());
        EXPECT_EQ(systemRoot.macPath(given / "Library/Preferences"), "/Library/Preferences");
        EXPECT_EQ(systemRoot.macPath(systemRoot.hostRoot() / "Library/x.plist"), "/Library/x.plist");
        EXPECT_EQ(systemRoot.macPath(given), "/");
        EXPECT_EQ(systemRoot.macPath(given / "Users/anna/"), "/Users/anna");
        EXPECT_EQ(systemRoot.macPath(*systemRoot.resolve("/etc/passwd")), "/private/etc/passwd");
        // Paths that climb out of the root, a sibling whose name only starts like the root, host
        // paths, relative paths and embedded NULs all map to nothing.
        EXPECT_FALSE(systemRoot.macPath(given / "../outside"));
        EXPECT_FALSE(systemRoot.macPath(base / "root2/Library"));
        EXPECT_FALSE(systemRoot.macPath("/etc/passwd"));
        EXPECT_FALSE(systemRoot.macPath("relative/path"));
        EXPECT_FALSE(systemRoot.macPath(fs::path(given.string() + "/a\0b"s)));
    }
}

TEST_F(SystemRootTest, textsNameMacPathsInsteadOfHostPaths) {
    fs::create_directory_symlink(root, base / "root-link");
    for (const fs::path& given : {root, base / "root-link"}) {
        SCOPED_TRACE(given.string());
        const SystemRoot systemRoot(given);
        // As resolve() spells the host paths that file errors then name.
        const std::string host = systemRoot.hostRoot().string();
        // File errors name host paths spelled this way, hostRoot followed by the Mac path, which
        // is what withMacPaths looks for.
        ASSERT_EQ(systemRoot.resolve("/Users/anna")->string(), host + "/Users/anna");
        const struct {
            std::string text;
            std::string expected;
        } cases[] = {
            {"Der Verlauf unter „" + host +
                 "/Users/anna/Library/Application Support/Velmora“ konnte nicht "
                 "geöffnet werden: Keine Berechtigung",
             "Der Verlauf unter „/Users/anna/Library/Application Support/Velmora“ konnte nicht geöffnet "
             "werden: Keine Berechtigung"},
            {"Die Datei „" + host + "/a.plist“ und „" + host + "/b.plist“",
             "Die Datei „/a.plist“ und „/b.plist“"},
            {"Ordner " + host + " fehlt", "Ordner / fehlt"},
            {"Ordner " + host, "Ordner /"},
            // A Mac path that repeats the root's spelling is left as it is once mapped.
            {host + host + "/x", host + "/x"},
            // Another folder that merely starts like the root, and texts without paths, stay.
            {"Ordner " + host + "2/Library", "Ordner " + host + "2/Library"},
            {"Ordner " + host + ".alt", "Ordner " + host + ".alt"},
            {"Keine Berechtigung", "Keine Berechtigung"},
            {"", ""},
        };
        for (const auto& c : cases) {
            EXPECT_EQ(withMacPaths(systemRoot, c.text), c.expected) << c.text;
        }
    }
    // With the identity root, host and Mac paths coincide, so the text stays as it is.
    EXPECT_EQ(withMacPaths(SystemRoot("/"), "Die Datei „/Library/a.plist“"), "Die Datei „/Library/a.plist“");
}

// The console user and home come from the simulated directory file, not from the host's user
// database.
TEST_F(SystemRootTest, consoleUserComesFromTheSimulatedDirectory) {
    SystemRoot systemRoot(root);
    ConsoleUser user = systemRoot.consoleUser();
    EXPECT_EQ(user, (ConsoleUser{"anna", 501, 20, "/Users/anna", "Anna Beispiel"}));
    EXPECT_EQ(systemRoot.homeDirectory(), "/Users/anna");
    struct Case {
        const char* path;
        const char* expected;
    };
    // Only a leading "~" alone or "~/" is expanded; "~bert" and a "~" inside the path are left as
    // written.
    const Case cases[] = {
        {"~", "/Users/anna"},
        {"~/", "/Users/anna/"},
        {"~/Library/Preferences/x.plist", "/Users/anna/Library/Preferences/x.plist"},
        {"/Library/~/x", "/Library/~/x"},
        {"~bert/Library", "~bert/Library"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(systemRoot.expandTilde(c.path), c.expected) << c.path;
    }
}

TEST_F(SystemRootTest, anUnknownConsoleUserIsAClearError) {
    // Covers empty input, non-JSON, a non-object, a missing consoleUser, a user not in the list, a
    // negative uid, a uid given as text, and a name that climbs.
    const std::string broken[] = {
        "",
        "not json",
        R"([1,2,3])",
        R"({"users":[{"name":"anna","uid":501}]})",
        R"({"consoleUser":"anna","users":[]})",
        R"({"consoleUser":"anna","users":[{"name":"anna","uid":-1}]})",
        R"({"consoleUser":"anna","users":[{"name":"anna","uid":"501"}]})",
        R"({"consoleUser":"../etc","users":[{"name":"../etc","uid":501}]})",
    };
    for (const auto& json : broken) {
        SCOPED_TRACE(json);
        writeDirectory(json);
        SystemRoot systemRoot(root);
        try {
            systemRoot.consoleUser();
            ADD_FAILURE() << "a console user was found";
        } catch (const SystemRootError& error) {
            EXPECT_EQ(error.kind(), SystemRootError::Kind::consoleUserUnknown);
            EXPECT_NE(std::string(error.what()).find("Benutzer"), std::string::npos);
        }
    }
    // Read through the root: a directory file linked to /etc/passwd reads the simulated one.
    fs::remove(root / ".simulator/directory.json");
    // The read goes through the root, so this reaches the simulated passwd, which is not JSON and
    // must throw.
    link("/.simulator/directory.json", "/etc/passwd");
    EXPECT_THROW(SystemRoot(root).consoleUser(), SystemRootError);
    // A missing directory file is the same error for homeDirectory.
    fs::remove(root / ".simulator/directory.json");
    EXPECT_THROW(SystemRoot(root).homeDirectory(), SystemRootError);
}

// With "/" as root, host paths are Mac paths. resolve and realPath match fs::canonical,
// resolveParent keeps the last link, and macPath folds "..".
TEST_F(SystemRootTest, identityRootIsTheHostItselfWithTheRealUser) {
    SystemRoot systemRoot("/");
    EXPECT_TRUE(systemRoot.isIdentity());
    fs::create_directory_symlink(root / "private", base / "private-link");
    const std::string host = (base / "private-link/etc/passwd").string();
    EXPECT_EQ(systemRoot.resolve(host), fs::canonical(host));
    EXPECT_EQ(systemRoot.realPath(host), fs::canonical(host).string());
    EXPECT_EQ(systemRoot.resolveParent(base.string() + "/private-link"), base / "private-link");
    EXPECT_EQ(systemRoot.macPath("/usr/lib/../bin"), "/usr/bin");

    // The user comes from the real uid; name and home are checked only when the host's user
    // database has an entry for it.
    ConsoleUser user = systemRoot.consoleUser();
    EXPECT_EQ(user.uid, ::getuid());
    if (passwd* entry = ::getpwuid(::getuid())) {
        EXPECT_EQ(user.name, entry->pw_name);
        EXPECT_EQ(systemRoot.homeDirectory(), entry->pw_dir);
    }
}

}  // namespace
}  // namespace velmora::platform
