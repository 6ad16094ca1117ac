#include "Ostrakit/Monitoring/AppFolderFingerprint.hpp"

#include "Ostrakit/Monitoring/WatchScope.hpp"

namespace ostrakit {

AppFolderFingerprint AppFolderFingerprint::of(const velmora::platform::SystemRoot& root, std::string_view folder) {
    AppInventorySource::Walk walk = AppInventorySource::entries(root, folder, WatchScope::applicationFolderDepth);
    AppFolderFingerprint fingerprint;
    fingerprint.bundles.reserve(walk.entries.size());
    for (auto& entry : walk.entries) {
        std::optional<FileFingerprint> bundle;
        if (entry.kind == AppInventorySource::Entry::Kind::bundle) {
            bundle = FileFingerprint::ofBundle(root, entry.path);
        }
        fingerprint.bundles.emplace_back(std::move(entry), std::move(bundle));
    }
    fingerprint.unreadableFolders = std::move(walk.unreadableFolders);
    return fingerprint;
}

}  // namespace ostrakit
