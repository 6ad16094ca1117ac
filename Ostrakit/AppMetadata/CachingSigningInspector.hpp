#pragma once

#include <memory>
#include <mutex>

#include "Ostrakit/AppMetadata/SigningInspection.hpp"
#include "Ostrakit/Foundation/FingerprintCache.hpp"

namespace velmora::platform {
class SystemRoot;
}

namespace ostrakit {

// Remembers each path's signing answer while the bundle's fingerprint stays the same (for a bundle it
// follows the sealed-resources file, which re-signing or replacing changes). Keys are the paths as the
// callers pass them, so two links to one bundle are two entries. Time-outs are never stored. The lock
// is held only around the dictionary, never across an inspection; two callers missing together both
// inspect and the last answer stays.
class CachingSigningInspector final : public SigningInspecting {
  public:
    CachingSigningInspector(std::shared_ptr<const velmora::platform::SystemRoot> root,
                            std::shared_ptr<const SigningInspecting> inspector);

    SigningInspection inspect(std::string_view path) const override;
    // Uses the given fingerprint when the path leads through no link (it then names what would be
    // fingerprinted anyway); otherwise as inspect.
    SigningInspection inspectFingerprinted(std::string_view path, const FileFingerprint& fingerprint) const override;
    // The path needs no resolving: it is cached and inspected as given, under the given fingerprint.
    SigningInspection inspectLinkFree(std::string_view path, const FileFingerprint& fingerprint) const override;
    // The same, handing what the caller read on to the inspector when the cache misses.
    SigningInspection inspectReadBundle(std::string_view path,
                                        const FileFingerprint& fingerprint) const override;

  private:
    SigningInspection inspectResolved(std::string_view path, const std::string& resolved,
                                      const std::optional<FileFingerprint>& fingerprint,
                                      bool keyFilesRead = false) const;

    std::shared_ptr<const velmora::platform::SystemRoot> root_;
    std::shared_ptr<const SigningInspecting> inspector_;
    mutable std::mutex mutex_;
    mutable FingerprintCache<SigningInfo> cache_;
};

}  // namespace ostrakit
