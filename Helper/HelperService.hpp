#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Helper/SerialOperationQueue.hpp"
#include "Platform/SystemRoot.hpp"
#include "Shared/CommandRunning.hpp"
#include "Shared/IdleMonitor.hpp"
#include "Shared/ManagedFolder.hpp"
#include "Shared/PlistBackupStore.hpp"
#include "Shared/PrivilegedOperationPolicy.hpp"
#include "Shared/SecurityHardening.hpp"
#include "Shared/VelmoraHelperXPC.hpp"

namespace velmora::helper {

// What the helper exports on every accepted connection: the twelve operations, run as root.
//
// It trusts nothing of the caller: every path and label goes through the policy, the launch tool gets
// only the validated path and label, never the caller's text. Each call is answered exactly once, with
// a German error text on failure; no exception leaves an operation.
//
// State-changing operations run one after another on the operation queue, whichever connection sent
// them; the background-task dump runs on its own thread beside them, and the protocol version is
// answered at once. One dump runs at a time: who asks while it runs gets its result too.
class HelperService final : public shared::VelmoraHelperXPC {
  public:
    // `idleMonitor` may be null. `root` maps the validated Mac paths. The launch daemons' folder is the
    // store's opened one when the store manages it, else opened here, now.
    HelperService(std::shared_ptr<const shared::CommandRunning> runner, shared::PlistBackupStore backups,
                  std::string launchDaemonsDirectory, std::shared_ptr<shared::IdleMonitor> idleMonitor,
                  std::shared_ptr<const platform::SystemRoot> root);
    // Runs what is queued before it returns.
    ~HelperService() override = default;

    void protocolVersion(VersionReply reply) override;
    void dumpBTM(ResultReply reply) override;
    void setEnabled(const std::string& plistPath, bool enabled, ErrorReply reply) override;
    void bootout(const std::string& plistPath, ErrorReply reply) override;
    void bootstrap(const std::string& plistPath, ErrorReply reply) override;
    void removePlist(const std::string& path, ResultReply reply) override;
    void restorePlist(const std::string& backupPath, ResultReply reply) override;
    void enableFirewall(ErrorReply reply) override;
    void enableStealthMode(ErrorReply reply) override;
    void enableGatekeeper(ErrorReply reply) override;
    void enableAutomaticUpdates(ErrorReply reply) override;
    void updateXProtect(ErrorReply reply) override;

    // "<command> fehlgeschlagen (Exit <n>)", then ": " and the trimmed standard error when there is one,
    // cut after 1024 characters (grapheme clusters) with "…".
    static std::string failureText(std::string_view command, int exitCode, std::string_view standardError);
    // "<command>: Zustand nicht erkannt – nichts geändert", then ": " and the trimmed, cut output.
    static std::string unrecognizedStateText(std::string_view command, std::string_view output);

  private:
    // "bootstrap" addresses the daemon by its validated path in the system domain, every other verb by
    // "system/" and its validated label.
    void runLaunchctl(const std::string& plistPath, const std::string& verb, const ErrorReply& reply);
    void harden(shared::SecurityHardening hardening, const ErrorReply& reply);
    // The read-back's verdict: true when the setting is on already. Throws on a failed or unrecognised
    // read-back.
    bool queryState(const shared::SecurityHardeningSteps::StateQuery& query,
                    std::chrono::nanoseconds timeout);
    // The policy's checks, with the label read from the file the check saw, opened by its name in the
    // launch daemons' folder, and that file still at the validated path handed to the launch tool.
    shared::PrivilegedOperationPolicy::ValidatedPlist validatedDaemon(const std::string& plistPath) const;

    // The dump that runs and whom it will answer; shared with its thread, which may outlive the service.
    struct DumpRun;

    std::shared_ptr<const shared::CommandRunning> runner_;
    shared::PlistBackupStore backups_;
    std::string launchDaemonsDirectory_;
    shared::PrivilegedOperationPolicy policy_;
    std::shared_ptr<shared::IdleMonitor> idleMonitor_;
    std::shared_ptr<const platform::SystemRoot> root_;
    std::shared_ptr<const shared::ManagedFolder> launchDaemonsFolder_;
    std::shared_ptr<DumpRun> dumpRun_;
    // Last: destroyed first, so the operations it still runs find every other member in place.
    SerialOperationQueue queue_;
};

}  // namespace velmora::helper
