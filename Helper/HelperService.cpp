/*
 * Implements the helper's privileged operations. Each state-changing call is packed into a closure
 * and handed to the serial queue; its worker validates the input through the policy, runs a tool
 * through the command runner and answers the reply. The launch-tool calls share runLaunchctl,
 * which uses validatedDaemon to tie the caller's path to one checked file by device and inode. The
 * hardening calls share harden, which skips the commands when queryState finds the setting already
 * on. The background-task dump bypasses the queue and joins concurrent callers through the shared
 * DumpRun state.
 */
#include "Helper/HelperService.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "Shared/DisplayMessage.hpp"
#include "Shared/HelperXPC.hpp"
#include "Shared/ToolText.hpp"
#include "Shared/VelmoraIdentity.hpp"
#include "Support/Log.hpp"
#include "Support/TextUnicode.hpp"
#include "Support/WorkerTurn.hpp"

namespace velmora::helper {

using namespace std::chrono_literals;
using shared::SecurityHardening;
using shared::SecurityHardeningSteps;

namespace {

// Bound on the tool text appended to a reply, counted in grapheme clusters by cutToCharacters.
constexpr std::size_t maxToolTextCharacters = 1024;
constexpr const char* launchctlPath = "/bin/launchctl";
// Passed to the runner for each launchctl call; the dump gets 60 s instead.
constexpr auto launchctlTimeout = 30s;
constexpr const char* sfltoolPath = "/usr/bin/sfltool";
constexpr auto dumpTimeout = 60s;
// launchd plists are a few KiB; this only keeps a planted giant from being read whole by root.
constexpr std::size_t maxPlistBytes = 16 * 1024 * 1024;

// A function-local static, so the logger is built once on first use, also when that use comes from
// a worker or dump thread.
const support::Logger& helperLog() {
    static const support::Logger logger(std::string(shared::VelmoraIdentity::subsystem), "helper");
    return logger;
}

// The failure of a hardening step, as its reply text.
class HardeningFailure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The first `limit` user-perceived characters, then "…" when anything was cut.
std::string cutToCharacters(std::string_view text, std::size_t limit) {
    // Example: with limit 1024, a 1024-cluster text is returned whole, while a 1025-cluster one
    // becomes its first 1024 clusters plus "…".
    if (support::graphemeCount(text) <= limit) {
        return std::string(text);
    }
    return support::graphemePrefix(text, limit) + "…";
}

std::string withToolText(std::string text, std::string_view toolText) {
    const std::string_view trimmed = shared::ToolText::trimWhitespace(toolText);
    // Empty or whitespace-only tool output adds nothing, so the text never ends in a dangling ":
    // ".
    if (!trimmed.empty()) {
        text += ": ";
        text += cutToCharacters(trimmed, maxToolTextCharacters);
    }
    return text;
}

// Rebuilds the launchctl arguments for the failure text: {"bootout", "system/d"} gives "bootout
// system/d", and an empty list gives an empty string.
std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const auto& word : words) {
        if (!text.empty()) {
            text += ' ';
        }
        text += word;
    }
    return text;
}

// Called here only from catch handlers, so there is always an exception being handled to describe.
std::string currentErrorText() {
    return shared::displayMessage(std::current_exception());
}

std::shared_ptr<const shared::ManagedFolder> openedFolder(
    const shared::PlistBackupStore& backups, const std::shared_ptr<const platform::SystemRoot>& root,
    const std::string& directory) {
    const std::string standard = shared::PrivilegedOperationPolicy::standardized(directory);
    // A path the root cannot make real is used as standardized, so the store lookup and the
    // fallback folder still get a usable path.
    const std::string resolved = root->realPath(standard).value_or(standard);
    if (auto folder = backups.folder(resolved)) {
        return folder;
    }
    return std::make_shared<const shared::ManagedFolder>(root, resolved);
}

}  // namespace

// Initialisation follows declaration order. policy_ reads root before root_ moves it, and
// launchDaemonsFolder_ reads the members backups_, root_ and launchDaemonsDirectory_ because their
// parameters are already moved from by then.
HelperService::HelperService(std::shared_ptr<const shared::CommandRunning> runner,
                             shared::PlistBackupStore backups, std::string launchDaemonsDirectory,
                             std::shared_ptr<shared::IdleMonitor> idleMonitor,
                             std::shared_ptr<const platform::SystemRoot> root)
    : runner_(std::move(runner)),
      backups_(std::move(backups)),
      launchDaemonsDirectory_(std::move(launchDaemonsDirectory)),
      policy_(root),
      idleMonitor_(std::move(idleMonitor)),
      root_(std::move(root)),
      launchDaemonsFolder_(openedFolder(backups_, root_, launchDaemonsDirectory_)),
      dumpRun_(std::make_shared<DumpRun>()),
      queue_(idleMonitor_) {}

std::string HelperService::failureText(std::string_view command, int exitCode,
                                       std::string_view standardError) {
    // Example: ("launchctl bootout system/d", 5, "boom") gives "launchctl bootout system/d
    // fehlgeschlagen (Exit 5): boom".
    return withToolText(std::string(command) + " fehlgeschlagen (Exit " + std::to_string(exitCode) + ")",
                        standardError);
}

std::string HelperService::unrecognizedStateText(std::string_view command, std::string_view output) {
    return withToolText(std::string(command) + ": Zustand nicht erkannt – nichts geändert", output);
}

void HelperService::protocolVersion(VersionReply reply) {
    // Answered at once on the calling thread, never queued, so a long operation cannot hold it up.
    reply(shared::HelperXPC::protocolVersion);
}

// mutex guards running and waiting; while running is true, a new caller only adds its reply to
// waiting.
struct HelperService::DumpRun {
    std::mutex mutex;
    bool running = false;
    std::vector<ResultReply> waiting;
};

void HelperService::dumpBTM(ResultReply reply) {
    {
        std::lock_guard lock(dumpRun_->mutex);
        // The reply is queued before the running check, so the caller that starts a run is
        // answered by the same swap as those who join it.
        dumpRun_->waiting.push_back(std::move(reply));
        if (dumpRun_->running) {
            // The tool's answer does not depend on who asks; a second run would only double the wait,
            // and a thousand callers must not start a thousand tools.
            helperLog().notice("sfltool dumpbtm angefordert, läuft bereits");
            return;
        }
        dumpRun_->running = true;
    }
    helperLog().notice("sfltool dumpbtm angefordert");
    std::shared_ptr<shared::IdleMonitor::Activity> activity;
    if (idleMonitor_) {
        // Held until the thread has answered everyone, so the idle monitor cannot end the helper
        // mid-dump.
        activity = idleMonitor_->beginActivity();
    }
    // Answers everyone who asked until now, and lets the next caller start a new run.
    auto answer = [run = dumpRun_](const std::optional<std::string>& output,
                                   const std::optional<std::string>& error) {
        std::vector<ResultReply> replies;
        {
            std::lock_guard lock(run->mutex);
            // Emptying the list and clearing running under one lock makes a caller arriving
            // afterwards start a fresh run instead of waiting for answers already sent. The
            // replies then go out without the lock, so a slow reply cannot block new callers.
            replies.swap(run->waiting);
            run->running = false;
        }
        // A reply that cannot be given must not end the helper, nor keep the others from theirs.
        for (auto& waiting : replies) {
            support::runWorkerTurn(helperLog(), "Antwort auf sfltool dumpbtm nicht gegeben",
                                   [&] { waiting(output, error); });
        }
    };
    // Beside the queue: a dump neither waits for state changes nor holds them up. It keeps only what it
    // needs, so it may outlive the service.
    try {
        std::thread([runner = runner_, answer, activity] {
            // At most one of the two gets set: output only on exit code 0, error on a non-zero
            // exit or a thrown run.
            std::optional<std::string> output, error;
            try {
                shared::CommandResult result = runner->run(sfltoolPath, {"dumpbtm"}, dumpTimeout);
                if (result.exitCode == 0) {
                    output = std::move(result.standardOutput);
                } else {
                    error = failureText("sfltool dumpbtm", result.exitCode, result.standardError);
                }
            } catch (...) {
                error = currentErrorText();
            }
            // Answered before the activity ends, so the helper stays up while the replies are
            // given.
            answer(output, error);
            if (activity) {
                activity->end();
            }
        }).detach();
    } catch (...) {
        // Reached when the thread cannot be started. answer still resets running, so later callers
        // can try again, and each waiting caller gets the error.
        answer(std::nullopt, currentErrorText());
        if (activity) {
            activity->end();
        }
    }
}

void HelperService::setEnabled(const std::string& plistPath, bool enabled, ErrorReply reply) {
    // The path is copied into the closure because enqueue returns before the operation runs.
    queue_.enqueue([this, plistPath, enabled, reply = std::move(reply)] {
        runLaunchctl(plistPath, enabled ? "enable" : "disable", reply);
    });
}

void HelperService::bootout(const std::string& plistPath, ErrorReply reply) {
    queue_.enqueue(
        [this, plistPath, reply = std::move(reply)] { runLaunchctl(plistPath, "bootout", reply); });
}

void HelperService::bootstrap(const std::string& plistPath, ErrorReply reply) {
    queue_.enqueue(
        [this, plistPath, reply = std::move(reply)] { runLaunchctl(plistPath, "bootstrap", reply); });
}

void HelperService::runLaunchctl(const std::string& plistPath, const std::string& verb,
                                 const ErrorReply& reply) {
    shared::PrivilegedOperationPolicy::ValidatedPlist plist;
    try {
        plist = validatedDaemon(plistPath);
    } catch (const shared::PolicyViolation& violation) {
        helperLog().error("launchctl {} abgelehnt: {}: {}", verb, plistPath, violation.what());
        reply(std::string(violation.what()));
        return;
    } catch (...) {
        // The policy throws nothing else; should it, the call is still answered.
        const std::string message = currentErrorText();
        helperLog().error("launchctl {} abgelehnt: {}: {}", verb, plistPath, message);
        reply(message);
        return;
    }
    std::vector<std::string> arguments{verb};
    if (verb == "bootstrap") {
        // Example: for label d, bootout runs "bootout system/d", while bootstrap runs "bootstrap
        // system" followed by the validated path.
        arguments.insert(arguments.end(), {"system", plist.path});
    } else {
        arguments.push_back("system/" + plist.label);
    }
    helperLog().notice("launchctl {} {} ({})", verb, plist.label, plist.path);
    shared::CommandResult result;
    try {
        result = runner_->run(launchctlPath, arguments, launchctlTimeout);
    } catch (...) {
        const std::string message = currentErrorText();
        helperLog().error("launchctl {} {}: {}", verb, plist.label, message);
        reply(message);
        return;
    }
    if (result.exitCode == 0) {
        reply(std::nullopt);
        return;
    }
    // The failure text shows the validated arguments, not the caller's path text.
    const std::string message =
        failureText("launchctl " + joined(arguments), result.exitCode, result.standardError);
    helperLog().error("{}", message);
    reply(message);
}

shared::PrivilegedOperationPolicy::ValidatedPlist HelperService::validatedDaemon(
    const std::string& plistPath) const {
    // checked carries the path the policy accepted along with the device and inode it saw.
    const auto checked = policy_.checkedFile(plistPath, {launchDaemonsDirectory_});
    const std::string& path = checked.path;
    shared::ManagedFolder::OpenedFile file;
    try {
        // Only the last component is passed, to the folder opened at construction. Any open
        // failure is reported as a disallowed path, just like a policy rejection.
        file = launchDaemonsFolder_->open(path.substr(path.rfind('/') + 1), maxPlistBytes);
    } catch (const std::exception&) {
        throw shared::PolicyViolation::pathNotAllowed(plistPath);
    }
    // The label must come from the file the check found regular, not from one put under its name since.
    if (file.device != checked.device || file.inode != checked.inode) {
        throw shared::PolicyViolation::pathNotAllowed(plistPath);
    }
    std::string label = shared::PrivilegedOperationPolicy::validatedContentLabel(file.bytes, plistPath);
    // The launch tool opens the path itself: it must name the file just checked, not one in a folder
    // swapped in over the path.
    const auto host = root_->resolveParent(path);
    struct stat status {};
    // lstat does not follow a symlink placed at the path, so such a link fails the inode
    // comparison. A parent the root cannot resolve fails as well.
    if (!host || ::lstat(host->c_str(), &status) != 0 || status.st_dev != file.device ||
        status.st_ino != file.inode) {
        throw shared::PolicyViolation::pathNotAllowed(plistPath);
    }
    return {path, std::move(label)};
}

void HelperService::removePlist(const std::string& path, ResultReply reply) {
    queue_.enqueue([this, path, reply = std::move(reply)] {
        try {
            // Checked against every folder the store manages, not only the launch daemons' one.
            const auto checked = policy_.checkedFile(path, backups_.managedDirectories());
            // Checked, backed up and removed: one file, the one the check saw, opened once by its name
            // in the checked folder. A failure after the backup leaves it in the store: the original
            // may still be there.
            const std::string backupPath = backups_.backupAndRemove(checked, [&path](std::string_view bytes) {
                // The label is discarded. The call matters for what it throws on invalid content,
                // which becomes the reply text if it leaves backupAndRemove.
                shared::PrivilegedOperationPolicy::validatedContentLabel(bytes, path);
            });
            helperLog().notice("Plist entfernt: {}, Backup: {}", checked.path, backupPath);
            // Success carries a path and no error, and the catch below carries an error and no
            // path, so both halves are never set together.
            reply(backupPath, std::nullopt);
        } catch (...) {
            const std::string message = currentErrorText();
            helperLog().error("Plist entfernen abgelehnt/fehlgeschlagen: {}: {}", path, message);
            reply(std::nullopt, message);
        }
    });
}

void HelperService::restorePlist(const std::string& backupPath, ResultReply reply) {
    queue_.enqueue([this, backupPath, reply = std::move(reply)] {
        try {
            // The store decides where the backup goes back to; the reply names that path.
            const std::string restoredPath = backups_.restore(backupPath);
            helperLog().notice("Plist wiederhergestellt: {}", restoredPath);
            reply(restoredPath, std::nullopt);
        } catch (...) {
            const std::string message = currentErrorText();
            helperLog().error("Wiederherstellen abgelehnt/fehlgeschlagen: {}: {}", backupPath, message);
            reply(std::nullopt, message);
        }
    });
}

void HelperService::enableFirewall(ErrorReply reply) {
    // Each hardening call only picks its step. harden runs on the queue, so it never overlaps a
    // launch-tool or plist change.
    queue_.enqueue([this, reply = std::move(reply)] { harden(SecurityHardening::enableFirewall, reply); });
}

void HelperService::enableStealthMode(ErrorReply reply) {
    queue_.enqueue([this, reply = std::move(reply)] { harden(SecurityHardening::enableStealthMode, reply); });
}

void HelperService::enableGatekeeper(ErrorReply reply) {
    queue_.enqueue([this, reply = std::move(reply)] { harden(SecurityHardening::enableGatekeeper, reply); });
}

void HelperService::enableAutomaticUpdates(ErrorReply reply) {
    queue_.enqueue(
        [this, reply = std::move(reply)] { harden(SecurityHardening::enableAutomaticUpdates, reply); });
}

void HelperService::updateXProtect(ErrorReply reply) {
    queue_.enqueue([this, reply = std::move(reply)] { harden(SecurityHardening::updateXProtect, reply); });
}

bool HelperService::queryState(const SecurityHardeningSteps::StateQuery& query,
                               std::chrono::nanoseconds timeout) {
    const auto& invocation = query.invocation;
    // Runner exceptions pass through here; harden's catch turns them into the reply.
    const shared::CommandResult result = runner_->run(invocation.executable, invocation.arguments, timeout);
    const std::optional<bool> state = query.interpret(result.standardOutput);
    // Cases: a true verdict with exit 0 means already on; false with any exit means off; no
    // verdict with exit 0 is unrecognised; anything else, including true with a non-zero exit, is
    // a failure with the exit code.
    if (state && result.exitCode == 0) {
        return *state;
    }
    // Some tools report an off state with a failure status.
    if (state == false) {
        return false;
    }
    if (!state && result.exitCode == 0) {
        throw HardeningFailure(unrecognizedStateText(invocation.commandLine(), result.standardOutput));
    }
    throw HardeningFailure(failureText(invocation.commandLine(), result.exitCode, result.standardError));
}

void HelperService::harden(SecurityHardening hardening, const ErrorReply& reply) {
    const std::string_view name = support::rawValue(hardening);
    helperLog().notice("Absichern: {}", name);
    const auto timeout = SecurityHardeningSteps::commandTimeout(hardening);
    try {
        if (const auto query = SecurityHardeningSteps::stateQuery(hardening);
            query && queryState(*query, timeout)) {
            helperLog().notice("Absichern unnötig, bereits erreicht: {}", name);
            reply(std::nullopt);
            return;
        }
        // Stops at the first failure; what the earlier commands wrote stays written.
        for (const auto& invocation : SecurityHardeningSteps::invocations(hardening)) {
            const shared::CommandResult result =
                runner_->run(invocation.executable, invocation.arguments, timeout);
            // Only the exit code decides; a successful command's output is ignored.
            if (result.exitCode != 0) {
                throw HardeningFailure(
                    failureText(invocation.commandLine(), result.exitCode, result.standardError));
            }
        }
        helperLog().notice("Absichern erledigt: {}", name);
        reply(std::nullopt);
    } catch (...) {
        // Also covers exceptions thrown by the runner or by the read-back, so an escaping
        // exception still ends in a reply.
        const std::string message = currentErrorText();
        helperLog().error("Absichern {} gescheitert: {}", name, message);
        reply(message);
    }
}

}  // namespace velmora::helper
