#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Ostrakit/Foundation/FileFingerprint.hpp"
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

    friend bool operator==(const AppFolderFingerprint&, const AppFolderFingerprint&) = default;
};

}  // namespace ostrakit
