/*
 * Emulates launchctl over the launchd runtime state file. run dispatches on the first argument,
 * and each subcommand parses its own target with isDomain and serviceTarget. It then loads the
 * state, keyed by domain and then label, where a service may carry an enabled flag, a loaded flag,
 * a pid, a last exit status and the plist path it was bootstrapped from. The print commands only
 * read, while enable, disable, bootout and bootstrap change the state and save it back. Every
 * error path returns before save, so a failing command leaves the file as it was.
 */
#include "Simulator/Tools/LaunchctlTool.hpp"

#include <cstdio>

#include "Simulator/LaunchdRuntimeState.hpp"
#include "Simulator/StateFile.hpp"
#include "Simulator/SystemTool.hpp"
#include "Support/FileIO.hpp"
#include "Support/PlistValue.hpp"

namespace velmora::sim {

namespace {

// Exit statuses paired with the error messages below; bootout and bootstrap also print the number
// inside their "failed" message.
constexpr int exitDomainNotFound = 112;
constexpr int exitNotLoaded = 113;
constexpr int exitNoSuchProcess = 3;
constexpr int exitIOError = 5;
constexpr int exitInProgress = 37;
constexpr int exitServiceDisabled = 119;

// "system", "gui/<uid>" or "user/<uid>".
bool isDomain(const std::string& text) {
    if (text == "system") {
        return true;
    }
    // The uid part must be non-empty and all digits: "gui/501" passes, while "gui/" and "gui/50a"
    // fail.
    for (const std::string prefix : {"gui/", "user/"}) {
        if (text.starts_with(prefix) && text.size() > prefix.size() &&
            text.find_first_not_of("0123456789", prefix.size()) == std::string::npos) {
            return true;
        }
    }
    return false;
}

struct ServiceTarget {
    std::string domain;
    std::string label;
};

// "<domain>/<label>"; the label may itself hold slashes.
std::optional<ServiceTarget> serviceTarget(const std::string& text) {
    std::size_t cut = std::string::npos;
    // 6 is the slash right after "system". For gui and user targets the cut is the second slash,
    // so "gui/501/com.x.y" cuts at 7, giving domain "gui/501" and label "com.x.y", and any later
    // slashes stay in the label.
    if (text.starts_with("system/")) {
        cut = 6;
    } else if (text.starts_with("gui/") || text.starts_with("user/")) {
        cut = text.find('/', text.find('/') + 1);
    }
    // Rejects a target with no second slash ("gui/501"), an empty label ("system/") or a uid that
    // is not all digits.
    if (cut == std::string::npos || cut + 1 >= text.size() || !isDomain(text.substr(0, cut))) {
        return std::nullopt;
    }
    return ServiceTarget{text.substr(0, cut), text.substr(cut + 1)};
}

LaunchdRuntimeState load(const ToolCall& call) {
    return LaunchdRuntimeState::fromJson(StateFile::read(call.root, LaunchdRuntimeState::fileName));
}

void save(const ToolCall& call, const LaunchdRuntimeState& state) {
    StateFile::write(call.root, LaunchdRuntimeState::fileName, state.toJson());
}

int usage(const ToolCall& call, const std::string& message) {
    call.err << message << "\nUsage: launchctl <subcommand> ... | help [subcommand]\n";
    return SystemTool::exitUsage;
}

int unrecognizedTarget(const ToolCall& call) {
    call.err << "Unrecognized target specifier.\n";
    return SystemTool::exitUsage;
}

const LaunchdRuntimeState::Service* findService(const LaunchdRuntimeState& state,
                                                const ServiceTarget& target) {
    const auto domain = state.domains.find(target.domain);
    if (domain == state.domains.end()) {
        return nullptr;
    }
    const auto service = domain->second.find(target.label);
    return service == domain->second.end() ? nullptr : &service->second;
}

// launchd has the system domain, the console user's gui and user domains, and whatever the state names.
bool domainExists(const ToolCall& call, const LaunchdRuntimeState& state, const std::string& domain) {
    // Any domain already present in the state counts, including one created only by enable or
    // disable under an arbitrary uid.
    if (domain == "system" || state.domains.contains(domain)) {
        return true;
    }
    // With a console uid of 501, "gui/501" and "user/501" exist even when the state has no entry
    // for them.
    const std::string uid = std::to_string(call.systemRoot->consoleUser().uid);
    return domain == "gui/" + uid || domain == "user/" + uid;
}

// How launchctl names a domain in its messages: "system", "user gui: 501", "user: 501".
std::string domainDescription(const std::string& domain) {
    if (domain.starts_with("gui/")) {
        return "user gui: " + domain.substr(4);
    }
    if (domain.starts_with("user/")) {
        return "user: " + domain.substr(5);
    }
    return domain;
}

int domainNotFound(const ToolCall& call) {
    // Reads the domain from arguments[1], so it only suits callers whose whole second argument is
    // the domain; printService formats its own message for that reason.
    call.err << "Bad request.\nCould not find domain for " << domainDescription(call.arguments[1]) << "\n";
    return exitDomainNotFound;
}

int printDisabled(const ToolCall& call) {
    if (call.arguments.size() != 2 || !isDomain(call.arguments[1])) {
        return unrecognizedTarget(call);
    }
    const auto state = load(call);
    if (!domainExists(call, state, call.arguments[1])) {
        return domainNotFound(call);
    }
    call.out << "disabled services = {\n";
    if (const auto domain = state.domains.find(call.arguments[1]); domain != state.domains.end()) {
        for (const auto& [label, service] : domain->second) {
            // Only services with an explicit enabled value are listed; a label that was never
            // enabled or disabled is left out.
            if (service.enabled) {
                call.out << "\t\"" << label << "\" => " << (*service.enabled ? "enabled" : "disabled")
                         << "\n";
            }
        }
    }
    call.out << "}\n\nlogin item associations = {\n}\n";
    return 0;
}

int printDomain(const ToolCall& call, const std::string& domainName) {
    const auto state = load(call);
    if (!domainExists(call, state, domainName)) {
        return domainNotFound(call);
    }
    // Only loaded services are kept, so one list drives the three counts, the service lines and
    // the endpoints section alike.
    std::vector<std::pair<std::string, LaunchdRuntimeState::Service>> loaded;
    if (const auto domain = state.domains.find(domainName); domain != state.domains.end()) {
        for (const auto& [label, service] : domain->second) {
            if (service.loaded) {
                loaded.emplace_back(label, service);
            }
        }
    }
    const bool system = domainName == "system";
    // The handle is the uid after the slash, so "gui/501" gives "501"; system uses "0".
    const std::string handle = system ? "0" : domainName.substr(domainName.find('/') + 1);
    // The creator, asid, bringup time and death port are fixed text; only the type, handle and
    // counts depend on the domain.
    call.out << domainName << " = {\n"
             << "\ttype = " << (system ? "system" : domainName.starts_with("gui/") ? "login" : "user")
             << "\n\thandle = " << handle << "\n\tactive count = " << loaded.size()
             << "\n\tservice count = " << loaded.size() << "\n\tactive service count = " << loaded.size()
             << "\n\tcreator = " << (system ? "launchd[1]" : "loginwindow[412]")
             << "\n\tcreator euid = 0\n\tsecurity context = {\n\t\tuid unset\n\t\tasid = 100008\n\t}\n\n"
             << "\tbringup time = 38 ms\n\tdeath port = 0x6e03\n\n\tservices = {\n";
    for (const auto& [label, service] : loaded) {
        char line[64];
        const std::string status = service.lastExitStatus ? std::to_string(*service.lastExitStatus) : "-";
        // Each line holds the pid right-aligned in 8 columns (0 when there is none) and the last
        // exit status in 6 (a dash when there is none), followed by the label.
        std::snprintf(line, sizeof line, "\t\t%8lld %6s     ",
                      static_cast<long long>(service.pid.value_or(0)), status.c_str());
        call.out << line << label << "\n";
    }
    // The sections after the services hold braces and lines that look like labels; readers must stop
    // at the end of the services section.
    call.out << "\t}\n\n\tunmanaged processes = {\n\t}\n\n\tendpoints = {\n";
    for (const auto& [label, service] : loaded) {
        // The port is derived from the label's length, so "com.x" (5 characters) gives 0x1a08.
        // std::dec puts the stream back to decimal for the lines that follow.
        call.out << "\t\t\"" << label << "\" = {\n\t\t\tport = 0x" << std::hex << (0x1a03 + label.size())
                 << std::dec << "\n\t\t\tactive = 1\n\t\t\tmanaged = 1\n\t\t}\n";
    }
    call.out << "\t}\n\n\tdisabled services = {\n";
    if (const auto domain = state.domains.find(domainName); domain != state.domains.end()) {
        for (const auto& [label, service] : domain->second) {
            if (service.enabled) {
                call.out << "\t\t\"" << label << "\" => " << (*service.enabled ? "enabled" : "disabled") << "\n";
            }
        }
    }
    call.out << "\t}\n\n\tproperties = " << (system ? "uncorked | audit check done | bootcache hack" : "partial import | uncorked")
             << "\n}\n";
    return 0;
}

// The program and arguments of the plist a service was loaded from, nested one tab deeper than "path".
void writeProgram(const ToolCall& call, const std::string& plistPath) {
    // A Mac path that cannot be mapped to a host file prints no program section at all.
    const auto host = call.systemRoot->resolve(plistPath);
    if (!host) {
        return;
    }
    try {
        // Reading is capped at 1 MiB. Non-string entries in ProgramArguments are dropped, and
        // Program takes precedence over the first argument as the program line.
        const auto plist = support::PlistValue::readFromFile(*host, 1024 * 1024);
        std::vector<std::string> arguments;
        if (const auto* list = plist.get("ProgramArguments"); list != nullptr && list->array()) {
            for (const auto& argument : *list->array()) {
                if (argument.string()) {
                    arguments.push_back(*argument.string());
                }
            }
        }
        const std::string* program = plist.stringForKey("Program");
        if (program == nullptr && arguments.empty()) {
            return;
        }
        call.out << "\tprogram = " << (program ? *program : arguments.front()) << "\n";
        if (!arguments.empty()) {
            call.out << "\targuments = {\n";
            for (const std::string& argument : arguments) {
                call.out << "\t\t" << argument << "\n";
            }
            call.out << "\t}\n";
        }
        call.out << "\n\tdefault environment = {\n\t\tPATH => /usr/bin:/bin:/usr/sbin:/sbin\n\t}\n\n";
    } catch (const std::exception&) {
        // launchctl shows what it loaded; a plist changed since is not its concern.
    }
}

int printService(const ToolCall& call, const ServiceTarget& target) {
    const auto state = load(call);
    if (!domainExists(call, state, target.domain)) {
        call.err << "Bad request.\nCould not find domain for " << domainDescription(target.domain) << "\n";
        return exitDomainNotFound;
    }
    const auto* service = findService(state, target);
    // A known but unloaded service gets the same 113 reply as a label never seen.
    if (service == nullptr || !service->loaded) {
        call.err << "Could not find service \"" << target.label << "\" in domain for "
                 << domainDescription(target.domain) << "\n";
        return exitNotLoaded;
    }
    // The active count is 1 only while a pid is recorded.
    call.out << target.domain << "/" << target.label << " = {\n\tactive count = " << (service->pid ? 1 : 0)
             << "\n";
    if (service->plist) {
        call.out << "\tpath = " << *service->plist << "\n";
    }
    call.out << "\ttype = " << (target.domain == "system" ? "LaunchDaemon" : "LaunchAgent") << "\n"
             << "\tstate = " << (service->pid ? "running" : "not running") << "\n\n";
    if (service->plist) {
        writeProgram(call, *service->plist);
    }
    call.out << "\tdomain = " << target.domain << " [100008]\n\tasid = 100008\n\tminimum runtime = 10\n"
             << "\texit timeout = 5\n\truns = " << (service->pid || service->lastExitStatus ? 1 : 0) << "\n";
    if (service->pid) {
        call.out << "\tpid = " << *service->pid << "\n";
    }
    if (service->lastExitStatus) {
        call.out << "\tlast exit code = " << *service->lastExitStatus << "\n";
    }
    call.out << "}\n";
    return 0;
}

int print(const ToolCall& call) {
    if (call.arguments.size() != 2) {
        return usage(call, "Usage: launchctl print <domain-target> | <service-target>");
    }
    const std::string& target = call.arguments[1];
    // A bare domain prints the whole domain, while "<domain>/<label>" prints one service; anything
    // else is an unrecognized target.
    if (isDomain(target)) {
        return printDomain(call, target);
    }
    if (const auto service = serviceTarget(target)) {
        return printService(call, *service);
    }
    return unrecognizedTarget(call);
}

int setEnabled(const ToolCall& call, bool enabled) {
    if (call.arguments.size() != 2) {
        // arguments[0] is "enable" or "disable" here, so the usage line names the subcommand that
        // was run.
        return usage(call, "Usage: launchctl " + call.arguments[0] + " <service-target>");
    }
    const auto target = serviceTarget(call.arguments[1]);
    if (!target) {
        return unrecognizedTarget(call);
    }
    auto state = load(call);
    // operator[] creates the domain and service entries when they are missing, without a
    // domainExists check. A label can therefore be disabled before it was ever bootstrapped, and
    // bootstrap then refuses it with 119.
    state.domains[target->domain][target->label].enabled = enabled;
    save(call, state);
    return 0;
}

// The label inside a launchd plist at a Mac path; nothing when it cannot be read.
std::optional<std::string> labelOf(const ToolCall& call, const std::string& plistPath) {
    const auto host = call.systemRoot->resolve(plistPath);
    if (!host) {
        return std::nullopt;
    }
    try {
        // Reading is capped at 16 MiB. A parse failure or a missing string Label both yield
        // nothing, and callers report that as an I/O error.
        const auto plist = support::PlistValue::readFromFile(*host, 16 * 1024 * 1024);
        if (const std::string* label = plist.stringForKey("Label")) {
            return *label;
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// Accepts two forms: a service target, or a domain plus a plist path whose Label names the service
// to unload.
int bootout(const ToolCall& call) {
    std::optional<ServiceTarget> target;
    if (call.arguments.size() == 2) {
        target = serviceTarget(call.arguments[1]);
    } else if (call.arguments.size() == 3 && isDomain(call.arguments[1])) {
        if (const auto label = labelOf(call, call.arguments[2])) {
            target = ServiceTarget{call.arguments[1], *label};
        } else {
            call.err << "Boot-out failed: " << exitIOError << ": Input/output error\n";
            return exitIOError;
        }
    } else {
        return usage(call, "Usage: launchctl bootout <domain-target> [service-path ...] | <service-target>");
    }
    if (!target) {
        return unrecognizedTarget(call);
    }
    auto state = load(call);
    // operator[] may add an empty domain to the in-memory state, but that change reaches the file
    // only on success.
    auto& services = state.domains[target->domain];
    const auto service = services.find(target->label);
    if (service == services.end() || !service->second.loaded) {
        call.err << "Boot-out failed: " << exitNoSuchProcess << ": No such process\n";
        return exitNoSuchProcess;
    }
    // Unloading clears the pid but keeps the enabled flag, the last exit status and the plist
    // path.
    service->second.loaded = false;
    service->second.pid.reset();
    save(call, state);
    return 0;
}

int bootstrap(const ToolCall& call) {
    if (call.arguments.size() < 3 || !isDomain(call.arguments[1])) {
        // A bad domain with any arguments reports an unrecognized target. No arguments, or a valid
        // domain with no plist paths, gets usage instead.
        return call.arguments.size() >= 2 && !isDomain(call.arguments[1])
                   ? unrecognizedTarget(call)
                   : usage(call, "Usage: launchctl bootstrap <domain-target> [service-path ...]");
    }
    const std::string& domain = call.arguments[1];
    auto state = load(call);
    // Paths are loaded in order. The first failure returns before save, so earlier paths from the
    // same call are not kept either.
    for (std::size_t i = 2; i < call.arguments.size(); ++i) {
        const std::string& path = call.arguments[i];
        const auto label = labelOf(call, path);
        if (!label) {
            call.err << "Bootstrap failed: " << exitIOError << ": Input/output error\n";
            return exitIOError;
        }
        auto& service = state.domains[domain][*label];
        // Only an explicit false blocks loading; a missing enabled value counts as allowed.
        if (service.enabled == false) {
            call.err << "Bootstrap failed: " << exitServiceDisabled << ": Service is disabled\n";
            return exitServiceDisabled;
        }
        if (service.loaded) {
            call.err << "Bootstrap failed: " << exitInProgress << ": Operation already in progress\n";
            return exitInProgress;
        }
        service.loaded = true;
        service.plist = path;
        // A freshly bootstrapped service has no pid, so print shows it as "not running" with an
        // active count of 0.
        service.pid.reset();
    }
    save(call, state);
    return 0;
}

}  // namespace

int LaunchctlTool::run(const ToolCall& call) {
    if (call.arguments.empty()) {
        // An empty message still prints its own blank line before the usage text.
        return usage(call, "");
    }
    const std::string& subcommand = call.arguments[0];
    if (subcommand == "print-disabled") {
        return printDisabled(call);
    }
    if (subcommand == "print") {
        return print(call);
    }
    if (subcommand == "enable" || subcommand == "disable") {
        return setEnabled(call, subcommand == "enable");
    }
    if (subcommand == "bootout") {
        return bootout(call);
    }
    if (subcommand == "bootstrap") {
        return bootstrap(call);
    }
    return usage(call, "Unrecognized subcommand: " + subcommand);
}

}  // namespace velmora::sim
