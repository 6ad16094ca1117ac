#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "Ostrakit/Actions/LaunchdLoadProbing.hpp"
#include "Ostrakit/HelperClient/PrivilegedAutostartControlling.hpp"
#include "Ostrakit/History/ReceiptEntry.hpp"
#include "Ostrakit/Records/ActionPolicy.hpp"
#include "Ostrakit/Records/AutostartItem.hpp"
#include "Shared/CommandRunning.hpp"
#include "Shared/PlistBackupStore.hpp"
#include "Shared/PrivilegedOperationPolicy.hpp"

namespace velmora::platform {
class SystemRoot;
}

namespace ostrakit {

// Enables, disables, removes and restores launchd items; the coordinator and the removal executor
// hold it.
class AutostartControlling {
  public:
    virtual ~AutostartControlling() = default;

    virtual void setEnabled(const AutostartItem& item, bool enabled, std::stop_token stop = {}) = 0;
    virtual RemovalReceipt remove(const AutostartItem& item, std::stop_token stop = {}) = 0;
    virtual void restore(const RemovalReceipt& receipt, std::stop_token stop = {}) = 0;
};

// Two routes, chosen per step:
//   - launchctl calls run as the user in "gui/<uid>" for every item that is no launch daemon, and go to
//     the helper ("system" domain) for launch daemons: the route of a call follows the item's kind;
//   - file changes (removal, restore) of items in the system domain go through the helper, those of the
//     user's own agents through the app's backup store: the route of a file follows the item's domain.
// A removal backs the plist up first and answers with a receipt that can put it back.
//
// Errors: ActionError (refusals, a launchctl exit other than 0, a failed probe, any HelperClientError
// as commandFailed with its text); PolicyViolation of the label and path checks; the backup store's
// BackupError, PlistReplacedError and support::FileAccessError; CommandError and cancellation of the
// runner, all unchanged. Steps that already ran are not undone; the fresh scan shows the real state.
class AutostartActions final : public AutostartControlling {
  public:
    static constexpr const char* launchctl = "/bin/launchctl";

    struct Collaborators {
        std::shared_ptr<const velmora::shared::CommandRunning> runner;
        std::shared_ptr<PrivilegedAutostartControlling> privileged;
        // The app's own store: the storage folder's "Backups", managing the user's LaunchAgents.
        std::shared_ptr<const velmora::shared::PlistBackupStore> userBackups;
        std::shared_ptr<const LaunchdLoadProbing> probe;
        std::shared_ptr<const velmora::platform::SystemRoot> root;
        std::uint32_t uid = 0;
    };

    explicit AutostartActions(Collaborators collaborators);

    void setEnabled(const AutostartItem& item, bool enabled, std::stop_token stop = {}) override;
    RemovalReceipt remove(const AutostartItem& item, std::stop_token stop = {}) override;
    void restore(const RemovalReceipt& receipt, std::stop_token stop = {}) override;

    // What every operation acts on: the label, "system" or "gui/<uid>", and the plist path.
    struct Target {
        std::string label;
        std::string domain;
        std::string plistPath;

        bool isSystem() const { return domain == "system"; }
    };
    // The policy's verdict, a plist, and for a GUI target a well-formed label; throws otherwise.
    Target target(const AutostartItem& item) const;
    // "system" for a file whose folder is named "LaunchDaemons", else the user's GUI domain.
    std::string domain(const std::string& restoredPlistPath) const;

  private:
    // true, false, or absent when the label is loaded from another file.
    std::optional<bool> loadState(const Target& target, const AutostartItem& item,
                                  std::stop_token stop) const;
    void applyEnabled(bool enabled, const Target& target, std::stop_token stop) const;
    void bootstrap(const std::string& domain, const std::string& plistPath, std::stop_token stop) const;
    void bootout(const std::string& domain, const std::string& plistPath, std::stop_token stop) const;
    std::string guiDomain() const { return "gui/" + std::to_string(uid_); }
    // Deletes the user agent that was just backed up, only while its name still holds those bytes.
    void deleteBackedUp(const std::string& resolvedPath, const std::string& backupPath) const;

    std::shared_ptr<const velmora::shared::CommandRunning> runner_;
    std::shared_ptr<PrivilegedAutostartControlling> privileged_;
    std::shared_ptr<const velmora::shared::PlistBackupStore> userBackups_;
    std::shared_ptr<const LaunchdLoadProbing> probe_;
    std::shared_ptr<const velmora::platform::SystemRoot> root_;
    ActionPolicy policy_;
    velmora::shared::PrivilegedOperationPolicy operationPolicy_;
    std::uint32_t uid_;
};

}  // namespace ostrakit
