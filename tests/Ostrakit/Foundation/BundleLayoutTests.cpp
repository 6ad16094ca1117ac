/*
 * Tests bundle layout handling over a temporary simulated Mac root. They cover which folders count
 * as bundle roots, where a bundle's Info.plist, executable folder, resources and code-resources
 * file sit, and how the executable name comes from the property list and becomes a path. They also
 * check whether key files and iOS wrapper entries are regular or absent, the bounded scan for
 * FIFOs and sockets, and reading regular files up to a byte limit. The fixture helpers create
 * items through `mac.host`, which gives the host path for a path inside the simulated Mac. Each
 * case works under its own bundle name so items never overlap.
 */
#include "Ostrakit/Foundation/BundleLayout.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "Ostrakit/Foundation/PathComponents.hpp"
#include "tests/Ostrakit/Foundation/TempMac.hpp"

namespace ostrakit {
namespace {

using namespace std::chrono_literals;
using velmora::sim::Architecture;
using velmora::sim::MacBuilder;
using velmora::support::ManualContinuousClock;
using velmora::support::PlistFormat;
using velmora::support::PlistValue;
using velmora::support::SystemContinuousClock;

class BundleLayoutTests : public ::testing::Test {
  protected:
    // googletest builds a new fixture object for each test, so every test starts with its own
    // empty root.
    testing::TempMac mac;

    // Every app gets the same identifier and the name "Beispiel", and by default a thin arm64
    // executable. The returned path is what the scan tests pass on as the bundle path.
    std::string addApp(const std::string& path,
                       std::vector<Architecture> architectures = {Architecture::arm64}) {
        MacBuilder::AppBundle app;
        app.path = path;
        app.bundleIdentifier = "de.beispiel.app";
        app.name = "Beispiel";
        app.architectures = std::move(architectures);
        return mac.build().addApp(app);
    }

    // Parent folders are created first because mkfifo makes only the last component. An ASSERT
    // inside this void helper ends only the helper, not the calling test.
    void fifo(const std::string& macPath) {
        std::filesystem::create_directories(mac.host(macPath).parent_path());
        ASSERT_EQ(::mkfifo(mac.host(macPath).c_str(), 0600), 0) << macPath;
    }

    // A listening Unix socket's file; closed again at once, the file stays.
    void socketFile(const std::string& macPath) {
        // bind creates only the last component, so the socket's folders must exist first.
        std::filesystem::create_directories(mac.host(macPath).parent_path());
        const std::string host = mac.host(macPath).string();
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // sun_path is a small fixed array, and the copy below writes size + 1 bytes including the
        // terminator, so the path must be strictly shorter than the array.
        ASSERT_LT(host.size(), sizeof(address.sun_path));
        std::memcpy(address.sun_path, host.c_str(), host.size() + 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        // Binding is what creates the socket file in the filesystem, and that file is what the
        // checks later see.
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
        ::close(fd);
    }

    // Builds the layout from the bundle path, then checks its key files against the same root.
    bool keyFilesRegular(const std::string& bundle) {
        return BundleLayout::ofBundle(mac.root(), bundle).hasRegularKeyFiles(mac.root());
    }

    // The defaults of 50,000 links and 120 s on the real clock are far above what the test bundles
    // need. Only the limits part of the scan test lowers them.
    std::optional<bool> scan(const std::string& path, std::size_t links = 50'000) {
        return BundleLayout::scanForSpecialFiles(mac.root(), path, links, 120s, SystemContinuousClock());
    }
};

// A Contents folder, or a link to one, gives the macOS layout. With no Contents folder, or a
// Contents that is a file, the executable and resources folders are the bundle folder itself. The
// bundle name drops only the last extension.
TEST_F(BundleLayoutTests, ContentsFolderDecidesTheLayout) {
    addApp("/Applications/Mac.app");
    mac.build().addDirectory("/Applications/Flach.app");
    mac.build().addDirectory("/Library/Echt/Contents");
    mac.build().addSymlink("/Applications/Verwiesen.app/Contents", "/Library/Echt/Contents");
    mac.build().addFile("/Applications/Datei.app/Contents", "kein Ordner");

    // Field order: Info.plist, executable folder, resources folder, code-resources file, bundle
    // name.
    const BundleLayout macOS{"/Applications/Mac.app/Contents/Info.plist",
                             "/Applications/Mac.app/Contents/MacOS",
                             "/Applications/Mac.app/Contents/Resources",
                             "/Applications/Mac.app/Contents/_CodeSignature/CodeResources", "Mac"};
    EXPECT_EQ(BundleLayout::ofBundle(mac.root(), "/Applications/Mac.app"), macOS);
    const BundleLayout flat{"/Applications/Flach.app/Info.plist", "/Applications/Flach.app",
                            "/Applications/Flach.app", "/Applications/Flach.app/_CodeSignature/CodeResources",
                            "Flach"};
    EXPECT_EQ(BundleLayout::ofBundle(mac.root(), "/Applications/Flach.app"), flat);
    // Contents is a link to a folder elsewhere, yet the layout keeps paths under the bundle's own
    // path rather than the link target.
    EXPECT_EQ(BundleLayout::ofBundle(mac.root(), "/Applications/Verwiesen.app").executableDirectory,
              "/Applications/Verwiesen.app/Contents/MacOS");
    // A Contents that is a regular file falls back to the flat layout.
    EXPECT_EQ(BundleLayout::ofBundle(mac.root(), "/Applications/Datei.app").executableDirectory,
              "/Applications/Datei.app");
    // A name without an extension is kept whole, and "Zwei.Punkte.app" loses only ".app", giving
    // "Zwei.Punkte".
    EXPECT_EQ(BundleLayout::ofBundle(mac.root(), "/Applications/OhneEndung").bundleName, "OhneEndung");
    EXPECT_EQ(BundleLayout::ofBundle(mac.root(), "/Applications/Zwei.Punkte.app").bundleName, "Zwei.Punkte");

    // Any entry of the three names marks a bundle root, whatever its type.
    mac.build().addDirectory("/Applications/Ios.app/Wrapper");
    mac.build().addSymlink("/Applications/Verpackt.app/WrappedBundle", "/fehlt");
    for (const char* yes : {"/Applications/Mac.app", "/Applications/Datei.app", "/Applications/Ios.app",
                            "/Applications/Verpackt.app", "/Applications/Verwiesen.app"}) {
        // Datei.app qualifies through a Contents file, Ios.app through a Wrapper folder,
        // Verpackt.app through a dangling WrappedBundle link and Verwiesen.app through a linked
        // Contents. In every case the path comes back unchanged.
        EXPECT_EQ(BundleLayout::bundleRoot(mac.root(), yes), std::optional<std::string>(yes)) << yes;
    }
    // Flach.app exists but has none of the marker names, so it is treated like a missing path.
    EXPECT_EQ(BundleLayout::bundleRoot(mac.root(), "/Applications/Flach.app"), std::nullopt);
    EXPECT_EQ(BundleLayout::bundleRoot(mac.root(), "/Applications/Fehlt.app"), std::nullopt);
}

TEST_F(BundleLayoutTests, ExecutableNamesAndPaths) {
    // Foo.app does not exist, so the layout is flat and executable paths are joined directly to
    // the bundle folder.
    const BundleLayout layout = BundleLayout::ofBundle(mac.root(), "/Applications/Foo.app");
    using Dictionary = PlistValue::Dictionary;
    // Without CFBundleExecutable the bundle name is used. A string value is taken as it is, even
    // when empty, and any other type gives no name.
    EXPECT_EQ(layout.executableName(Dictionary{}), std::optional<std::string>("Foo"));
    EXPECT_EQ(layout.executableName(Dictionary{{"CFBundleExecutable", "Bar"}}),
              std::optional<std::string>("Bar"));
    // The empty name is accepted here and refused only by executablePath, so the two steps fail
    // separately.
    EXPECT_EQ(layout.executableName(Dictionary{{"CFBundleExecutable", ""}}), std::optional<std::string>(""));
    EXPECT_EQ(layout.executableName(Dictionary{{"CFBundleExecutable", 7}}), std::nullopt);

    EXPECT_EQ(layout.executablePath("Foo"), std::optional<std::string>("/Applications/Foo.app/Foo"));
    // Only the exact names "." and ".." are refused; "..Foo" is an ordinary file name.
    EXPECT_EQ(layout.executablePath("..Foo"), std::optional<std::string>("/Applications/Foo.app/..Foo"));
    // Refused: the empty name, "." and "..", any name containing a slash, and absolute names.
    for (const char* refused : {"", ".", "..", "a/b", "/Foo", "../Foo"}) {
        EXPECT_EQ(layout.executablePath(refused), std::nullopt) << refused;
    }
}

TEST_F(BundleLayoutTests, KeyFilesMustBeRegularOrAbsent) {
    struct Case {
        std::string name;
        std::function<void(const std::string& bundle)> arrange;
        bool expected;
    };
    // Writes the Info.plist in the given format. The socket case uses binary and the rest use XML,
    // so both parsers are exercised.
    auto info = [this](const std::string& bundle, const PlistValue& value, PlistFormat format) {
        mac.build().addFile(bundle + "/Contents/Info.plist", value.serialize(format));
    };
    using Dictionary = PlistValue::Dictionary;
    // Gives the name used when Info.plist has no executable key, e.g. "/Applications/Fall11.app"
    // gives "Fall11".
    auto nameOf = [](const std::string& bundle) {
        return std::string(lastPathComponentWithoutExtension(bundle));
    };
    const std::vector<Case> cases{
        {"thin Mach-O", [this](const std::string& b) { addApp(b); }, true},
        {"universal Mach-O",
         [this](const std::string& b) {
             addApp(b, {Architecture::x86_64, Architecture::arm64});
         },
         true},
        {"FIFO as Info.plist",
         [this](const std::string& b) {
             mac.build().addDirectory(b + "/Contents/MacOS");
             fifo(b + "/Contents/Info.plist");
         },
         false},
        {"folder as code resources",
         [this](const std::string& b) {
             addApp(b);
             // A folder where the code-resources file belongs fails the check; an absent key file
             // would pass.
             mac.build().addDirectory(b + "/Contents/_CodeSignature/CodeResources");
         },
         false},
        {"socket as executable",
         [this, info](const std::string& b) {
             info(b, Dictionary{{"CFBundleExecutable", "Start"}}, PlistFormat::binary);
             mac.build().addDirectory(b + "/Contents/MacOS");
             // The executable named in the binary plist is a socket, so the check fails.
             socketFile(b + "/Contents/MacOS/Start");
         },
         false},
        {"missing executable",
         [this, info](const std::string& b) {
             // The named executable does not exist, and absence counts as acceptable.
             info(b, Dictionary{{"CFBundleExecutable", "Fehlt"}}, PlistFormat::xml);
         },
         true},
        {"number as executable name skips the check",
         [this, info](const std::string& b) {
             // A number means executableName gives nothing, so no executable is checked and the
             // FIFO at MacOS/3 is never looked at.
             info(b, Dictionary{{"CFBundleExecutable", 3}}, PlistFormat::xml);
             fifo(b + "/Contents/MacOS/3");
         },
         true},
        {"empty executable name",
         [info](const std::string& b) {
             // Unlike the numeric case this fails: the name exists but executablePath refuses it,
             // and a refused path counts against the bundle.
             info(b, Dictionary{{"CFBundleExecutable", ""}}, PlistFormat::xml);
         },
         false},
        {"slash in executable name",
         [info](const std::string& b) {
             // The name contains a slash, so executablePath refuses it even though it would point
             // back into MacOS.
             info(b, Dictionary{{"CFBundleExecutable", "../MacOS/x"}}, PlistFormat::xml);
         },
         false},
        {"dot as executable name",
         [info](const std::string& b) {
             info(b, Dictionary{{"CFBundleExecutable", "."}}, PlistFormat::xml);
         },
         false},
        {"dot dot as executable name",
         [info](const std::string& b) {
             info(b, Dictionary{{"CFBundleExecutable", ".."}}, PlistFormat::xml);
         },
         false},
        // Without an Info.plist the executable is looked up under the bundle name.
        {"no Info.plist, executable under the bundle name is a FIFO",
         [this, nameOf](const std::string& b) { fifo(b + "/Contents/MacOS/" + nameOf(b)); }, false},
        {"no Info.plist, file under the bundle name",
         [this, nameOf](const std::string& b) {
             mac.build().addFile(b + "/Contents/MacOS/" + nameOf(b), "#!/bin/sh\n", true);
         },
         true},
        {"malformed Info.plist counts as empty",
         [this, nameOf](const std::string& b) {
             // The truncated XML fails to parse and counts as an empty dictionary. The FIFO under
             // the bundle name is therefore checked and fails.
             mac.build().addFile(b + "/Contents/Info.plist", "<plist><dict><key>kaputt");
             fifo(b + "/Contents/MacOS/" + nameOf(b));
         },
         false},
        {"Info.plist that is an array counts as empty",
         [this, info, nameOf](const std::string& b) {
             // A top-level array has no keys, even though it holds the string
             // "CFBundleExecutable", so the bundle name is used.
             info(b, PlistValue(PlistValue::Array{"CFBundleExecutable"}), PlistFormat::xml);
             mac.build().addFile(b + "/Contents/MacOS/" + nameOf(b), "x", true);
         },
         true},
    };
    int index = 0;
    for (const auto& c : cases) {
        // Each case gets a fresh bundle, Fall0.app, Fall1.app and so on, so nothing from one case
        // affects another.
        const std::string bundle = "/Applications/Fall" + std::to_string(index++) + ".app";
        c.arrange(bundle);
        EXPECT_EQ(keyFilesRegular(bundle), c.expected) << c.name;
    }
}

// wrappedBundlePath needs exactly one real ".app" folder inside a real Wrapper folder. The entry
// listing includes hidden names, and the regularity check walks wrappers and wrapped bundles.
TEST_F(BundleLayoutTests, WrappedIosApplications) {
    // One real ".app" folder in the wrapper.
    addApp("/Applications/Spiel.app/Wrapper/Spiel.app");
    mac.build().addFile("/Applications/Spiel.app/Wrapper/iTunesMetadata.plist", "<plist/>");
    mac.build().addFile("/Applications/Spiel.app/Wrapper/.versteckt", "");
    EXPECT_EQ(BundleLayout::wrappedBundlePath(mac.root(), "/Applications/Spiel.app"),
              std::optional<std::string>("/Applications/Spiel.app/Wrapper/Spiel.app"));
    // Sorted by byte value: '.' comes before 'S', which comes before 'i', giving ".versteckt",
    // "Spiel.app", "iTunesMetadata.plist".
    EXPECT_EQ(BundleLayout::sortedWrapperEntries(mac.root(), "/Applications/Spiel.app"),
              (std::vector<std::string>{".versteckt", "Spiel.app", "iTunesMetadata.plist"}));
    EXPECT_TRUE(BundleLayout::wrapperHasOnlyRegularEntries(mac.root(), "/Applications/Spiel.app"));

    // Two, or one that is only a link, or a wrapper that is a link: no wrapped bundle.
    addApp("/Applications/Zwei.app/Wrapper/A.app");
    addApp("/Applications/Zwei.app/Wrapper/B.app");
    mac.build().addSymlink("/Applications/Link.app/Wrapper/Spiel.app",
                           "/Applications/Spiel.app/Wrapper/Spiel.app");
    mac.build().addSymlink("/Applications/Umweg.app/Wrapper", "/Applications/Spiel.app/Wrapper");
    // Zwei.app has two bundles, Link.app's only bundle is a link, Umweg.app's Wrapper is itself a
    // link, and Fehlt.app does not exist. Each gives no wrapped bundle.
    for (const char* none : {"/Applications/Zwei.app", "/Applications/Link.app", "/Applications/Umweg.app",
                             "/Applications/Fehlt.app"}) {
        EXPECT_EQ(BundleLayout::wrappedBundlePath(mac.root(), none), std::nullopt) << none;
    }
    // A missing bundle yields an empty list rather than an error.
    EXPECT_TRUE(BundleLayout::sortedWrapperEntries(mac.root(), "/Applications/Fehlt.app").empty());

    struct Case {
        std::string name;
        std::function<void(const std::string& app)> arrange;
        bool expected;
    };
    const std::vector<Case> cases{
        {"no wrapper at all", [](const std::string&) {}, true},
        {"wrapper is a file", [this](const std::string& a) { mac.build().addFile(a + "/Wrapper", "x"); },
         false},
        {"wrapper is a link to a folder",
         [this](const std::string& a) {
             // Unlike wrappedBundlePath, the regularity check accepts a Wrapper that links to a
             // real folder.
             mac.build().addSymlink(a + "/Wrapper", "/Applications/Spiel.app/Wrapper");
         },
         true},
        {"FIFO in the wrapper", [this](const std::string& a) { fifo(a + "/Wrapper/rohr"); }, false},
        {"socket in the wrapper",
         [this](const std::string& a) {
             mac.build().addDirectory(a + "/Wrapper");
             socketFile(a + "/Wrapper/s");
         },
         false},
        {"dangling link in the wrapper is passed over",
         [this](const std::string& a) { mac.build().addSymlink(a + "/Wrapper/weg", "/fehlt"); }, true},
        {".app that is a file",
         [this](const std::string& a) { mac.build().addFile(a + "/Wrapper/X.app", "x"); }, false},
        {".app with a FIFO as Info.plist",
         [this](const std::string& a) {
             mac.build().addDirectory(a + "/Wrapper/X.app/Contents");
             // A ".app" entry inside the wrapper is itself checked for regular key files.
             fifo(a + "/Wrapper/X.app/Contents/Info.plist");
         },
         false},
        {"wrapped bundle that is a file",
         [this](const std::string& a) { mac.build().addFile(a + "/WrappedBundle", "x"); }, false},
        {"wrapped bundle that is a dangling link",
         [this](const std::string& a) { mac.build().addSymlink(a + "/WrappedBundle", "/fehlt"); }, true},
        {"wrapped bundle with regular key files",
         [this](const std::string& a) { addApp(a + "/WrappedBundle"); }, true},
        {"wrapped bundle with a FIFO as Info.plist",
         [this](const std::string& a) {
             mac.build().addDirectory(a + "/WrappedBundle/Contents");
             fifo(a + "/WrappedBundle/Contents/Info.plist");
         },
         false},
    };
    int index = 0;
    for (const auto& c : cases) {
        const std::string app = "/Applications/Ios" + std::to_string(index++) + ".app";
        // The bundle folder exists before each case, so "no wrapper at all" tests an existing
        // bundle rather than a missing one.
        mac.build().addDirectory(app);
        c.arrange(app);
        EXPECT_EQ(BundleLayout::wrapperHasOnlyRegularEntries(mac.root(), app), c.expected) << c.name;
    }
}

// The scan returns true when it finds a FIFO or socket, false when it finds none, and nullopt when
// it runs out of links or time.
TEST_F(BundleLayoutTests, SpecialFileScan) {
    const std::string plain = addApp("/Applications/Normal.app");
    // The relative link points at a regular file inside the bundle, so it does not count as
    // special.
    mac.build().addSymlink(plain + "/Contents/Resources/verweis", "../MacOS/Beispiel");
    EXPECT_EQ(scan(plain), std::optional<bool>(false));

    const std::string withSocket = addApp("/Applications/Socket.app");
    socketFile(withSocket + "/Contents/Resources/s");
    EXPECT_EQ(scan(withSocket), std::optional<bool>(true));

    const std::string withFifo = addApp("/Applications/Rohr.app");
    // The FIFO sits two folders down, so the scan must descend into subfolders.
    fifo(withFifo + "/Contents/Resources/Tief/rohr");
    EXPECT_EQ(scan(withFifo), std::optional<bool>(true));

    // A link to a FIFO elsewhere in the root; a link to "/dev/null" means the root's own /dev/null,
    // which this Mac lacks, never the host's device.
    fifo("/private/var/rohr");
    const std::string linked = addApp("/Applications/Verweis.app");
    // The link leaves the bundle. Its absolute target is resolved inside the root and reaches the
    // FIFO there.
    mac.build().addSymlink(linked + "/Contents/Resources/rohr", "/private/var/rohr");
    EXPECT_EQ(scan(linked), std::optional<bool>(true));
    const std::string nullLink = addApp("/Applications/Null.app");
    mac.build().addSymlink(nullLink + "/Contents/Resources/null", "/dev/null");
    EXPECT_EQ(scan(nullLink), std::optional<bool>(false));

    // Limits: more links than allowed, or no time left, give up.
    const std::string links = addApp("/Applications/Links.app");
    for (int i = 0; i < 3; ++i) {
        mac.build().addSymlink(links + "/Contents/l" + std::to_string(i), "Info.plist");
    }
    // With three links, a limit of 3 lets the scan finish with false, while a limit of 2 makes it
    // give up with nullopt.
    EXPECT_EQ(scan(links, 3), std::optional<bool>(false));
    EXPECT_EQ(scan(links, 2), std::nullopt);
    ManualContinuousClock frozen;
    // A frozen clock with a 0 s budget has no time left from the start, so even the plain bundle
    // gives nullopt, with no dependence on real timing.
    EXPECT_EQ(BundleLayout::scanForSpecialFiles(mac.root(), plain, 10, 0s, frozen), std::nullopt);

    // Nothing to scan.
    EXPECT_EQ(scan(plain + "/Contents/Info.plist"), std::optional<bool>(false));
    EXPECT_EQ(scan("/Applications/Fehlt.app"), std::optional<bool>(false));
}

TEST(BundleLayoutIdentityRootTests, ALinkToTheNullDeviceIsSpecial) {
    // With the root "/" (as on a Mac) "/dev/null" is the real character device.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("velmora-null-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "Null.app/Contents");
    std::filesystem::create_symlink("/dev/null", folder / "Null.app/Contents/null");
    // With the root "/" the absolute link target is the host's own /dev/null, a character device,
    // so the scan reports it as special.
    const velmora::platform::SystemRoot root("/");
    EXPECT_EQ(BundleLayout::scanForSpecialFiles(root, (folder / "Null.app").string(), 10, 120s,
                                                SystemContinuousClock()),
              std::optional<bool>(true));
    std::filesystem::remove_all(folder);
}

TEST_F(BundleLayoutTests, ReadsOnlyRegularFilesAndOnlyUpToTheLimit) {
    // A repeating alphabet pattern makes any truncation visible when compared with a prefix of the
    // same string.
    std::string large(3 * 1024 * 1024, '\0');
    for (std::size_t i = 0; i < large.size(); ++i) {
        large[i] = static_cast<char>('a' + i % 26);
    }
    mac.build().addFile("/Library/gross", large);
    mac.build().addFile("/Library/klein", "kurz");
    mac.build().addFile("/Library/leer", "");
    mac.build().addDirectory("/Library/Ordner");
    mac.build().addSymlink("/Library/verweis", "/Library/klein");
    mac.build().addSymlink("/Library/hinaus", "/../../../../../../etc/hostname");
    fifo("/Library/rohr");

    const auto limited = readRegularFile(mac.root(), "/Library/gross", BundleLayout::propertyListBytesLimit);
    ASSERT_TRUE(limited.has_value());
    // The property-list limit cuts the 3 MiB file to its first 1,048,576 bytes, i.e. 1 MiB.
    EXPECT_EQ(*limited, large.substr(0, 1'048'576));

    struct Case {
        const char* path;
        std::size_t limit;
        std::optional<std::string> expected;
    };
    // A limit of 2 gives a prefix and a limit of 0 gives nothing. A link to a regular file is
    // followed. Empty files, folders, FIFOs, missing paths and relative paths give nullopt, not an
    // empty string.
    const std::vector<Case> cases{
        {"/Library/klein", 1024, "kurz"},
        {"/Library/klein", 2, "ku"},
        {"/Library/klein", 0, std::nullopt},
        {"/Library/verweis", 1024, "kurz"},
        {"/Library/leer", 1024, std::nullopt},
        {"/Library/Ordner", 1024, std::nullopt},
        {"/Library/rohr", 1024, std::nullopt},
        {"/Library/fehlt", 1024, std::nullopt},
        // Climbing out of the root ends at its top: the host's file is never read.
        {"/Library/hinaus", 1024, std::nullopt},
        {"relativ", 1024, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(readRegularFile(mac.root(), c.path, c.limit), c.expected) << c.path << " " << c.limit;
    }

    // A file that grew after its status was taken is read on to its end, up to the limit.
    mac.build().addFile("/Library/wachsend", "anfang");
    const std::string grown = "anfang" + large.substr(0, 10'000);
    const struct {
        std::size_t limit;
        std::string expected;
    } growing[] = {{1024 * 1024, grown}, {6, "anfang"}, {5'000, grown.substr(0, 5'000)}, {10'006, grown}};
    for (const auto& c : growing) {
        // The descriptor and its status are taken before the file is rewritten larger, so the
        // status holds the old 6-byte size.
        const int fd = ::open(mac.host("/Library/wachsend").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        struct stat before {};
        ASSERT_EQ(::fstat(fd, &before), 0);
        mac.build().addFile("/Library/wachsend", grown);
        // Reading goes past the stale size up to the limit. Limits of 1 MiB and 10,006 give all
        // 10,006 bytes, a limit of 6 gives "anfang" and a limit of 5,000 gives a 5,000-byte
        // prefix.
        EXPECT_EQ(readRegularFile(fd, before, c.limit), c.expected) << c.limit;
        ::close(fd);
        // Restores the 6-byte file so the next iteration again starts from the short version.
        mac.build().addFile("/Library/wachsend", "anfang");
    }

    mac.build().addFile("/Library/Datei", "x");
    // Regular files, links to them and missing paths pass. Folders, FIFOs, paths below a file and
    // relative paths fail.
    const std::pair<const char*, bool> presence[] = {
        {"/Library/klein", true},
        {"/Library/verweis", true},
        {"/Library/fehlt", true},
        {"/Library/Ordner", false},
        {"/Library/rohr", false},
        // Below a file: ENOTDIR, not "absent".
        {"/Library/Datei/unter", false},
        {"relativ", false},
    };
    for (const auto& [path, expected] : presence) {
        EXPECT_EQ(isRegularFileOrAbsent(mac.root(), path), expected) << path;
    }
}

}  // namespace
}  // namespace ostrakit
