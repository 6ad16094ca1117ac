#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/SystemRoot.hpp"
#include "Support/Log.hpp"
#include "Support/PlistValue.hpp"

namespace velmora::platform {
struct WalkedBundle;
}  // namespace velmora::platform

namespace ostrakit {

// The small file and path steps that every reader of application metadata shares.
struct MetadataFiles {
    // The path with every symbolic link resolved (inside the root), or the path unchanged when nothing
    // exists there: what a file URL "resolving symlinks" gives.
    static std::string resolvedPath(const velmora::platform::SystemRoot& root, std::string_view path);

    // The path for log lines: the console user's home written as "~".
    static std::string displayPath(const velmora::platform::SystemRoot& root, std::string_view path);

    // The outer folder of a wrapped iOS application: the path itself when it has no "Contents" entry
    // but a "Wrapper" or "WrappedBundle" entry (links not followed). A folder with both "Contents" and
    // "Wrapper" is an ordinary bundle.
    static std::optional<std::string> wrappedApplicationRoot(const velmora::platform::SystemRoot& root,
                                                             std::string_view path);

    // Whether the item at a path may be handed to the code-signing calls: it exists (links followed) and
    // is a regular file, or a folder whose key files are regular and, for a wrapped iOS application,
    // whose wrapper holds only regular entries. Anything else would block or mislead those calls.
    static bool isInspectableCode(const velmora::platform::SystemRoot& root, std::string_view path);
    // The same given what opening the path as a folder gave (toList false will do; absent where no
    // folder is there): the signing calls that follow can use that folder instead of opening the
    // bundle again.
    static bool isInspectableCode(const velmora::platform::SystemRoot& root, std::string_view path,
                                  const std::optional<velmora::platform::SystemRoot::Folder>& folder);
    // The same answer from what a walk of the folder at that path found, where it tells for certain;
    // absent where only a look at the disk can (a link on the way, a folder the walk could not list,
    // an Info.plist too large to have been kept, a wrapped iOS application).
    static std::optional<bool> isInspectableCode(const velmora::platform::SystemRoot& root,
                                                 std::string_view path,
                                                 const velmora::platform::WalkedBundle& walked);
    // The same answer for a bundle at its canonical path whose key files the caller has just read as
    // the look at them would (see SigningInspecting::inspectReadBundle): inspectable, but absent where
    // the path is so long that the look takes another way, which must then decide.
    static std::optional<bool> isInspectableReadBundle(const velmora::platform::SystemRoot& root,
                                                       std::string_view canonicalPath);

    // The property list at a path, read through the bounded regular-file read (1 MiB) and parsed in
    // any of the platform's formats (XML, binary, old text); absent unless it is a dictionary.
    static std::optional<velmora::support::PlistValue::Dictionary> readInfoDictionary(
        const velmora::platform::SystemRoot& root, std::string_view path);

    // The logger of one category of the core's log subsystem.
    static velmora::support::Logger logger(const char* category);
};

}  // namespace ostrakit
