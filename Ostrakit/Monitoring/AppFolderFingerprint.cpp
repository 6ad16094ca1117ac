/*
 * Builds the fingerprint of an application folder: its walk entries, each bundle paired with its
 * file fingerprint. The parts of a scan's AppFolderRead that were taken at or after `since` are
 * reused, and everything older is read from disk again. seenBy instead takes the read entirely as
 * it stands, without touching the disk.
 */
#include "Ostrakit/Monitoring/AppFolderFingerprint.hpp"

#include <map>

#include "Ostrakit/Monitoring/WatchScope.hpp"

namespace ostrakit {

namespace {

// The inventory's walk is the one a folder's fingerprint is made of.
static_assert(AppInventorySource::maxDepth == WatchScope::applicationFolderDepth);

}  // namespace

AppFolderFingerprint AppFolderFingerprint::of(const velmora::platform::SystemRoot& root, std::string_view folder) {
    // With an empty read, the walk and every bundle are read from disk.
    return of(root, folder, AppFolderRead{}, 0);
}

AppFolderFingerprint AppFolderFingerprint::of(const velmora::platform::SystemRoot& root,
                                              std::string_view folder, const AppFolderRead& read,
                                              std::uint64_t since) {
    // The read's walk is reused only if it names a folder, was walked at or after `since`, and
    // pairs its bundles one to one with its entries. For example, with `since` at 5 and `walkedAt`
    // at 4, the folder is walked again.
    const bool readWalkHolds =
        !read.folder.empty() && read.walkedAt >= since && read.bundles.size() == read.walk.entries.size();
    AppInventorySource::Walk walk =
        readWalkHolds ? read.walk
                      : AppInventorySource::entries(root, folder, WatchScope::applicationFolderDepth);
    // The read's bundles taken late enough, by path: both walks list each path once.
    std::map<std::string_view, std::size_t> taken;
    // Single bundles can be reused even when the walk was taken afresh.
    if (read.bundles.size() == read.walk.entries.size()) {
        for (std::size_t index = 0; index < read.bundles.size(); ++index) {
            if (read.bundles[index].readAt >= since) {
                taken.emplace(read.walk.entries[index].path, index);
            }
        }
    }
    AppFolderFingerprint fingerprint;
    fingerprint.bundles.reserve(walk.entries.size());
    for (auto& entry : walk.entries) {
        std::optional<FileFingerprint> bundle;
        if (entry.kind == AppInventorySource::Entry::Kind::bundle) {
            const auto found = taken.find(entry.path);
            // An entry that differs from the read's entry at the same path has its bundle read
            // again.
            if (found != taken.end() && read.walk.entries[found->second] == entry) {
                bundle = read.bundles[found->second].fingerprint;
            } else {
                bundle = FileFingerprint::ofBundle(root, entry.path);
            }
        }
        fingerprint.bundles.emplace_back(std::move(entry), std::move(bundle));
    }
    fingerprint.unreadableFolders = std::move(walk.unreadableFolders);
    return fingerprint;
}

std::optional<AppFolderFingerprint> AppFolderFingerprint::seenBy(const AppFolderRead& read) {
    // Without a bundle for each entry, the read cannot be paired, so no fingerprint is given.
    if (read.bundles.size() != read.walk.entries.size()) {
        return std::nullopt;
    }
    AppFolderFingerprint fingerprint;
    fingerprint.bundles.reserve(read.walk.entries.size());
    for (std::size_t index = 0; index < read.walk.entries.size(); ++index) {
        const auto& entry = read.walk.entries[index];
        fingerprint.bundles.emplace_back(entry, entry.kind == AppInventorySource::Entry::Kind::bundle
                                                    ? read.bundles[index].fingerprint
                                                    : std::nullopt);
    }
    fingerprint.unreadableFolders = read.walk.unreadableFolders;
    return fingerprint;
}

}  // namespace ostrakit
