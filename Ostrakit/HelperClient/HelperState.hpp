#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace ostrakit {

// In which state the privileged helper is, as the app shows it. Cases in this order:
//   outdated(installed, expected)  it answers with another protocol version than this build expects
//   unreachable(reason)            asking the registered helper failed, or the service manager
//                                  reported a status of its own; with the German reason
//   notInstalled, awaitingApproval, ready, missingFromBundle, requiresAdministrator
// Equal when the cases are, with equal numbers or texts.
struct HelperState {
    struct Outdated {
        std::int64_t installed = 0;
        std::int64_t expected = 0;
        friend bool operator==(const Outdated&, const Outdated&) = default;
    };
    struct Unreachable {
        std::string reason;
        friend bool operator==(const Unreachable&, const Unreachable&) = default;
    };
    struct NotInstalled {
        friend bool operator==(const NotInstalled&, const NotInstalled&) = default;
    };
    struct AwaitingApproval {
        friend bool operator==(const AwaitingApproval&, const AwaitingApproval&) = default;
    };
    struct Ready {
        friend bool operator==(const Ready&, const Ready&) = default;
    };
    struct MissingFromBundle {
        friend bool operator==(const MissingFromBundle&, const MissingFromBundle&) = default;
    };
    struct RequiresAdministrator {
        friend bool operator==(const RequiresAdministrator&, const RequiresAdministrator&) = default;
    };

    std::variant<Outdated, Unreachable, NotInstalled, AwaitingApproval, Ready, MissingFromBundle,
                 RequiresAdministrator>
        value;

    static HelperState outdated(std::int64_t installed, std::int64_t expected) {
        return {Outdated{installed, expected}};
    }
    static HelperState unreachable(std::string reason) { return {Unreachable{std::move(reason)}}; }
    static HelperState notInstalled() { return {NotInstalled{}}; }
    static HelperState awaitingApproval() { return {AwaitingApproval{}}; }
    static HelperState ready() { return {Ready{}}; }
    static HelperState missingFromBundle() { return {MissingFromBundle{}}; }
    static HelperState requiresAdministrator() { return {RequiresAdministrator{}}; }

    // The case name and its values, as logs show it: "ready", "outdated(installed: 1, expected: 2)",
    // "unreachable(\"…\")".
    std::string description() const;

    friend bool operator==(const HelperState&, const HelperState&) = default;
};

}  // namespace ostrakit
