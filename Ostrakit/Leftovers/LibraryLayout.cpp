/*
 * Builds every path the leftover and orphan analysis uses from two normalised roots, the user's
 * home and the system root, and lists the system's own applications from their Info.plists. The
 * constructor normalises both roots once. underSystemRoot and underUserLibrary join relative paths
 * onto them, and every folder table is built from those two helpers on each call.
 * systemAppIdentities walks systemApplicationFolders through the SystemRoot, so listing, status
 * and bundle reading happen in the host tree that root maps to.
 */
#include "Ostrakit/Leftovers/LibraryLayout.hpp"

#include <sys/stat.h>

#include "Ostrakit/Foundation/BundleLayout.hpp"
#include "Ostrakit/Records/AppleComponent.hpp"
#include "Ostrakit/Scanning/ScanFiles.hpp"
#include "Platform/SystemRoot.hpp"
#include "Support/PlistValue.hpp"
#include "Support/TextUnicode.hpp"

namespace ostrakit {

using velmora::platform::SystemRoot;

namespace {

// Falls back to the path as given when canonicalPath yields nothing. The size check keeps "/"
// intact, and only one trailing slash is removed: "/Users/a/" becomes "/Users/a", but "/x//"
// becomes "/x/".
std::string normalized(const std::shared_ptr<const SystemRoot>& root, std::string_view path) {
    std::string result = AppleComponent(root).canonicalPath(path).value_or(std::string(path));
    if (result.size() >= 2 && result.back() == '/') {
        result.pop_back();
    }
    return result;
}

}  // namespace

// home is read before the call, so moving root into the argument list leaves nothing reading a
// moved-from pointer.
LibraryLayout LibraryLayout::current(std::shared_ptr<const SystemRoot> root) {
    const std::string home = root->homeDirectory();
    return LibraryLayout(std::move(root), home, "/");
}

LibraryLayout::LibraryLayout(std::shared_ptr<const SystemRoot> root, std::string_view home,
                             std::string_view systemRoot)
    : root_(std::move(root)), home_(normalized(root_, home)), systemRoot_(normalized(root_, systemRoot)) {}

// Compares the normalised strings and the host root of each SystemRoot rather than the pointers,
// so layouts built from distinct SystemRoot objects over the same host tree compare equal.
bool operator==(const LibraryLayout& a, const LibraryLayout& b) {
    return a.home_ == b.home_ && a.systemRoot_ == b.systemRoot_ && a.root_->hostRoot() == b.root_->hostRoot();
}

std::string LibraryLayout::underSystemRoot(std::string_view relative) const {
    // Avoids a double slash: "Library" under root "/" gives "/Library", and under "/tmp/mac" it
    // gives "/tmp/mac/Library".
    if (systemRoot_ == "/") {
        return "/" + std::string(relative);
    }
    return systemRoot_ + "/" + std::string(relative);
}

std::string LibraryLayout::underUserLibrary(std::string_view relative) const {
    return home_ + "/Library/" + std::string(relative);
}

// The fourth field is true only for Application Support, Caches and Logs under the user's Library
// and for the system-wide Application Support. Preferences appears twice, once for ByHost, so a
// kind can map to several entries.
std::vector<LeftoverLocation> LibraryLayout::leftoverLocations() const {
    using K = LeftoverKind;
    using N = LeftoverNaming;
    return {
        {K::container, underUserLibrary("Containers"), N::bundleID, false},
        {K::groupContainer, underUserLibrary("Group Containers"), N::groupContainer, false},
        {K::applicationSupport, underUserLibrary("Application Support"), N::bundleID, true},
        {K::caches, underUserLibrary("Caches"), N::bundleID, true},
        {K::preferences, underUserLibrary("Preferences"), N::preferences, false},
        {K::preferences, underUserLibrary("Preferences/ByHost"), N::preferences, false},
        {K::savedState, underUserLibrary("Saved Application State"), N::savedState, false},
        {K::httpStorage, underUserLibrary("HTTPStorages"), N::bundleID, false},
        {K::webKit, underUserLibrary("WebKit"), N::bundleID, false},
        {K::logs, underUserLibrary("Logs"), N::bundleID, true},
        {K::applicationScripts, underUserLibrary("Application Scripts"), N::bundleID, false},
        {K::applicationSupport, underSystemRoot("Library/Application Support"), N::bundleID, true},
        {K::caches, underSystemRoot("Library/Caches"), N::bundleID, false},
        {K::preferences, underSystemRoot("Library/Preferences"), N::preferences, false},
    };
}

std::vector<std::string> LibraryLayout::applicationFolders() const {
    return {underSystemRoot("Applications"), home_ + "/Applications"};
}

std::vector<std::string> LibraryLayout::systemApplicationFolders() const {
    return {underSystemRoot("System/Applications"), underSystemRoot("System/Applications/Utilities"),
            underSystemRoot("System/Library/CoreServices"),
            underSystemRoot("System/Library/CoreServices/Applications")};
}

std::vector<std::string> LibraryLayout::componentFolders() const {
    return {underSystemRoot("Library/PreferencePanes"), underSystemRoot("Library/Screen Savers"),
            underSystemRoot("Library/Extensions"), underUserLibrary("PreferencePanes"),
            underUserLibrary("Screen Savers")};
}

std::vector<std::string> LibraryLayout::audioPlugInFolders() const {
    return {underSystemRoot("Library/Audio/Plug-Ins"), underUserLibrary("Audio/Plug-Ins")};
}

// Every entry goes through the same two helpers, so pointing the layout at a test tree moves the
// whole protected set with it.
std::vector<std::string> LibraryLayout::protectedPaths() const {
    std::vector<std::string> paths;
    for (const char* relative :
         {"System", "usr", "bin", "sbin", "private", "etc", "var", "tmp", "cores", "dev", "Library/Apple",
          "Library/Keychains", "Library/Application Support/com.apple.TCC"}) {
        paths.push_back(underSystemRoot(relative));
    }
    for (const char* relative :
         {"Mobile Documents", "Keychains", "Mail", "Messages", "Photos", "CloudStorage", "Accounts", "Safari",
          "Application Support/MobileSync", "Application Support/com.apple.TCC",
          "Application Support/AddressBook", "Application Support/CallHistoryDB",
          "Application Support/Knowledge", "Application Support/FileProvider",
          "Application Support/CloudDocs", "Application Support/com.apple.sharedfilelist",
          "Preferences/loginwindow.plist"}) {
        paths.push_back(underUserLibrary(relative));
    }
    return paths;
}

// A plain prefix test on the argument as given. With root "/", "/Library/Foo" counts, but
// "/Library" alone and "/LibraryX" do not, because of the trailing slash.
bool LibraryLayout::isSystemWide(std::string_view path) const {
    return path.starts_with(underSystemRoot("Library") + "/");
}

SystemAppIdentities LibraryLayout::systemAppIdentities() const {
    SystemAppIdentities identities;
    for (const std::string& folder : systemApplicationFolders()) {
        const auto names = ScanFiles::listFolder(*root_, folder);
        // A folder that cannot be listed is skipped without any error.
        if (!names) {
            continue;
        }
        for (const std::string& name : *names) {
            // The suffix test ignores case, so "Foo.APP" counts. The substr below drops those four
            // characters whatever their case.
            if (!velmora::support::lowercased(name).ends_with(".app")) {
                continue;
            }
            const std::string path = folder + "/" + name;
            const auto host = root_->resolveParent(path);
            struct stat status {};
            // The check runs on the host path that resolveParent maps to. lstat does not follow a
            // final symbolic link, so a link named ".app" fails S_ISDIR and is skipped, as is any
            // item resolveParent cannot map.
            if (!host || ::lstat(host->c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
                continue;
            }
            const BundleLayout bundle = BundleLayout::ofBundle(*root_, path);
            const auto bytes =
                readRegularFile(*root_, bundle.infoPlist, BundleLayout::propertyListBytesLimit);
            // When reading or parsing fails, bytes or info stays empty and only the folder name
            // below is recorded.
            const auto info = bytes ? velmora::support::PlistValue::tryParse(*bytes) : std::nullopt;
            // A plist whose top level is not a dictionary contributes no keys.
            if (info && info->dictionary() != nullptr) {
                if (const std::string* identifier = info->stringForKey("CFBundleIdentifier")) {
                    // Identifiers are stored lower-cased, while display names keep their case.
                    identities.identifiers.insert(velmora::support::lowercased(*identifier));
                }
                if (const std::string* bundleName = info->stringForKey("CFBundleName")) {
                    identities.names.insert(*bundleName);
                }
            }
            // Recorded whatever the plist held, so "Safari.app" always contributes "Safari".
            identities.names.insert(name.substr(0, name.size() - 4));
        }
    }
    return identities;
}

}  // namespace ostrakit
