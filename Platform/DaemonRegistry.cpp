/*
 * Converts daemon registrations between their structs and the entries of services.json under
 * "daemons", and answers the approval and idle-timeout settings from the same state. The look-ups
 * by label or by Mach service go through all(), so each one reads the file again and returns the
 * first match in file order. A daemon started on demand is identified by its pid together with its
 * start time from /proc/<pid>/stat. The pair is written and accepted only as a whole, and
 * terminateStartedCopy signals only while that start time still matches.
 */
#include "Platform/DaemonRegistry.hpp"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "Platform/ProcessSignal.hpp"
#include "Platform/ServiceManager.hpp"
#include "Platform/SimulatorState.hpp"

namespace velmora::platform {

using Json = nlohmann::ordered_json;

namespace {

// Any code other than enabled is written as "requiresApproval", so an unexpected status is stored
// as the stricter word.
std::string statusWord(int status) {
    return status == ServiceManager::enabled ? "enabled" : "requiresApproval";
}

// This reverses statusWord. Any other word, including a missing or non-string status, gives
// nullopt, and fromJson then drops the whole entry.
std::optional<int> statusOf(const std::string& word) {
    if (word == "enabled") {
        return ServiceManager::enabled;
    }
    if (word == "requiresApproval") {
        return ServiceManager::requiresApproval;
    }
    return std::nullopt;
}

// A missing key or a non-string value gives an empty string instead of throwing, so an entry with
// some fields absent still loads.
std::string stringAt(const Json& entry, const char* key) {
    auto found = entry.find(key);
    return found != entry.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

Json DaemonRegistry::toJson(const DaemonRegistration& registration) {
    Json entry = Json::object();
    entry["status"] = statusWord(registration.status);
    entry["plistName"] = registration.plistName;
    entry["bundle"] = registration.bundle;
    entry["program"] = registration.program;
    entry["machServices"] = registration.machServices;
    // The pid is written only together with its start time. A pid without one is left out, because
    // it could name a later process that reused the number.
    if (registration.pid && registration.processStart) {
        entry["pid"] = *registration.pid;
        entry["processStart"] = *registration.processStart;
    }
    return entry;
}

std::optional<DaemonRegistration> DaemonRegistry::fromJson(const std::string& label, const Json& entry) {
    if (!entry.is_object()) {
        return std::nullopt;
    }
    DaemonRegistration registration;
    registration.label = label;
    const auto status = statusOf(stringAt(entry, "status"));
    if (!status) {
        return std::nullopt;
    }
    registration.status = *status;
    registration.plistName = stringAt(entry, "plistName");
    registration.bundle = stringAt(entry, "bundle");
    registration.program = stringAt(entry, "program");
    // Non-string items in the array are skipped, not treated as fatal to the entry.
    if (auto services = entry.find("machServices"); services != entry.end() && services->is_array()) {
        for (const Json& service : *services) {
            if (service.is_string()) {
                registration.machServices.push_back(service.get<std::string>());
            }
        }
    }
    auto pid = entry.find("pid");
    auto start = entry.find("processStart");
    // Both values must be integers, with processStart unsigned. A pid of 0, a negative pid or one
    // above INT32_MAX leaves both fields absent, but the rest of the registration is kept.
    if (pid != entry.end() && pid->is_number_integer() && start != entry.end() &&
        start->is_number_unsigned()) {
        const auto value = pid->get<std::int64_t>();
        if (value > 0 && value <= INT32_MAX) {
            registration.pid = static_cast<pid_t>(value);
            registration.processStart = start->get<std::uint64_t>();
        }
    }
    return registration;
}

std::vector<DaemonRegistration> DaemonRegistry::all(const SystemRoot& root) {
    const Json state = SimulatorState::read(root, fileName);
    std::vector<DaemonRegistration> result;
    if (!state.is_object()) {
        return result;
    }
    auto daemons = state.find("daemons");
    if (daemons == state.end() || !daemons->is_object()) {
        return result;
    }
    // Malformed entries are skipped. The result keeps the order of the file, since ordered_json
    // preserves insertion order.
    for (const auto& [label, entry] : daemons->items()) {
        if (auto registration = fromJson(label, entry)) {
            result.push_back(std::move(*registration));
        }
    }
    return result;
}

std::optional<DaemonRegistration> DaemonRegistry::withLabel(const SystemRoot& root, std::string_view label) {
    for (auto& registration : all(root)) {
        if (registration.label == label) {
            return std::move(registration);
        }
    }
    return std::nullopt;
}

std::optional<DaemonRegistration> DaemonRegistry::offering(const SystemRoot& root,
                                                           std::string_view machService) {
    // When several registrations name the same Mach service, the first one in file order wins.
    for (auto& registration : all(root)) {
        if (std::find(registration.machServices.begin(), registration.machServices.end(), machService) !=
            registration.machServices.end()) {
            return std::move(registration);
        }
    }
    return std::nullopt;
}

// No state object, no key, or a non-boolean value all count as true, so approval is skipped only
// when the file says false explicitly.
bool DaemonRegistry::requiresApproval(const Json& state) {
    if (!state.is_object()) {
        return true;
    }
    auto found = state.find("daemonsRequireApproval");
    return found == state.end() || !found->is_boolean() || found->get<bool>();
}

// Non-string items are ignored. A missing or non-array "preApproved" means no label is
// pre-approved.
bool DaemonRegistry::isPreApproved(const Json& state, std::string_view label) {
    if (!state.is_object()) {
        return false;
    }
    auto found = state.find("preApproved");
    return found != state.end() && found->is_array() &&
           std::any_of(found->begin(), found->end(), [&](const Json& entry) {
               return entry.is_string() && entry.get<std::string>() == label;
           });
}

std::optional<double> DaemonRegistry::idleTimeoutSeconds(const SystemRoot& root) {
    const Json state = SimulatorState::read(root, fileName);
    if (!state.is_object()) {
        return std::nullopt;
    }
    auto found = state.find("daemonIdleTimeout");
    if (found == state.end() || !found->is_number()) {
        return std::nullopt;
    }
    const double seconds = found->get<double>();
    // The test !(seconds > 0) also rejects NaN. For example, 0, -5 and 2e9 give nullopt, while
    // 30.5 is returned as 30.5.
    if (!(seconds > 0) || seconds > 1e9) {
        return std::nullopt;
    }
    return seconds;
}

// For a pid that no longer exists, the stream reads nothing. The text then has no ')' and the
// result is nullopt.
std::optional<std::uint64_t> DaemonRegistry::processStartOf(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The command name in parentheses may hold spaces and parentheses itself; the fields after it
    // start behind the last ')'.
    const auto close = text.rfind(')');
    if (close == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream fields(text.substr(close + 1));
    std::string state;
    fields >> state;
    // A zombie (Z) or dead (X) process counts as gone, so a registration is never matched to a
    // finished copy.
    if (!fields || state == "Z" || state == "X") {
        return std::nullopt;
    }
    // Fields 4 to 21 lie between the state (field 3) and the start time (field 22).
    std::string skipped;
    for (int field = 4; field <= 21; ++field) {
        fields >> skipped;
    }
    std::uint64_t start = 0;
    // The read lands on field 22, the start time in clock ticks. A short or non-numeric line fails
    // the stream and gives nullopt.
    fields >> start;
    if (!fields) {
        return std::nullopt;
    }
    return start;
}

// The start time recorded at launch is compared inside the check handed to signalIfStillTheSame. A
// process that got the same pid later has a different start and is not signalled.
bool DaemonRegistry::terminateStartedCopy(const DaemonRegistration& registration) {
    if (!registration.pid || !registration.processStart) {
        return false;
    }
    const auto expectedStart = registration.processStart;
    return signalIfStillTheSame(*registration.pid, SIGTERM,
                                [&] { return processStartOf(*registration.pid) == expectedStart; });
}

}  // namespace velmora::platform
