#pragma once

#include <array>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "Ostrakit/Records/PendingUpdate.hpp"
#include "Ostrakit/Records/SecurityCheckKind.hpp"
#include "Shared/SoftwareUpdateKey.hpp"
#include "Support/Date.hpp"
#include "Support/JsonCoding.hpp"
#include "Support/RawValueEnum.hpp"

namespace ostrakit {

enum class FileVaultStatus {
    on,
    off,
    encrypting,
    decrypting,
    // Off now; switched on at the next restart.
    pendingRestart,
};

enum class SIPStatus {
    enabled,
    // On, with a custom configuration.
    customConfiguration,
    disabled,
};

// What a probe read for one security setting: one case per SecurityCheckKind, in the same order.
struct SecurityFacts {
    struct FileVault {
        FileVaultStatus status = FileVaultStatus::off;
        friend bool operator==(const FileVault&, const FileVault&) = default;
    };
    struct Firewall {
        bool enabled = false;
        bool stealthMode = false;
        friend bool operator==(const Firewall&, const Firewall&) = default;
    };
    struct SIP {
        SIPStatus status = SIPStatus::enabled;
        friend bool operator==(const SIP&, const SIP&) = default;
    };
    struct Gatekeeper {
        bool enabled = false;
        friend bool operator==(const Gatekeeper&, const Gatekeeper&) = default;
    };
    struct XProtect {
        std::string version;
        velmora::support::Date installedAt;
        friend bool operator==(const XProtect&, const XProtect&) = default;
    };
    struct AutomaticUpdates {
        // The software-update preferences that are switched off; empty when none is.
        std::set<velmora::shared::SoftwareUpdateKey> disabled;
        friend bool operator==(const AutomaticUpdates&, const AutomaticUpdates&) = default;
    };
    struct PendingUpdates {
        // In the order read.
        std::vector<PendingUpdate> updates;
        // The last successful check for updates; absent when that time was not found.
        std::optional<velmora::support::Date> lastCheck;
        friend bool operator==(const PendingUpdates&, const PendingUpdates&) = default;
    };
    struct MDMEnrollment {
        bool enrolled = false;
        // Enrolled through the Device Enrollment Program.
        bool viaDEP = false;
        friend bool operator==(const MDMEnrollment&, const MDMEnrollment&) = default;
    };

    // Alternatives in the order of SecurityCheckKind: the index of a case is the index of its kind.
    using Value = std::variant<FileVault, Firewall, SIP, Gatekeeper, XProtect, AutomaticUpdates,
                               PendingUpdates, MDMEnrollment>;
    Value value;

    template <class Case>
    requires std::is_constructible_v<Value, Case> SecurityFacts(Case c)
        : value(std::move(c)) {}  // NOLINT: a case converts to the facts

    template <class Case>
    bool is() const {
        return std::holds_alternative<Case>(value);
    }
    template <class Case>
    const Case* as() const {
        return std::get_if<Case>(&value);
    }

    SecurityCheckKind kind() const;

    // Whether the difference counts as a change: pending updates by the set of their identifiers alone,
    // XProtect by its version alone, everything else by equality. Facts of two kinds always differ. The
    // answer is the same either way round.
    bool differsMeaningfully(const SecurityFacts& other) const;

    friend bool operator==(const SecurityFacts&, const SecurityFacts&) = default;
};

}  // namespace ostrakit

template <>
struct velmora::support::RawValueTraits<ostrakit::FileVaultStatus> {
    using Status = ostrakit::FileVaultStatus;
    static constexpr std::string_view typeName = "FileVaultStatus";
    static constexpr std::array cases{
        std::pair{Status::on, std::string_view{"on"}},
        std::pair{Status::off, std::string_view{"off"}},
        std::pair{Status::encrypting, std::string_view{"encrypting"}},
        std::pair{Status::decrypting, std::string_view{"decrypting"}},
        std::pair{Status::pendingRestart, std::string_view{"pendingRestart"}},
    };
};

template <>
struct velmora::support::RawValueTraits<ostrakit::SIPStatus> {
    using Status = ostrakit::SIPStatus;
    static constexpr std::string_view typeName = "SIPStatus";
    static constexpr std::array cases{
        std::pair{Status::enabled, std::string_view{"enabled"}},
        std::pair{Status::customConfiguration, std::string_view{"customConfiguration"}},
        std::pair{Status::disabled, std::string_view{"disabled"}},
    };
};

template <>
struct std::hash<ostrakit::SecurityFacts> {
    std::size_t operator()(const ostrakit::SecurityFacts& value) const;
};

// Stored as a one-key object named after the case: {"fileVault": {"_0": "on"}},
// {"firewall": {"enabled": true, "stealthMode": false}}, {"pendingUpdates": {"updates": [...],
// "lastCheck"?: <date>}}, ... Every inner key is required but "lastCheck".
template <>
struct velmora::support::JsonCoding<ostrakit::SecurityFacts> {
    static Json encode(const ostrakit::SecurityFacts& value);
    static ostrakit::SecurityFacts decode(const JsonDecoder& decoder);
};
