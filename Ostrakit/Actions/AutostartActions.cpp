/*
 * Carries out enabling, disabling, removing and restoring of launchd items. Each item is first
 * resolved to a Target (label, domain, plist path). Every launchctl step then goes either to the
 * privileged helper for the "system" domain or to a launchctl run as the user in "gui/<uid>".
 * setEnabled and remove first read the current load state, because it decides whether a bootstrap
 * or a bootout follows. For the user's own agents, remove backs the plist up in the app's store,
 * boots it out, and deletes the file only while its bytes still match that backup; system plists
 * are removed and restored by the helper.
 */
#include "Ostrakit/Actions/AutostartActions.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "Ostrakit/Actions/ActionError.hpp"
#include "Ostrakit/Actions/CheckedCommand.hpp"
#include "Ostrakit/HelperClient/HelperClientError.hpp"
#include "Platform/SystemRoot.hpp"
#include "Shared/DisplayMessage.hpp"
#include "Support/FileIO.hpp"
#include "Support/SystemErrorText.hpp"

namespace ostrakit {

namespace {

using velmora::shared::PrivilegedOperationPolicy;
using velmora::support::FileAccessError;

// Upper bound for reading both the live plist and its backup in deleteBackedUp: 16 * 1024 * 1024 =
// 16,777,216 bytes.
constexpr std::size_t maxPlistBytes = 16 * 1024 * 1024;

// The helper client's failures reach the user as the action's command failure, with its text.
template <class Call>
auto viaHelper(Call&& call) {
    // Only HelperClientError is translated; any other exception passes through unchanged, and the
    // call's result (nothing, or a path) is returned as it is.
    try {
        return call();
    } catch (const HelperClientError& error) {
        throw ActionError::commandFailed(velmora::shared::displayMessage(error));
    }
}

// Everything after the last slash, or the whole string when it has none: "/a/b.plist" gives
// "b.plist", "x" gives "x", and a trailing slash gives an empty string.
std::string lastComponent(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Everything before the last slash: "/a/b.plist" gives "/a", "/b.plist" gives "/" (the slash == 0
// case), and a path without a slash gives an empty string.
std::string parentOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {};
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

// policy_ and operationPolicy_ read root_ after it was moved in, which works because root_ is
// declared before both in the class; keep that member order.
AutostartActions::AutostartActions(Collaborators collaborators)
    : runner_(std::move(collaborators.runner)),
      privileged_(std::move(collaborators.privileged)),
      userBackups_(std::move(collaborators.userBackups)),
      probe_(std::move(collaborators.probe)),
      root_(std::move(collaborators.root)),
      policy_(root_),
      operationPolicy_(root_),
      uid_(collaborators.uid) {}

// Checks run in this order: the policy's read-only reason, then a missing plist, then the label,
// and the label only for GUI targets. Launch daemons get "system"; every other kind gets
// "gui/<uid>".
AutostartActions::Target AutostartActions::target(const AutostartItem& item) const {
    if (const auto reason = policy_.availability(item).readOnlyReason) {
        throw ActionError::notAllowed(*reason);
    }
    if (!item.plistPath) {
        throw ActionError::notAllowed(ActionAvailabilityReason::noPlist);
    }
    Target target{item.label, item.kind == AutostartKind::launchDaemon ? "system" : guiDomain(),
                  *item.plistPath};
    // The helper checks labels of its own calls itself.
    if (!target.isSystem()) {
        // Called only for its check; nothing it returns is kept.
        PrivilegedOperationPolicy::validatedLabel(item.label);
    }
    return target;
}

// Used by restore, where only the restored path is known: a file directly inside a folder whose
// last component matches that of the launch daemons directory maps to "system", anything else to
// "gui/<uid>". Only that folder name is compared, not the full path.
std::string AutostartActions::domain(const std::string& restoredPlistPath) const {
    const std::string folder = lastComponent(parentOf(restoredPlistPath));
    return folder == lastComponent(std::string(PrivilegedOperationPolicy::launchDaemonsDirectory))
               ? "system"
               : guiDomain();
}

std::optional<bool> AutostartActions::loadState(const Target& target, const AutostartItem& item,
                                                std::stop_token stop) const {
    // launchctl in the system domain needs root: the scan's record stands in for a probe.
    if (target.isSystem()) {
        // An item whose scan record has no load state counts as not loaded.
        return item.isLoaded.value_or(false);
    }
    try {
        // An absent answer is passed on: setEnabled turns it into a conflictingService refusal,
        // and remove treats it as not loaded.
        return probe_->isLoaded(target.label, target.domain, target.plistPath, std::move(stop));
    } catch (const LaunchdProbeError& error) {
        throw ActionError::commandFailed(error.what());
    }
}

// In setEnabled this runs before any bootstrap or bootout, so launchd's enabled record changes
// first. A GUI service is named domain plus label, e.g. "gui/501/com.example.agent".
void AutostartActions::applyEnabled(bool enabled, const Target& target, std::stop_token stop) const {
    if (target.isSystem()) {
        viaHelper([&] { privileged_->setEnabled(target.plistPath, enabled, stop); });
        return;
    }
    CheckedCommand::run(*runner_, launchctl,
                        {enabled ? "enable" : "disable", target.domain + "/" + target.label}, std::nullopt,
                        std::move(stop));
}

// Takes a domain and path instead of a Target, so restore can pass a domain derived from the
// restored file.
void AutostartActions::bootstrap(const std::string& domain, const std::string& plistPath,
                                 std::stop_token stop) const {
    if (domain == "system") {
        viaHelper([&] { privileged_->bootstrap(plistPath, stop); });
        return;
    }
    CheckedCommand::run(*runner_, launchctl, {"bootstrap", domain, plistPath}, std::nullopt, std::move(stop));
}

void AutostartActions::bootout(const std::string& domain, const std::string& plistPath,
                               std::stop_token stop) const {
    if (domain == "system") {
        viaHelper([&] { privileged_->bootout(plistPath, stop); });
        return;
    }
    CheckedCommand::run(*runner_, launchctl, {"bootout", domain, plistPath}, std::nullopt, std::move(stop));
}

// Enabling an unloaded item also bootstraps it, and disabling a loaded one also boots it out.
// Enabling a loaded item, or disabling an unloaded one, only changes the enabled record.
void AutostartActions::setEnabled(const AutostartItem& item, bool enabled, std::stop_token stop) {
    const Target target = this->target(item);
    const std::optional<bool> loaded = loadState(target, item, stop);
    // Absent means the label is loaded from another file: refuse before anything is changed.
    if (!loaded) {
        throw ActionError::notAllowed(ActionAvailabilityReason::conflictingService);
    }
    applyEnabled(enabled, target, stop);
    if (enabled && !*loaded) {
        bootstrap(target.domain, target.plistPath, stop);
    } else if (!enabled && *loaded) {
        bootout(target.domain, target.plistPath, stop);
    }
}

RemovalReceipt AutostartActions::remove(const AutostartItem& item, std::stop_token stop) {
    const Target target = this->target(item);
    // Fields in order: label, backup path (filled in later), privileged route chosen by the item's
    // domain, enabled state at removal, and wasLoaded (set at the end).
    RemovalReceipt receipt{item.label, {}, item.domain == AutostartDomain::system, item.isEnabled, false};
    if (!receipt.isPrivileged) {
        // Refused before any tool runs: a plist in a subfolder, behind a link or outside the folder.
        const auto checked =
            operationPolicy_.checkedFile(target.plistPath, userBackups_->managedDirectories());
        // A label loaded from another file is not ours to unload; its file still goes.
        const bool loaded = loadState(target, item, stop) == true;
        // The backup is made before the bootout, so if the bootout throws, the file is still in
        // place and a backup already exists.
        receipt.backupPath = userBackups_->backup(checked);
        if (loaded) {
            bootout(target.domain, target.plistPath, stop);
        }
        // Deletes by the checked path, and only while that file still matches the backup just
        // made.
        deleteBackedUp(checked.path, receipt.backupPath);
        receipt.wasLoaded = loaded;
        return receipt;
    }
    // System route: an absent load state also counts as not loaded here, and the helper both
    // removes the plist and returns its backup path.
    const bool loaded = loadState(target, item, stop) == true;
    if (loaded) {
        bootout(target.domain, target.plistPath, stop);
    }
    receipt.backupPath = viaHelper([&] { return privileged_->removePlist(target.plistPath, stop); });
    receipt.wasLoaded = loaded;
    return receipt;
}

// Looks for the managed folder whose path equals the file's parent; if several match, the last one
// wins, and with none the path is refused as not allowed.
void AutostartActions::deleteBackedUp(const std::string& resolvedPath, const std::string& backupPath) const {
    const std::string folderPath = parentOf(resolvedPath);
    std::shared_ptr<const velmora::shared::ManagedFolder> folder;
    for (const std::string& directory : userBackups_->managedDirectories()) {
        if (auto candidate = userBackups_->folder(directory); candidate && candidate->path() == folderPath) {
            folder = std::move(candidate);
        }
    }
    if (!folder) {
        throw velmora::shared::PolicyViolation::pathNotAllowed(resolvedPath);
    }
    const std::string name = lastComponent(resolvedPath);
    // The file is opened through the folder, and the bytes read are then compared with the
    // backup's bytes.
    const auto file = folder->open(name, maxPlistBytes);
    const auto backupHost = root_->resolve(backupPath);
    const std::string backedUp =
        backupHost ? velmora::support::readFile(*backupHost, maxPlistBytes) : std::string();
    // Between the backup and this point the bootout ran: a file written over the name meanwhile has no
    // backup and must stay.
    if (!backupHost || file.bytes != backedUp || !folder->stillHolds(file)) {
        throw velmora::shared::PlistReplacedError("„" + resolvedPath +
                                                  "“ wurde beim Entfernen ausgetauscht oder verändert; "
                                                  "nichts entfernt.");
    }
    // unlinkat relative to the folder's descriptor removes the name in the folder that was just
    // checked. errno is saved at once, before later calls can change it.
    if (::unlinkat(folder->descriptor(), name.c_str(), 0) != 0) {
        const int error = errno;
        throw FileAccessError(FileAccessError::Kind::writeFailed,
                              "„" + resolvedPath + "“ konnte nicht entfernt werden: " +
                                  velmora::support::systemErrorDescription(error),
                              error);
    }
    // Reached only after a successful unlink.
    folder->sync();
}

// isPrivileged picks helper or user store for putting the file back; both yield the restored path,
// whose folder then decides the domain of the bootstrap.
void AutostartActions::restore(const RemovalReceipt& receipt, std::stop_token stop) {
    const std::string restored =
        receipt.isPrivileged ? viaHelper([&] { return privileged_->restorePlist(receipt.backupPath, stop); })
                             : userBackups_->restore(receipt.backupPath);
    // No enable or disable here: a disabled item stays disabled in launchd's own records.
    if (receipt.wasEnabled && receipt.wasLoaded) {
        bootstrap(domain(restored), restored, stop);
    }
}

}  // namespace ostrakit
