#pragma once

#include <mutex>
#include <optional>
#include <string_view>

#include "Ostrakit/AppMetadata/AppBundleInfo.hpp"
#include "Ostrakit/Foundation/FingerprintCache.hpp"

namespace ostrakit {

// The facts of application bundles' Info.plists as a reader found them, kept per bundle path while the
// bundle's fingerprint stays the same. The application inventory and the resolver meet most bundles in
// the same scan; with one cache between them a bundle's Info.plist and localised names are read once.
//
// Holds only bundles reached with no link on the way (FileFingerprint::ofBundle's `linkFree`): their
// path is canonical and their Info.plist and resources sit in a real Contents folder, so every reader
// finds the same files under the same key. The name depends on the reader's preferred languages:
// readers sharing a cache name applications in the same languages. Safe from any thread; the lock is
// held only around the dictionary, never while a bundle is read.
class BundleInfoCache {
  public:
    std::optional<AppBundleInfo> info(std::string_view path, const FileFingerprint& fingerprint) const;
    void remember(const AppBundleInfo& info, std::string_view path, const FileFingerprint& fingerprint);
    // A read that found no usable Info.plist.
    void forget(std::string_view path);

  private:
    mutable std::mutex mutex_;
    FingerprintCache<AppBundleInfo> entries_;
};

}  // namespace ostrakit
