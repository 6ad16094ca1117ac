#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Ostrakit/AppMetadata/SigningInspection.hpp"

namespace velmora::platform {
class CodeSigning;
class SystemRoot;
}  // namespace velmora::platform

namespace ostrakit {

class BlockingCallGuard;

// Classifies a signature through the platform's static-code calls: the basic validity check (no
// network, neither executable nor resources hashed), the ad-hoc flag, then the requirements for
// Apple, App Store, Developer ID (with notarisation) and development certificates, in that order.
// Every inspection runs on its own thread under a blocking-call guard; one that outlasts the time limit
// is abandoned, logged and answered timedOut.
class SecuritySigningInspector final : public SigningInspecting {
  public:
    // The blocking classification, run on the guard's thread.
    using Reader = std::function<SigningInfo(const std::string& path)>;

    static constexpr std::chrono::seconds defaultTimeout{10};

    static constexpr const char* appleRequirement = "anchor apple";
    static constexpr const char* appStoreRequirement =
        "anchor apple generic and (certificate leaf[field.1.2.840.113635.100.6.1.9] exists or "
        "certificate leaf[field.1.2.840.113635.100.6.1.3] exists)";
    static constexpr const char* developerIDRequirement =
        "anchor apple generic and certificate 1[field.1.2.840.113635.100.6.2.6] exists and "
        "certificate leaf[field.1.2.840.113635.100.6.1.13] exists";
    static constexpr const char* developmentRequirement =
        "anchor apple generic and certificate 1[field.1.2.840.113635.100.6.2.1] exists and "
        "(certificate leaf[field.1.2.840.113635.100.6.1.12] exists or "
        "certificate leaf[field.1.2.840.113635.100.6.1.2] exists)";
    static constexpr const char* notarizedRequirement = "notarized";

    // 10 s and the shared signing guard.
    explicit SecuritySigningInspector(std::shared_ptr<const velmora::platform::SystemRoot> root);
    SecuritySigningInspector(std::shared_ptr<const velmora::platform::SystemRoot> root,
                             std::chrono::nanoseconds timeout, std::shared_ptr<BlockingCallGuard> callGuard);
    // With another classification in place of the platform's (tests of the time limit).
    SecuritySigningInspector(std::shared_ptr<const velmora::platform::SystemRoot> root,
                             std::chrono::nanoseconds timeout, std::shared_ptr<BlockingCallGuard> callGuard,
                             Reader reader);

    std::chrono::nanoseconds timeout() const { return timeout_; }
    const std::shared_ptr<BlockingCallGuard>& callGuard() const { return callGuard_; }

    SigningInspection inspect(std::string_view path) const override;
    // Skips the look at the key files the caller has just read (see SigningInspecting), still on the
    // guard's thread and within the time limit: the signature's records may take as long as any file.
    SigningInspection inspectReadBundle(std::string_view path,
                                        const FileFingerprint& fingerprint) const override;

    // While one lives on a thread, the time-outs of inspections called on that thread are kept in it
    // instead of logged, so that a caller running several inspections at once can write their lines in
    // the order of its own work. Lines still kept when it ends are written then; none is lost.
    class DeferredTimeoutLines {
      public:
        DeferredTimeoutLines();
        ~DeferredTimeoutLines();
        DeferredTimeoutLines(const DeferredTimeoutLines&) = delete;
        DeferredTimeoutLines& operator=(const DeferredTimeoutLines&) = delete;

        // The kept lines, handed over: the paths as the lines show them.
        std::vector<std::string> take();
        // Writes handed-over lines as inspect would have written them.
        static void write(const std::vector<std::string>& shownPaths);

      private:
        friend class SecuritySigningInspector;
        std::vector<std::string> shownPaths_;
        DeferredTimeoutLines* outer_;
    };

    // The classification itself, blocking, without time limit.
    static SigningInfo readSigningInfo(const velmora::platform::SystemRoot& root,
                                       const velmora::platform::CodeSigning& codeSigning,
                                       const std::string& path);
    // The same for a bundle whose key files the caller has just read (see inspectReadBundle).
    static SigningInfo readSigningInfoOfReadBundle(const velmora::platform::SystemRoot& root,
                                                   const velmora::platform::CodeSigning& codeSigning,
                                                   const std::string& path);

  private:
    SigningInspection run(const Reader& reader, std::string_view path) const;

    std::shared_ptr<const velmora::platform::SystemRoot> root_;
    std::chrono::nanoseconds timeout_;
    std::shared_ptr<BlockingCallGuard> callGuard_;
    Reader reader_;
    // The classification for a read bundle; the given reader where one replaces the platform's.
    Reader readBundleReader_;
};

}  // namespace ostrakit
