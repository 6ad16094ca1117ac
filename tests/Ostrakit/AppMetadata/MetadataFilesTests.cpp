/*
 * Table test for `MetadataFiles::isInspectableCode`, asked three ways for each bundle: by path
 * through the root, against `byPath` (the rule restated with `stat` and `BundleLayout`), and from
 * a `BundleWalk` result. Each row arranges one bundle under its own Fall<n>.app path. The walk
 * overload returns an optional; `nullopt` means the walk cannot tell, so that answer is compared
 * only when present. The walk runs only when the bundle opens as a folder, and it must come out
 * clean.
 */
#include "Ostrakit/AppMetadata/MetadataFiles.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "../Foundation/TempMac.hpp"
#include "Ostrakit/Foundation/BundleLayout.hpp"
#include "Platform/BundleWalk.hpp"
#include "Support/ContinuousClock.hpp"

namespace ostrakit {
namespace {

using testing::TempMac;
using velmora::platform::BundleWalk;
using velmora::platform::WalkedBundle;
using velmora::sim::MacBuilder;
namespace fs = std::filesystem;

// Whether code may be handed to the code-signing calls is asked three ways: through descriptors of the
// bundle's folders, from what a deep check's walk found, and (the rule itself) path by path through the
// root. Each row arranges one bundle; all three must give its answer, the walk only where it tells.
TEST(MetadataFilesTests, InspectableCodeAnswersAlikeByFolderByWalkAndByPath) {
    TempMac mac;
    // Builds a plain bundle with no extra files, unlike the deep-check fixture.
    const auto app = [&mac](const std::string& path) {
        MacBuilder::AppBundle bundle;
        bundle.path = path;
        bundle.bundleIdentifier = "de.example.app";
        bundle.name = "App";
        bundle.icon = true;
        mac.build().addApp(bundle);
    };
    // Rewrites Info.plist so it names only the given executable.
    const auto info = [&mac](const std::string& bundle, const std::string& executable) {
        mac.build().addFile(
            bundle + "/Contents/Info.plist",
            "<plist><dict><key>CFBundleExecutable</key><string>" + executable + "</string></dict></plist>");
    };
    const auto replaceWithFolder = [&mac](const std::string& path) {
        fs::remove_all(mac.host(path));
        mac.build().addDirectory(path);
    };
    // Moves the entry elsewhere in the root and leaves a symlink in its place.
    const auto moveAway = [&mac](const std::string& path, const std::string& to) {
        fs::create_directories(mac.host(to).parent_path());
        fs::rename(mac.host(path), mac.host(to));
        mac.build().addSymlink(path, to);
    };
    // Restates the rule. A path that cannot be stat'ed is not code, and a regular file counts as a
    // bare program. A folder qualifies only if its key files are regular. If the folder wraps an
    // application, the wrapper may contain only regular entries.
    const auto byPath = [&mac](const std::string& path) {
        struct stat status {};
        if (!mac.root().stat(path, status)) {
            return false;
        }
        if (S_ISREG(status.st_mode)) {
            return true;
        }
        if (!S_ISDIR(status.st_mode) ||
            !BundleLayout::ofBundle(mac.root(), path).hasRegularKeyFiles(mac.root())) {
            return false;
        }
        return !MetadataFiles::wrappedApplicationRoot(mac.root(), path) ||
               BundleLayout::wrapperHasOnlyRegularEntries(mac.root(), path);
    };
    // Shared link targets outside every bundle: a plist file, a folder and an executable.
    mac.build().addFile("/Library/Kopie/Info.plist", "<plist><dict/></plist>");
    mac.build().addDirectory("/Library/Kopie/Ordner");
    mac.build().addFile("/Library/Kopie/App", "programm", true);

    struct Case {
        const char* name;
        std::function<void(const std::string& bundle)> arrange;
        bool expected;
    };
    const std::vector<Case> cases{
        {"bundle", [&](const std::string& b) { app(b); }, true},
        {"program", [&](const std::string& b) { mac.build().addFile(b, "programm", true); }, true},
        {"nothing", [](const std::string&) {}, false},
        {"Info.plist is a folder",
         [&](const std::string& b) {
             app(b);
             replaceWithFolder(b + "/Contents/Info.plist");
         },
         false},
        {"Info.plist is a link to a file",
         [&](const std::string& b) {
             app(b);
             fs::remove(mac.host(b + "/Contents/Info.plist"));
             mac.build().addSymlink(b + "/Contents/Info.plist", "/Library/Kopie/Info.plist");
         },
         true},
        {"Info.plist is a link to a folder",
         [&](const std::string& b) {
             app(b);
             fs::remove(mac.host(b + "/Contents/Info.plist"));
             mac.build().addSymlink(b + "/Contents/Info.plist", "/Library/Kopie/Ordner");
         },
         false},
        {"seal is a folder",
         [&](const std::string& b) {
             app(b);
             replaceWithFolder(b + "/Contents/_CodeSignature/CodeResources");
         },
         false},
        {"signature folder is a file",
         [&](const std::string& b) {
             app(b);
             mac.build().addFile(b + "/Contents/_CodeSignature", "x");
         },
         false},
        {"signature folder is a link",
         [&](const std::string& b) {
             app(b);
             mac.build().addFile(b + "/Contents/_CodeSignature/CodeResources", "<plist/>");
             // `substr(14)` drops the leading "/Applications/", giving each row a copy folder of
             // its own, such as Kopien/Fall8.app/Siegel.
             moveAway(b + "/Contents/_CodeSignature", "/Library/Kopien/" + b.substr(14) + "/Siegel");
         },
         true},
        {"executable is a folder",
         [&](const std::string& b) {
             app(b);
             replaceWithFolder(b + "/Contents/MacOS/App");
         },
         false},
        {"executable missing",
         [&](const std::string& b) {
             // A missing executable still counts as inspectable; only entries of the wrong type
             // are rejected.
             app(b);
             fs::remove(mac.host(b + "/Contents/MacOS/App"));
         },
         true},
        {"executable folder missing",
         [&](const std::string& b) {
             app(b);
             fs::remove_all(mac.host(b + "/Contents/MacOS"));
         },
         true},
        {"executable folder is a file",
         [&](const std::string& b) {
             app(b);
             fs::remove_all(mac.host(b + "/Contents/MacOS"));
             mac.build().addFile(b + "/Contents/MacOS", "x");
         },
         false},
        {"executable folder is a link",
         [&](const std::string& b) {
             app(b);
             moveAway(b + "/Contents/MacOS", "/Library/Kopien/" + b.substr(14) + "/MacOS");
         },
         true},
        {"executable is a link to a folder",
         [&](const std::string& b) {
             app(b);
             fs::remove(mac.host(b + "/Contents/MacOS/App"));
             mac.build().addSymlink(b + "/Contents/MacOS/App", "/Library/Kopie/Ordner");
         },
         false},
        {"executable name leads elsewhere",
         [&](const std::string& b) {
             app(b);
             info(b, "../App");
         },
         false},
        {"executable name longer than a file name may be",
         [&](const std::string& b) {
             app(b);
             // 300 characters exceeds the usual 255-byte limit on a file name, so the name cannot
             // lead to a valid file.
             info(b, std::string(300, 'x'));
         },
         false},
        {"executable name of a folder beside the program",
         [&](const std::string& b) {
             app(b);
             // The name is valid but points at a folder beside the program, which is rejected like
             // an executable that is itself a folder.
             info(b, "Daten");
             mac.build().addDirectory(b + "/Contents/MacOS/Daten");
         },
         false},
        {"malformed Info.plist names the executable after the bundle",
         [&](const std::string& b) {
             app(b);
             mac.build().addFile(b + "/Contents/Info.plist", "<plist><dict><key>kaputt");
             // With a malformed Info.plist the executable is named after the bundle. For
             // "/Applications/Fall18.app", `substr(14, size - 18)` drops the 14-character prefix
             // and the 4-character ".app" to give "Fall18". A folder by that name makes the bundle
             // uninspectable.
             mac.build().addDirectory(b + "/Contents/MacOS/" + b.substr(14, b.size() - 18));
         },
         false},
        {"Contents is a link",
         [&](const std::string& b) {
             app(b);
             moveAway(b + "/Contents", "/Library/Kopien/" + b.substr(14) + "/Contents");
         },
         true},
        {"Contents is a file, the rest flat",
         [&](const std::string& b) {
             // With Contents a plain file, the bundle is taken as flat, and the executable at its
             // top qualifies.
             mac.build().addFile(b + "/Contents", "x");
             mac.build().addFile(b + "/App", "programm", true);
         },
         true},
        {"flat bundle whose executable is a folder",
         [&](const std::string& b) {
             mac.build().addFile(b + "/Info.plist",
                                 "<plist><dict><key>CFBundleExecutable</key><string>App</string>"
                                 "</dict></plist>");
             mac.build().addDirectory(b + "/App");
         },
         false},
        {"wrapped application", [&](const std::string& b) { app(b + "/Wrapper/Spiel.app"); }, true},
        {"wrapped application that is a file",
         [&](const std::string& b) { mac.build().addFile(b + "/Wrapper/Spiel.app", "x"); }, false},
    };
    const velmora::support::SystemContinuousClock clock;
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bundle = "/Applications/Fall" + std::to_string(index++) + ".app";
        c.arrange(bundle);
        EXPECT_EQ(MetadataFiles::isInspectableCode(mac.root(), bundle), c.expected);
        EXPECT_EQ(byPath(bundle), c.expected);
        // A bundle that does not open as a folder, such as a bare program or nothing, is not
        // walked.
        if (const auto folder = mac.root().openFolder(bundle)) {
            WalkedBundle walked;
            ASSERT_EQ(BundleWalk(mac.root(), 50000, std::chrono::seconds(120), clock).run(*folder, &walked),
                      BundleWalk::Outcome::clean);
            const auto answer = MetadataFiles::isInspectableCode(mac.root(), bundle, walked);
            // `value_or(expected)` lets a walk that cannot tell pass; a definite answer must
            // match.
            EXPECT_EQ(answer.value_or(c.expected), c.expected);
        }
    }
}

}  // namespace
}  // namespace ostrakit
