/*
 * Puts a fingerprint-checked cache in front of another signing inspector. Every public entry ends
 * in inspectResolved with three things: the caller's path as key, the path actually inspected, and
 * a fingerprint. inspect and inspectFingerprinted resolve links first, while inspectLinkFree and
 * inspectReadBundle take the path as given.
 */
#include "Ostrakit/AppMetadata/CachingSigningInspector.hpp"

#include "Ostrakit/AppMetadata/MetadataFiles.hpp"
#include "Platform/SystemRoot.hpp"

namespace ostrakit {

CachingSigningInspector::CachingSigningInspector(std::shared_ptr<const velmora::platform::SystemRoot> root,
                                                 std::shared_ptr<const SigningInspecting> inspector)
    : root_(std::move(root)), inspector_(std::move(inspector)) {}

SigningInspection CachingSigningInspector::inspect(std::string_view path) const {
    const std::string resolved = MetadataFiles::resolvedPath(*root_, path);
    return inspectResolved(path, resolved, FileFingerprint::ofBundle(*root_, resolved));
}

SigningInspection CachingSigningInspector::inspectFingerprinted(std::string_view path,
                                                                const FileFingerprint& fingerprint) const {
    const std::string resolved = MetadataFiles::resolvedPath(*root_, path);
    // Resolving changed the path, so the caller's fingerprint is of the link and is replaced by
    // one of the resolved bundle.
    if (resolved != path) {
        return inspectResolved(path, resolved, FileFingerprint::ofBundle(*root_, resolved));
    }
    return inspectResolved(path, resolved, fingerprint);
}

SigningInspection CachingSigningInspector::inspectLinkFree(std::string_view path,
                                                           const FileFingerprint& fingerprint) const {
    return inspectResolved(path, std::string(path), fingerprint);
}

SigningInspection CachingSigningInspector::inspectReadBundle(std::string_view path,
                                                             const FileFingerprint& fingerprint) const {
    return inspectResolved(path, std::string(path), fingerprint, true);
}

SigningInspection CachingSigningInspector::inspectResolved(std::string_view path, const std::string& resolved,
                                                           const std::optional<FileFingerprint>& fingerprint,
                                                           bool keyFilesRead) const {
    // Without a fingerprint no entry can be checked, so any stale one is dropped and the answer is
    // neither read from nor stored in the cache.
    if (!fingerprint) {
        {
            std::lock_guard lock(mutex_);
            cache_.removeValue(path);
        }
        return inspector_->inspect(resolved);
    }
    {
        std::lock_guard lock(mutex_);
        if (auto stored = cache_.value(path, *fingerprint)) {
            return SigningInspection::completed(std::move(*stored));
        }
    }
    // Only the read-bundle entry hands the fingerprint on to the inner inspector.
    SigningInspection answer =
        keyFilesRead ? inspector_->inspectReadBundle(resolved, *fingerprint) : inspector_->inspect(resolved);
    // Only completed answers are stored, so a time-out is asked again on the next call.
    if (answer.isCompleted()) {
        std::lock_guard lock(mutex_);
        cache_.setValue(answer.signingInfo(), path, *fingerprint);
    }
    return answer;
}

}  // namespace ostrakit
