#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Ostrakit/Foundation/FileFingerprint.hpp"
#include "Ostrakit/Scanning/AppFolderReadObserver.hpp"
#include "Ostrakit/Scanning/AppInventorySource.hpp"

namespace ostrakit {

// The state of one application folder as far as the inventory cares: every application the folder
// walk finds (three levels deep) with its bundle fingerprint (none for a link to an application), and
// the folders the walk could not list. It changes when an application comes, goes or is replaced, when
// a bundle's signature resources (or, unsigned, its Info.plist) change, when a link changes its target,
// and when a folder becomes listable or unlistable.
struct AppFolderFingerprint {
    // In the walk's order (sorted by path, each path once), so list equality is map equality.
    std::vector<std::pair<AppInventorySource::Entry, std::optional<FileFingerprint>>> bundles;
    std::vector<std::string> unreadableFolders;

    static AppFolderFingerprint of(const velmora::platform::SystemRoot& root, std::string_view folder);
    // The same, with each part that `read` took at or after `since` (on its observer's clock) taken
    // from it instead of from disk: the walk, and the fingerprints of the bundles the walk finds that
    // the read found alike.
    static AppFolderFingerprint of(const velmora::platform::SystemRoot& root, std::string_view folder,
                                   const AppFolderRead& read, std::uint64_t since);
    // What the read saw of its folder; none when it names no part for some entry.
    static std::optional<AppFolderFingerprint> seenBy(const AppFolderRead& read);

    friend bool operator==(const AppFolderFingerprint&, const AppFolderFingerprint&) = default;
};

}  // namespace ostrakit
