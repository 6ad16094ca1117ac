/*
 * Runs deep signature checks through queue_ and remembers each verdict while the bundle's
 * fingerprint stays the same. verify resolves the path and fingerprints the bundle. It then
 * answers from the cache, from a recent time-out, or by joining a check already running for that
 * fingerprint, and only otherwise starts one. cachedVerdicts only reads the cache, and
 * requestCount counts verify calls, hits included.
 */
#include "Ostrakit/AppMetadata/DeepSignatureVerifier.hpp"

#include "Ostrakit/AppMetadata/MetadataFiles.hpp"
#include "Platform/SystemRoot.hpp"

namespace ostrakit {

DeepSignatureVerifier::DeepSignatureVerifier(std::shared_ptr<const velmora::platform::SystemRoot> root,
                                             std::shared_ptr<const SignatureValidating> validator, Now now)
    : root_(std::move(root)), validator_(std::move(validator)), now_(std::move(now)) {}

std::int64_t DeepSignatureVerifier::requestCount() const {
    std::lock_guard lock(mutex_);
    return requestCount_;
}

std::map<std::string, DeepSignatureVerdict> DeepSignatureVerifier::cachedVerdicts(
    const std::vector<std::string>& paths) const {
    std::map<std::string, DeepSignatureVerdict> result;
    for (const std::string& path : paths) {
        {
            // A path never checked has no verdict to confirm: its bundle is not read at all, which
            // spares the first scan after launch a look at every bundle.
            std::lock_guard lock(mutex_);
            if (!cache_.entries.contains(path)) {
                continue;
            }
        }
        // Fingerprinted outside the lock, since it reads the bundle on disk; the cache entry is
        // checked again under the lock afterwards.
        const auto fingerprint = FileFingerprint::ofBundle(*root_, MetadataFiles::resolvedPath(*root_, path));
        if (!fingerprint) {
            continue;
        }
        std::lock_guard lock(mutex_);
        if (auto verdict = cache_.value(path, *fingerprint)) {
            result.insert_or_assign(path, *verdict);
        }
    }
    return result;
}

DeepSignatureVerdict DeepSignatureVerifier::verify(const std::string& path) {
    {
        std::lock_guard lock(mutex_);
        ++requestCount_;
    }
    const std::string resolved = MetadataFiles::resolvedPath(*root_, path);
    const auto fingerprint = FileFingerprint::ofBundle(*root_, resolved);
    std::unique_lock lock(mutex_);
    // A bundle that cannot be fingerprinted loses its old verdict and is unverifiable.
    if (!fingerprint) {
        cache_.removeValue(path);
        return DeepSignatureVerdict::unverifiable();
    }
    if (auto verdict = cache_.value(path, *fingerprint)) {
        return *verdict;
    }
    // A time-out recorded for this fingerprint blocks retries until timeoutRetryInterval has
    // passed; a changed bundle is checked at once.
    if (auto timedOutAt = timeouts_.value(path, *fingerprint);
        timedOutAt && now_().secondsSince(*timedOutAt) < timeoutRetryInterval) {
        return DeepSignatureVerdict::unverifiable();
    }
    // A check already running for the same fingerprint is joined, and the lock is released before
    // waiting on its shared future.
    if (const auto running = running_.find(path);
        running != running_.end() && running->second.fingerprint == *fingerprint) {
        const auto task = running->second.task;
        lock.unlock();
        return task.get().verdict();
    }

    // Kept here: sync returns only once the check has run, whether here or on the worker.
    std::promise<DeepSignatureValidation> promise;
    // A check for a different fingerprint replaces the running entry; the id lets each call remove
    // only its own entry, never one a later call put in.
    const std::uint64_t id = nextCheckID_++;
    running_.insert_or_assign(path, RunningCheck{*fingerprint, promise.get_future().share(), id});
    lock.unlock();
    const DeepSignatureValidation validation = queue_.sync([&] {
        // A validator that throws leaves a completed unverifiable result, which is cached like any
        // other verdict.
        DeepSignatureValidation result = DeepSignatureValidation::completed(DeepSignatureVerdict::unverifiable());
        try {
            result = validator_->validate(resolved);
        } catch (...) {
        }
        // Waiters get the result even for a time-out, whose verdict reads as unverifiable.
        promise.set_value(result);
        return result;
    });
    lock.lock();
    if (const auto running = running_.find(path); running != running_.end() && running->second.id == id) {
        running_.erase(running);
    }
    if (!validation.isCompleted()) {
        timeouts_.setValue(now_(), path, *fingerprint);
        return DeepSignatureVerdict::unverifiable();
    }
    cache_.setValue(validation.verdict(), path, *fingerprint);
    // A completed check clears any time-out record for the path.
    timeouts_.removeValue(path);
    return validation.verdict();
}

}  // namespace ostrakit
