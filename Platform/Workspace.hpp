#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/LaunchServices.hpp"
#include "Platform/SystemRoot.hpp"
#include "Support/Date.hpp"

namespace velmora::platform {

// One entry of the workspace's list of running applications.
struct RunningApplication {
    pid_t processIdentifier = 0;
    std::optional<std::string> bundleIdentifier;
    // Mac path of the application's bundle, as the system reports it (not standardised).
    std::optional<std::string> bundlePath;
    std::optional<support::Date> launchDate;
    bool isTerminated = false;
    // A copy of this very program, a real process; the others are apps of the simulated Mac.
    bool isOwnProgram = false;
    // For a copy of this program: its start time in clock ticks after boot, which tells it apart from a
    // later process that got the same pid (the launch date is derived through the boot time, which the
    // kernel may report a second off after the clock was set).
    std::optional<unsigned long long> processStart;

    friend bool operator==(const RunningApplication&, const RunningApplication&) = default;
};

// The platform's list of running applications and the requests one may make of them.
//   NSWorkspace.runningApplications  → runningApplications()
//   NSRunningApplication.terminate() → terminate(app)   (the polite quit; the app may refuse)
//   NSRunningApplication.activate()  → activate(app)
//   NSWorkspace.URLForApplicationWithBundleIdentifier: → urlForApplication(bundleIdentifier)
//   NSWorkspace.openURL:               → openSettingsLink(url)   (links into the system settings only)
//   NSWorkspace.activateFileViewerSelectingURLs: → revealInFileViewer(macPath)   (one item)
class Workspace {
  public:
    virtual ~Workspace() = default;

    // Read afresh on every call, in the system's order.
    virtual std::vector<RunningApplication> runningApplications() const = 0;
    // False when the app refuses the request or is gone; true does not mean it has ended yet.
    virtual bool terminate(const RunningApplication& app) = 0;
    // False when the request could not be delivered.
    virtual bool activate(const RunningApplication& app) = 0;
    // The Mac path of the application that LaunchServices has registered for a bundle identifier;
    // absent when it knows none. May block for as long as the registry takes to answer.
    virtual std::optional<std::string> urlForApplication(const std::string& bundleIdentifier) const = 0;
    // Opens a pane of the system settings; false for any other link or when it could not be handed on.
    virtual bool openSettingsLink(const std::string& url) {
        (void)url;
        return false;
    }
    // Opens a file manager window with the item at an absolute Mac path selected; false when there is
    // no such item or the request could not be handed on. The path comes from records: it is handed
    // over as one file, never through a shell.
    virtual bool revealInFileViewer(const std::string& macPath) {
        (void)macPath;
        return false;
    }
    // The scheme of the system settings' links, with its colon.
    static constexpr std::string_view settingsLinkScheme = "x-apple.systempreferences:";
    // A text that stays equal only while urlForApplication's answers stay the same; absent where the
    // workspace cannot tell cheaply, and then every look-up asks the registry.
    virtual std::optional<std::string> applicationRegistryVersion() const { return std::nullopt; }
    // urlForApplication's answer when the workspace holds the registry of `version` in memory and can
    // answer without any call that could block; absent otherwise, and then the look-up must be made.
    virtual std::optional<std::optional<std::string>> knownApplicationURL(const std::string& bundleIdentifier,
                                                                          const std::string& version) const {
        (void)bundleIdentifier;
        (void)version;
        return std::nullopt;
    }
};

// The running applications of a simulated Mac:
// - copies of this program are the real processes that run the same executable file (device and
//   inode of /proc/<pid>/exe; for a copy whose /proc entries belong to root, its announcement) under
//   the same real uid and are not zombies, in /proc order; their bundle
//   identifier is the one this program was given, their bundle the .app around the executable when it
//   lies in the root, their launch date the process start time. Quitting one sends SIGTERM through a
//   pidfd, and only while that process is still the one the entry describes; activating one goes
//   through the activation socket (ActivationChannel).
// - the simulated apps come from .simulator/running-apps.json (docs/simulated-mac.md); a quit request
//   takes the app out of that list, or is refused, or is accepted without effect, as its entry says.
class SimulatedWorkspace final : public Workspace {
  public:
    SimulatedWorkspace(std::shared_ptr<const SystemRoot> root, std::string ownBundleIdentifier);

    std::vector<RunningApplication> runningApplications() const override;
    bool terminate(const RunningApplication& app) override;
    bool activate(const RunningApplication& app) override;
    // Appended to .simulator/opened-links.jsonl as {"url": …}; the simulated settings open nothing.
    bool openSettingsLink(const std::string& url) override;
    static constexpr std::string_view openedLinksFileName = "opened-links.jsonl";
    // Appended to .simulator/revealed-files.jsonl as {"path": …}; only an absolute path written without
    // ".", ".." or empty components, naming an item that exists in the root (a link counts as itself).
    bool revealInFileViewer(const std::string& macPath) override;
    static constexpr std::string_view revealedFilesFileName = "revealed-files.jsonl";
    // From the simulator's LaunchServices registry (LaunchServicesRegistry); absent as well when the
    // registry cannot be read.
    std::optional<std::string> urlForApplication(const std::string& bundleIdentifier) const override;
    // The registry file's device, inode, size, modification and status-change times; absent when it
    // cannot be examined.
    std::optional<std::string> applicationRegistryVersion() const override;
    // From the registry parsed by an earlier look-up, when it was read at that version.
    std::optional<std::optional<std::string>> knownApplicationURL(const std::string& bundleIdentifier,
                                                                  const std::string& version) const override;

    // The copies of this program alone (this process included).
    std::vector<RunningApplication> ownProgramCopies() const;

    // Makes this process findable as a copy of its program by others of the same user even when its
    // /proc entries belong to root (a shared lock on its executable, listed in /proc/locks). Called
    // once at start, before protectOwnProcess.
    static void announceOwnProgram();
    // Keeps other processes of the same user from attaching to this one or reading its memory (not
    // dumpable: its /proc entries then belong to root). Left out, and false, on a simulated Mac run by
    // a user who is not root: the helper then runs as that user and must still read our /proc entries.
    static bool protectOwnProcess(const SystemRoot& root);

  private:
    std::vector<RunningApplication> simulatedApps() const;
    bool terminateOwnProgramCopy(const RunningApplication& app) const;

    std::shared_ptr<const LaunchServicesRegistry> launchServices() const;

    std::shared_ptr<const SystemRoot> root_;
    std::string ownBundleIdentifier_;
    std::filesystem::path registryFile_;
    // The parsed LaunchServices registry and the version (file identity) it was read at: a scan asks
    // for thousands of identifiers, and parsing the whole registry for each one would dominate it. The
    // simulator rewrites the file by rename, which gives it a new inode.
    mutable std::mutex registryMutex_;
    // Held by the one look-up that reads the registry: the look-ups a scan starts together would
    // otherwise each parse the same file; they wait and take what it kept.
    mutable std::mutex registryReadMutex_;
    mutable std::optional<std::string> registryVersion_;
    mutable std::shared_ptr<const LaunchServicesRegistry> registry_;
};

}  // namespace velmora::platform
