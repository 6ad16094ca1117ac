#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "Ostrakit/AppMetadata/DeepSignatureVerdict.hpp"

namespace velmora::platform {
class CodeSigning;
class SystemRoot;
}  // namespace velmora::platform
namespace velmora::support {
class ContinuousClock;
}

namespace ostrakit {

class BlockingCallGuard;

// The deep check of one bundle or program: every architecture, the main executable and every sealed
// resource, after making sure the bundle holds no FIFO, socket or device that reading it could hang
// on. Runs under a blocking-call guard; a check that outlasts its limit is abandoned and logged.
class SecuritySignatureValidator final : public SignatureValidating {
  public:
    // The blocking check, run on the guard's thread.
    using Checker = std::function<DeepSignatureValidation(const std::string& path)>;

    static constexpr std::chrono::seconds defaultTimeout{600};
    static constexpr std::size_t specialFileSymlinkLimit = 50000;
    static constexpr std::chrono::seconds specialFileTimeLimit{120};

    // 600 s and the shared deep-validation guard.
    explicit SecuritySignatureValidator(std::shared_ptr<const velmora::platform::SystemRoot> root);
    SecuritySignatureValidator(std::shared_ptr<const velmora::platform::SystemRoot> root,
                               std::chrono::nanoseconds timeout,
                               std::shared_ptr<BlockingCallGuard> callGuard);
    // With another check in place of the platform's (tests of the time limit).
    SecuritySignatureValidator(std::shared_ptr<const velmora::platform::SystemRoot> root,
                               std::chrono::nanoseconds timeout, std::shared_ptr<BlockingCallGuard> callGuard,
                               Checker checker);

    DeepSignatureValidation validate(std::string_view path) const override;

    // The check itself, blocking: the special-file scan (timedOut when it gives up), the structure
    // checks of the bundle, then the platform's validity check with all architectures and no network.
    static DeepSignatureValidation checkValidity(const velmora::platform::SystemRoot& root,
                                                 const velmora::platform::CodeSigning& codeSigning,
                                                 const std::string& path, std::size_t symlinkLimit,
                                                 std::chrono::nanoseconds timeLimit,
                                                 const velmora::support::ContinuousClock& clock);

  private:
    std::shared_ptr<const velmora::platform::SystemRoot> root_;
    std::chrono::nanoseconds timeout_;
    std::shared_ptr<BlockingCallGuard> callGuard_;
    // Shared with the checks under way, which may outlive this validator; copying the pointer into
    // each check costs no allocation, copying the function would.
    std::shared_ptr<const Checker> checker_;
};

}  // namespace ostrakit
