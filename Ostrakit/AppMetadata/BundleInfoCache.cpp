/*
 * Wraps a fingerprint cache of bundle facts in one mutex, so the inventory and the resolver can
 * share it from any thread. Each call holds the lock only for its single lookup, store or removal.
 */
#include "Ostrakit/AppMetadata/BundleInfoCache.hpp"

namespace ostrakit {

std::optional<AppBundleInfo> BundleInfoCache::info(std::string_view path,
                                                   const FileFingerprint& fingerprint) const {
    std::lock_guard lock(mutex_);
    return entries_.value(path, fingerprint);
}

void BundleInfoCache::remember(const AppBundleInfo& info, std::string_view path,
                               const FileFingerprint& fingerprint) {
    std::lock_guard lock(mutex_);
    entries_.setValue(info, path, fingerprint);
}

void BundleInfoCache::forget(std::string_view path) {
    std::lock_guard lock(mutex_);
    entries_.removeValue(path);
}

}  // namespace ostrakit
