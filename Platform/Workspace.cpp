#include "Platform/Workspace.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include "Platform/ActivationChannel.hpp"
#include "Platform/LaunchServices.hpp"
#include "Platform/MacScreen.hpp"
#include "Platform/ProcessSignal.hpp"
#include "Platform/SimulatorState.hpp"

namespace velmora::platform {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

constexpr std::string_view runningAppsFile = "running-apps.json";

std::optional<std::string> readSmallFile(const fs::path& path) {
    std::ifstream in(path);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::optional<double> bootTimeUnix() {
    const auto text = readSmallFile("/proc/stat");
    if (!text) {
        return std::nullopt;
    }
    std::istringstream lines(*text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("btime ", 0) == 0) {
            return std::stod(line.substr(6));
        }
    }
    return std::nullopt;
}

struct ProcessFacts {
    char state = '?';
    unsigned long long startTicks = 0;
};

// /proc/<pid>/stat: the command name sits in parentheses and may itself hold spaces and parentheses,
// so the fields are counted from the last ")".
std::optional<ProcessFacts> processFacts(const std::string& pid) {
    const auto text = readSmallFile("/proc/" + pid + "/stat");
    if (!text) {
        return std::nullopt;
    }
    const auto close = text->rfind(')');
    if (close == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream fields(text->substr(close + 1));
    ProcessFacts facts;
    fields >> facts.state;
    std::string skip;
    // Fields 4 to 21, then field 22, the start time in clock ticks after boot.
    for (int field = 4; field <= 21 && fields >> skip; ++field) {
    }
    if (!(fields >> facts.startTicks)) {
        return std::nullopt;
    }
    return facts;
}

std::optional<uid_t> realUid(const std::string& pid) {
    const auto text = readSmallFile("/proc/" + pid + "/status");
    if (!text) {
        return std::nullopt;
    }
    std::istringstream lines(*text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("Uid:", 0) == 0) {
            std::istringstream values(line.substr(4));
            unsigned long uid = 0;
            if (values >> uid) {
                return static_cast<uid_t>(uid);
            }
        }
    }
    return std::nullopt;
}

bool isNumber(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::string> bundleOfExecutable(const SystemRoot& root, const fs::path& executable) {
    const auto macPath = root.macPath(executable);
    if (!macPath) {
        return std::nullopt;
    }
    const auto marker = macPath->rfind(".app/Contents/MacOS/");
    if (marker == std::string::npos) {
        return std::nullopt;
    }
    return macPath->substr(0, marker + 4);
}

RunningApplication simulatedApp(const Json& entry) {
    RunningApplication app;
    app.processIdentifier = entry.value("pid", 0);
    if (entry.contains("bundleIdentifier") && entry["bundleIdentifier"].is_string()) {
        app.bundleIdentifier = entry["bundleIdentifier"].get<std::string>();
    }
    if (entry.contains("path") && entry["path"].is_string()) {
        app.bundlePath = entry["path"].get<std::string>();
    }
    if (entry.contains("launchDate") && entry["launchDate"].is_number()) {
        app.launchDate = support::Date{entry["launchDate"].get<double>()};
    }
    return app;
}

bool sameEntry(const Json& entry, const RunningApplication& app) {
    return entry.is_object() && simulatedApp(entry) == app;
}

// The processes that hold the lock a copy of this program takes on its executable when it starts
// (SimulatedWorkspace::announceOwnProgram), from /proc/locks: readable by everyone, unlike the
// /proc/<pid>/exe of a copy that made itself non-dumpable.
std::set<std::string> announcedCopies(const struct stat& self) {
    std::set<std::string> pids;
    const auto text = readSmallFile("/proc/locks");
    if (!text) {
        return pids;
    }
    std::istringstream lines(*text);
    std::string line;
    while (std::getline(lines, line)) {
        // "1: FLOCK  ADVISORY  READ 1234 fe:00:18624 0 EOF"; a waiter's line has "->" after the number.
        std::istringstream fields(line);
        std::string number, type, mode, access, pid, file;
        if (!(fields >> number >> type) || type != "FLOCK" || !(fields >> mode >> access >> pid >> file)) {
            continue;
        }
        unsigned int deviceMajor = 0, deviceMinor = 0;
        unsigned long long inode = 0;
        if (std::sscanf(file.c_str(), "%x:%x:%llu", &deviceMajor, &deviceMinor, &inode) == 3 &&
            deviceMajor == major(self.st_dev) && deviceMinor == minor(self.st_dev) &&
            inode == static_cast<unsigned long long>(self.st_ino) && isNumber(pid)) {
            pids.insert(pid);
        }
    }
    return pids;
}

// The copy of this program that runs as /proc/<pid>, if that process is one: same executable file
// (or, where its executable cannot be looked at, an announced copy), same real uid, not a zombie.
std::optional<RunningApplication> ownProgramCopy(const std::string& pid, const struct stat& self,
                                                 const std::set<std::string>& announced,
                                                 const std::optional<std::string>& bundle,
                                                 std::optional<double> bootTime, long ticksPerSecond) {
    struct stat executable {};
    if (::stat(("/proc/" + pid + "/exe").c_str(), &executable) != 0) {
        if ((errno != EACCES && errno != EPERM) || !announced.contains(pid)) {
            return std::nullopt;
        }
    } else if (executable.st_dev != self.st_dev || executable.st_ino != self.st_ino) {
        return std::nullopt;
    }
    const auto uid = realUid(pid);
    const auto facts = processFacts(pid);
    if (!uid || *uid != ::getuid() || !facts || facts->state == 'Z' || facts->state == 'X') {
        return std::nullopt;
    }
    RunningApplication app;
    int number = 0;
    std::from_chars(pid.data(), pid.data() + pid.size(), number);
    app.processIdentifier = number;
    app.bundlePath = bundle;
    if (bootTime && ticksPerSecond > 0) {
        app.launchDate = support::Date::fromUnixTime(*bootTime + static_cast<double>(facts->startTicks) /
                                                                     static_cast<double>(ticksPerSecond));
    }
    app.isOwnProgram = true;
    app.processStart = facts->startTicks;
    return app;
}

}  // namespace

void SimulatedWorkspace::announceOwnProgram() {
    // Held until the process ends, and not handed to programs it starts.
    static const int executable = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (executable >= 0) {
        ::flock(executable, LOCK_SH | LOCK_NB);
    }
}

bool SimulatedWorkspace::protectOwnProcess(const SystemRoot& root) {
    // On a simulated Mac run by an ordinary user, the helper this app starts runs as that same user
    // and could no longer read a non-dumpable app's /proc entries to check it; and whoever could
    // attach to the app could attach to that helper as well, so staying dumpable gives nothing away.
    if (root.hostRoot() != "/" && ::geteuid() != 0) {
        return false;
    }
    return ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
}

SimulatedWorkspace::SimulatedWorkspace(std::shared_ptr<const SystemRoot> root,
                                       std::string ownBundleIdentifier)
    : root_(std::move(root)),
      ownBundleIdentifier_(std::move(ownBundleIdentifier)),
      registryFile_(root_->hostRoot() / ".simulator" / LaunchServicesRegistry::fileName) {}

std::vector<RunningApplication> SimulatedWorkspace::ownProgramCopies() const {
    std::vector<RunningApplication> copies;
    struct stat self {};
    if (::stat("/proc/self/exe", &self) != 0) {
        return copies;
    }
    std::error_code error;
    const fs::path ownExecutable = fs::read_symlink("/proc/self/exe", error);
    const auto bundle = error ? std::nullopt : bundleOfExecutable(*root_, ownExecutable);
    const auto bootTime = bootTimeUnix();
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    const auto announced = announcedCopies(self);

    for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        const std::string pid = it->path().filename().string();
        if (!isNumber(pid)) {
            continue;
        }
        if (auto app = ownProgramCopy(pid, self, announced, bundle, bootTime, ticksPerSecond)) {
            app->bundleIdentifier = ownBundleIdentifier_;
            copies.push_back(std::move(*app));
        }
    }
    return copies;
}

std::vector<RunningApplication> SimulatedWorkspace::simulatedApps() const {
    std::vector<RunningApplication> apps;
    Json state;
    try {
        state = SimulatorState::read(*root_, runningAppsFile);
    } catch (const SimulatorStateError&) {
        return apps;
    }
    if (!state.is_object() || !state.contains("apps") || !state["apps"].is_array()) {
        return apps;
    }
    for (const auto& entry : state["apps"]) {
        if (entry.is_object()) {
            apps.push_back(simulatedApp(entry));
        }
    }
    return apps;
}

std::vector<RunningApplication> SimulatedWorkspace::runningApplications() const {
    auto apps = simulatedApps();
    auto own = ownProgramCopies();
    apps.insert(apps.end(), own.begin(), own.end());
    return apps;
}

bool SimulatedWorkspace::terminateOwnProgramCopy(const RunningApplication& app) const {
    // The entry may be old: its process may have ended and its pid gone to a newcomer. The pidfd pins
    // one process down; the signal goes through it only if that process is still the copy the entry
    // describes (our executable, our uid, the same start time in ticks), so a recycled pid is never hit.
    return signalIfStillTheSame(app.processIdentifier, SIGTERM, [&] {
        struct stat self {};
        if (::stat("/proc/self/exe", &self) != 0) {
            return false;
        }
        const auto current = ownProgramCopy(std::to_string(app.processIdentifier), self,
                                            announcedCopies(self), std::nullopt, std::nullopt, 0);
        return current && app.processStart && current->processStart == app.processStart;
    });
}

bool SimulatedWorkspace::terminate(const RunningApplication& app) {
    if (app.isOwnProgram) {
        return terminateOwnProgramCopy(app);
    }
    bool accepted = false;
    try {
        SimulatorState::update(*root_, runningAppsFile, [&](Json& state) {
            if (!state.is_object() || !state.contains("apps") || !state["apps"].is_array()) {
                return;
            }
            Json& apps = state["apps"];
            for (auto it = apps.begin(); it != apps.end(); ++it) {
                if (!sameEntry(*it, app)) {
                    continue;
                }
                const std::string onQuit = it->value("onQuit", std::string("quit"));
                if (onQuit == "refuse") {
                    return;
                }
                accepted = true;
                if (onQuit == "quit") {
                    apps.erase(it);
                }
                return;
            }
        });
    } catch (const SimulatorStateError&) {
        return false;
    }
    return accepted;
}

bool SimulatedWorkspace::openSettingsLink(const std::string& url) {
    // Only the settings' own links: a link from elsewhere could name any program or file.
    if (!url.starts_with(settingsLinkScheme) || url.size() == settingsLinkScheme.size() ||
        url.find_first_of(std::string_view("\0\n\r", 3)) != std::string::npos) {
        return false;
    }
    SimulatorState::appendLine(*root_, openedLinksFileName, nlohmann::ordered_json{{"url", url}});
    MacScreen::tell(*root_, "Ein Mac würde jetzt die Systemeinstellungen bei „" +
                                MacScreen::settingsPlace(url) + "“ öffnen; hier öffnet sich nichts.");
    return true;
}

bool SimulatedWorkspace::revealInFileViewer(const std::string& macPath) {
    // The path comes from scanned records. A path that climbs with ".." would still stay inside the
    // root, but it would not be the item the user looked at; one with a line break would split the record.
    if (!macPath.starts_with('/') || macPath.size() < 2 || macPath.ends_with('/') ||
        macPath.find_first_of(std::string_view("\0\n\r", 3)) != std::string::npos) {
        return false;
    }
    for (std::size_t start = 1; start <= macPath.size();) {
        const std::size_t end = std::min(macPath.find('/', start), macPath.size());
        const std::string_view component(macPath.data() + start, end - start);
        if (component.empty() || component == "." || component == "..") {
            return false;
        }
        start = end + 1;
    }
    struct stat status {};
    if (!root_->lstat(macPath, status)) {
        return false;
    }
    try {
        SimulatorState::appendLine(*root_, revealedFilesFileName, nlohmann::ordered_json{{"path", macPath}});
    } catch (const nlohmann::json::exception&) {
        // A name that is not UTF-8 has no file URL on a Mac either.
        return false;
    }
    const auto host = root_->resolveParent(macPath);
    MacScreen::tell(*root_, "Ein Mac würde jetzt ein Finder-Fenster mit „" + macPath +
                                "“ ausgewählt zeigen; hier öffnet sich nichts" +
                                (host ? " (im simulierten Mac: " + host->string() + ")." : std::string(".")));
    return true;
}

bool SimulatedWorkspace::activate(const RunningApplication& app) {
    if (app.isOwnProgram) {
        return ActivationChannel::requestActivation(*root_);
    }
    bool found = false;
    try {
        SimulatorState::update(*root_, runningAppsFile, [&](Json& state) {
            if (!state.is_object() || !state.contains("apps") || !state["apps"].is_array()) {
                return;
            }
            for (auto& entry : state["apps"]) {
                if (sameEntry(entry, app)) {
                    entry["activations"] = entry.value("activations", 0) + 1;
                    found = true;
                    return;
                }
            }
        });
    } catch (const SimulatorStateError&) {
        return false;
    }
    return found;
}

std::shared_ptr<const LaunchServicesRegistry> SimulatedWorkspace::launchServices() const {
    const auto version = applicationRegistryVersion();
    if (!version) {
        return std::make_shared<const LaunchServicesRegistry>();
    }
    const auto kept = [&]() -> std::shared_ptr<const LaunchServicesRegistry> {
        std::lock_guard lock(registryMutex_);
        return registryVersion_ == version ? registry_ : nullptr;
    };
    if (auto registry = kept()) {
        return registry;
    }
    const std::lock_guard reading(registryReadMutex_);
    if (auto registry = kept()) {
        return registry;
    }
    // Read after the version was taken, so what is kept is never older than the version it is kept at.
    auto parsed = std::make_shared<const LaunchServicesRegistry>(LaunchServicesRegistry::read(*root_));
    std::lock_guard lock(registryMutex_);
    registryVersion_ = version;
    registry_ = parsed;
    return parsed;
}

std::optional<std::string> SimulatedWorkspace::applicationRegistryVersion() const {
    struct stat info {};
    if (::stat(registryFile_.c_str(), &info) != 0) {
        return std::nullopt;
    }
    // Asked once per look-up, so written straight into one buffer.
    char buffer[7 * 21];
    char* end = buffer;
    for (const auto number :
         {static_cast<std::int64_t>(info.st_dev), static_cast<std::int64_t>(info.st_ino),
          static_cast<std::int64_t>(info.st_size), static_cast<std::int64_t>(info.st_mtim.tv_sec),
          static_cast<std::int64_t>(info.st_mtim.tv_nsec), static_cast<std::int64_t>(info.st_ctim.tv_sec),
          static_cast<std::int64_t>(info.st_ctim.tv_nsec)}) {
        end = std::to_chars(end, buffer + sizeof buffer - 1, number).ptr;
        *end++ = ':';
    }
    return std::string(buffer, end);
}

std::optional<std::optional<std::string>> SimulatedWorkspace::knownApplicationURL(
    const std::string& bundleIdentifier, const std::string& version) const {
    std::lock_guard lock(registryMutex_);
    if (!registry_ || registryVersion_ != version) {
        return std::nullopt;
    }
    const auto found = registry_->applications.find(bundleIdentifier);
    if (found == registry_->applications.end()) {
        return std::optional<std::string>();
    }
    return std::optional<std::string>(found->second);
}

std::optional<std::string> SimulatedWorkspace::urlForApplication(const std::string& bundleIdentifier) const {
    try {
        const auto registry = launchServices();
        const auto found = registry->applications.find(bundleIdentifier);
        if (found != registry->applications.end()) {
            return found->second;
        }
    } catch (const SimulatorStateError&) {
    }
    return std::nullopt;
}

}  // namespace velmora::platform
