#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Support/RawValueEnum.hpp"

namespace velmora::shared {

// The five settings the helper can switch on, each a fixed program of security-tool commands. Pure
// data: the helper runs it, the app bounds its call to the helper with timeout(). The raw values are
// the case names; they appear in the helper's log lines.
//
// An enumeration cannot carry functions in C++: what belongs to a case (its commands, read-back and
// limits) is in SecurityHardeningSteps, e.g. SecurityHardeningSteps::invocations(hardening).
enum class SecurityHardening {
    enableFirewall,
    enableStealthMode,
    enableGatekeeper,
    enableAutomaticUpdates,
    updateXProtect,
};

}  // namespace velmora::shared

template <>
struct velmora::support::RawValueTraits<velmora::shared::SecurityHardening> {
    using H = velmora::shared::SecurityHardening;
    static constexpr std::string_view typeName = "SecurityHardening";
    static constexpr std::array cases{
        std::pair{H::enableFirewall, std::string_view{"enableFirewall"}},
        std::pair{H::enableStealthMode, std::string_view{"enableStealthMode"}},
        std::pair{H::enableGatekeeper, std::string_view{"enableGatekeeper"}},
        std::pair{H::enableAutomaticUpdates, std::string_view{"enableAutomaticUpdates"}},
        std::pair{H::updateXProtect, std::string_view{"updateXProtect"}},
    };
};

namespace velmora::shared {

struct SecurityHardeningSteps {
    // One command: a tool's Mac path and its arguments, passed as they are (no shell).
    struct Invocation {
        std::string executable;
        std::vector<std::string> arguments;

        // The path and the arguments joined with single spaces; names the command in failure texts.
        std::string commandLine() const;

        bool operator==(const Invocation&) const = default;
    };

    // Reads a setting back: `interpret` turns the command's standard output into true (already on),
    // false (off) or nothing (not recognised). Safe to call from any thread.
    struct StateQuery {
        Invocation invocation;
        std::function<std::optional<bool>(std::string_view standardOutput)> interpret;
    };

    // In the order in which they run.
    static std::vector<Invocation> invocations(SecurityHardening hardening);
    static std::optional<StateQuery> stateQuery(SecurityHardening hardening);
    // Limit of each single command and of the read-back.
    static std::chrono::nanoseconds commandTimeout(SecurityHardening hardening);
    // Commands plus one for a read-back.
    static int stepCount(SecurityHardening hardening);
    // (commandTimeout + 2 s) × stepCount: what the app allows the whole call to the helper.
    static std::chrono::nanoseconds timeout(SecurityHardening hardening);
};

}  // namespace velmora::shared
