#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Ostrakit/Records/SecurityFacts.hpp"
#include "Support/Date.hpp"

namespace ostrakit {

// The parsers of the security tools' outputs. Each takes the tool's standard output and gives one fact
// or throws SecurityParseError::unexpectedOutput naming the command that printed it.
struct SecurityParsers {
    // "fdesetup status": an "Encryption in progress" / "Decryption in progress" line anywhere wins;
    // else the first line: "FileVault is On.", "FileVault is Off.", "FileVault is Off, but will be
    // enabled…".
    static SecurityFacts fileVault(std::string_view output);
    // "socketfilterfw --getglobalstate --getstealthmode", both answers in one output.
    static SecurityFacts firewall(std::string_view output);
    // "csrutil status": the "System Integrity Protection status:" line, compared lower-cased.
    static SecurityFacts systemIntegrity(std::string_view output);
    // "spctl --status".
    static SecurityFacts gatekeeper(std::string_view output);
    // "xprotect version --json": a JSON object with "xprotect_bundle_version" and
    // "xprotect_bundle_install_date" (ISO 8601 date and time with a zone).
    static SecurityFacts xprotect(std::string_view output);
    // "profiles status -type enrollment": "MDM enrollment: Yes…|No", "Enrolled via DEP: Yes…|No".
    static SecurityFacts mdmEnrollment(std::string_view output);

    // Cut at every line break, spaces and tabs trimmed, empty lines dropped.
    static std::vector<std::string> lines(std::string_view output);
    // The rest behind "<key>:" of the first line that begins so, trimmed of spaces and tabs.
    static std::optional<std::string> value(std::string_view key, std::string_view output);
    // "2026-10-20T08:15:00Z", "…+02:00", "…-0500": the instant; absent for anything else.
    static std::optional<velmora::support::Date> iso8601Date(std::string_view text);
};

}  // namespace ostrakit
