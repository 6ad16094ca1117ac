#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Ostrakit/Records/AutostartItem.hpp"
#include "Support/PlistValue.hpp"

namespace ostrakit {

// One folder of launchd property lists, what its items are, and the launchctl domain of its services.
struct LaunchdDirectory {
    std::string path;
    AutostartKind kind = AutostartKind::launchAgent;
    AutostartDomain domain = AutostartDomain::user;
    // "gui/<uid>" or "system".
    std::string launchctlDomain;

    // The user's LaunchAgents (home joined as written), /Library/LaunchAgents, /Library/LaunchDaemons.
    static std::vector<LaunchdDirectory> standard(std::uint32_t uid, const std::string& home);

    friend bool operator==(const LaunchdDirectory&, const LaunchdDirectory&) = default;
};

// What the launchd source reads of a job's property list. Only a missing or non-text "Label" fails;
// every other key of an unexpected type counts as not given.
struct LaunchdPlist {
    std::string label;
    std::optional<std::string> program;
    std::optional<std::vector<std::string>> programArguments;
    bool disabled = false;
    std::vector<std::string> associatedBundleIdentifiers;
    // "LimitLoadToSessionType"; a single text counts as a list of one.
    std::optional<std::vector<std::string>> sessionTypes;
    // "EnvironmentVariables" sets "PATH" (or is no dictionary of texts): env searches elsewhere.
    bool overridesPath = false;

    // Absent unless the top level is a dictionary with a text "Label".
    static std::optional<LaunchdPlist> decode(const velmora::support::PlistValue& value);

    // "Program", else the first of "ProgramArguments".
    std::optional<std::string> programPath() const;
    // The job hands its arguments to a known interpreter: at least two arguments, and the program (or
    // the first argument when there is no "Program") is an interpreter.
    bool launchesInterpreter() const;

    friend bool operator==(const LaunchdPlist&, const LaunchdPlist&) = default;
};

}  // namespace ostrakit
