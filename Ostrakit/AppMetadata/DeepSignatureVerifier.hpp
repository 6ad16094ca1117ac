#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Ostrakit/AppMetadata/DeepSignatureVerdict.hpp"
#include "Ostrakit/AppMetadata/DeepSignatureVerifying.hpp"
#include "Ostrakit/Foundation/FingerprintCache.hpp"
#include "Support/Date.hpp"
#include "Support/SerialExecutor.hpp"

namespace velmora::platform {
class SystemRoot;
}

namespace ostrakit {

// Deep checks with memory: a verdict stays valid while the bundle's fingerprint stays the same,
// concurrent requests for one path share one running check, checks run one after another on the
// verifier's own worker, and a bundle whose check timed out is left alone for 30 minutes unless it
// changes. Keys are the paths as passed. verify() blocks its caller; callable from any thread.
class DeepSignatureVerifier final : public DeepSignatureVerifying {
  public:
    using Now = std::function<velmora::support::Date()>;

    static constexpr double timeoutRetryInterval = 1800;
    // The worker's name, as the platform labels such queues.
    static constexpr const char* queueLabel = "de.quenlid.Velmora.deep-signature";

    DeepSignatureVerifier(std::shared_ptr<const velmora::platform::SystemRoot> root,
                          std::shared_ptr<const SignatureValidating> validator, Now now);

    // The verdicts of those paths whose cached verdict is still valid; checks nothing.
    std::map<std::string, DeepSignatureVerdict> cachedVerdicts(const std::vector<std::string>& paths) const override;

    // Never fails: every obstacle is a verdict.
    DeepSignatureVerdict verify(const std::string& path) override;

    std::int64_t requestCount() const;

  private:
    struct RunningCheck {
        FileFingerprint fingerprint;
        std::shared_future<DeepSignatureValidation> task;
        // Tells this check from a later one for the same path.
        std::uint64_t id = 0;
    };

    std::shared_ptr<const velmora::platform::SystemRoot> root_;
    std::shared_ptr<const SignatureValidating> validator_;
    Now now_;
    mutable std::mutex mutex_;
    FingerprintCache<DeepSignatureVerdict> cache_;
    FingerprintCache<velmora::support::Date> timeouts_;
    std::map<std::string, RunningCheck> running_;
    std::int64_t requestCount_ = 0;
    std::uint64_t nextCheckID_ = 0;
    // Last: destroyed first, it finishes the checks still queued while the rest is alive.
    velmora::support::SerialExecutor queue_;
};

}  // namespace ostrakit
