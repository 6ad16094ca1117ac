/*
 * Turns the text printed by the security tools into SecurityFacts. Plain-text outputs are cut into
 * trimmed, non-empty lines and searched for fixed lines or "key: value" pairs, while the xprotect
 * output is read as JSON. Any output that matches no known form ends in
 * SecurityParseError::unexpectedOutput, carrying the command and the whole output. iso8601Date
 * turns the XProtect install date into a Date by checking each field and counting days since 1970
 * itself.
 */
#include "Ostrakit/Scanning/SecurityParsers.hpp"

#include <nlohmann/json.hpp>

#include "Ostrakit/Scanning/SecurityProbe.hpp"
#include "Shared/GatekeeperStatusOutput.hpp"
#include "Shared/SocketFilterFirewallOutput.hpp"
#include "Shared/ToolText.hpp"
#include "Support/JsonGate.hpp"
#include "Support/TextUnicode.hpp"

namespace ostrakit {

namespace {

std::string_view trimSpacesAndTabs(std::string_view text) {
    // Only spaces and tabs are removed; any other character, a carriage return included, stays in
    // the text.
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// Being noreturn lets each parser end in this call without a return statement after its last
// check.
[[noreturn]] void unexpected(const char* command, std::string_view output) {
    throw SecurityParseError::unexpectedOutput(command, std::string(output));
}

// Days since 1970-01-01 of a proleptic Gregorian date.
long long daysFromCivil(long long year, unsigned month, unsigned day) {
    // Counts the year from March, so February and its leap day fall at the year's end; each
    // 400-year era holds exactly 146097 days, and subtracting 399 makes the division round down
    // for negative years. Example: 1970-01-01 becomes year 1969, era 4, year of era 369, day of
    // year 306, day of era 135080, and 4·146097 + 135080 − 719468 = 0.
    year -= month <= 2 ? 1 : 0;
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<long long>(dayOfEra) - 719468;
}

// Example: 2024 and 2000 are leap years, 1900 is not.
bool isLeap(long long year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

std::vector<std::string> SecurityParsers::lines(std::string_view output) {
    std::vector<std::string> result;
    for (const std::string_view line : velmora::shared::ToolText::splitLines(output)) {
        const std::string_view trimmed = trimSpacesAndTabs(line);
        if (!trimmed.empty()) {
            result.emplace_back(trimmed);
        }
    }
    return result;
}

std::optional<std::string> SecurityParsers::value(std::string_view key, std::string_view output) {
    const std::string prefix = std::string(key) + ":";
    for (const std::string& line : lines(output)) {
        // Lines are already trimmed, so the key must start the line apart from leading spaces and
        // tabs; the first match wins even when its value is empty.
        if (line.starts_with(prefix)) {
            return std::string(trimSpacesAndTabs(std::string_view(line).substr(prefix.size())));
        }
    }
    return std::nullopt;
}

SecurityFacts SecurityParsers::fileVault(std::string_view output) {
    const auto all = lines(output);
    // A progress line anywhere outweighs the rest, and encryption is looked for before decryption;
    // only after both is the first line compared with the three fixed texts.
    for (const std::string& line : all) {
        if (line.starts_with("Encryption in progress")) {
            return SecurityFacts::FileVault{FileVaultStatus::encrypting};
        }
    }
    for (const std::string& line : all) {
        if (line.starts_with("Decryption in progress")) {
            return SecurityFacts::FileVault{FileVaultStatus::decrypting};
        }
    }
    if (!all.empty()) {
        if (all.front() == "FileVault is On.") {
            return SecurityFacts::FileVault{FileVaultStatus::on};
        }
        if (all.front() == "FileVault is Off.") {
            return SecurityFacts::FileVault{FileVaultStatus::off};
        }
        if (all.front().starts_with("FileVault is Off, but will be enabled")) {
            return SecurityFacts::FileVault{FileVaultStatus::pendingRestart};
        }
    }
    unexpected("fdesetup status", output);
}

SecurityFacts SecurityParsers::firewall(std::string_view output) {
    using velmora::shared::SocketFilterFirewallOutput;
    const auto enabled = SocketFilterFirewallOutput::isGlobalStateEnabled(output);
    const auto stealth = SocketFilterFirewallOutput::isStealthModeEnabled(output);
    // Both answers must be recognized; one missing makes the whole output unexpected.
    if (!enabled || !stealth) {
        unexpected("socketfilterfw --getglobalstate --getstealthmode", output);
    }
    return SecurityFacts::Firewall{*enabled, *stealth};
}

SecurityFacts SecurityParsers::systemIntegrity(std::string_view output) {
    constexpr std::string_view prefix = "System Integrity Protection status:";
    for (const std::string& line : lines(output)) {
        // Only the first line with the prefix is judged; if its rest matches none of the three
        // forms, the loop breaks and later lines are not tried.
        if (!line.starts_with(prefix)) {
            continue;
        }
        const std::string rest =
            velmora::support::lowercased(trimSpacesAndTabs(std::string_view(line).substr(prefix.size())));
        // Checked before the prefixes, so a rest that starts with "enabled" or "disabled" but
        // mentions a custom configuration still counts as custom.
        if (rest.find("custom configuration") != std::string::npos) {
            return SecurityFacts::SIP{SIPStatus::customConfiguration};
        }
        if (rest.starts_with("enabled")) {
            return SecurityFacts::SIP{SIPStatus::enabled};
        }
        if (rest.starts_with("disabled")) {
            return SecurityFacts::SIP{SIPStatus::disabled};
        }
        break;
    }
    unexpected("csrutil status", output);
}

SecurityFacts SecurityParsers::gatekeeper(std::string_view output) {
    const auto enabled = velmora::shared::GatekeeperStatusOutput::isEnabled(output);
    if (!enabled) {
        unexpected("spctl --status", output);
    }
    return SecurityFacts::Gatekeeper{*enabled};
}

SecurityFacts SecurityParsers::xprotect(std::string_view output) {
    const auto json = velmora::support::parseOutsideJsonOrDiscarded<nlohmann::json>(output);
    if (json.is_object()) {
        const auto version = json.find("xprotect_bundle_version");
        const auto date = json.find("xprotect_bundle_install_date");
        // Both fields must be strings and the date must parse; any other shape, including output
        // that does not give an object, is unexpected.
        if (version != json.end() && version->is_string() && date != json.end() && date->is_string()) {
            if (const auto installed = iso8601Date(date->get_ref<const std::string&>())) {
                return SecurityFacts::XProtect{version->get<std::string>(), *installed};
            }
        }
    }
    unexpected("xprotect version --json", output);
}

SecurityFacts SecurityParsers::mdmEnrollment(std::string_view output) {
    constexpr const char* command = "profiles status -type enrollment";
    const auto enrolledText = value("MDM enrollment", output);
    // "Yes" may be followed by more text, while "No" must stand alone.
    if (!enrolledText || !(enrolledText->starts_with("Yes") || *enrolledText == "No")) {
        unexpected(command, output);
    }
    bool viaDEP = false;
    // A missing DEP line means not enrolled via DEP; a present one must begin with "Yes" or be
    // exactly "No".
    if (const auto depText = value("Enrolled via DEP", output)) {
        if (depText->starts_with("Yes")) {
            viaDEP = true;
        } else if (*depText != "No") {
            unexpected(command, output);
        }
    }
    return SecurityFacts::MDMEnrollment{enrolledText->starts_with("Yes"), viaDEP};
}

std::optional<velmora::support::Date> SecurityParsers::iso8601Date(std::string_view text) {
    // yyyy-MM-ddTHH:mm:ss followed by Z, ±hh:mm or ±hhmm.
    const auto number = [&](std::size_t at, std::size_t width) -> std::optional<int> {
        if (at + width > text.size()) {
            return std::nullopt;
        }
        int result = 0;
        for (std::size_t i = at; i < at + width; ++i) {
            if (text[i] < '0' || text[i] > '9') {
                return std::nullopt;
            }
            result = result * 10 + (text[i] - '0');
        }
        return result;
    };
    // At least 20 characters: 19 for date and time plus a zone of at least "Z". Fractional seconds
    // are not accepted, since the zone must begin right at index 19.
    if (text.size() < 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':') {
        return std::nullopt;
    }
    const auto year = number(0, 4);
    const auto month = number(5, 2);
    const auto day = number(8, 2);
    const auto hour = number(11, 2);
    const auto minute = number(14, 2);
    const auto second = number(17, 2);
    if (!year || !month || !day || !hour || !minute || !second || *month < 1 || *month > 12 || *day < 1 ||
        *hour > 23 || *minute > 59 || *second > 60) {
        return std::nullopt;
    }
    static constexpr int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Example: 2024-02-29 passes, while 2023-02-29 is refused because 29 exceeds 28.
    const int lastDay = monthDays[*month - 1] + (*month == 2 && isLeap(*year) ? 1 : 0);
    if (*day > lastDay) {
        return std::nullopt;
    }
    const std::string_view zone = text.substr(19);
    int offsetSeconds = 0;
    if (zone != "Z") {
        // "+02:00" has 6 characters with its minutes at index 23, and "-0500" has 5 with its
        // minutes at index 22; the hours sit at index 20 in both.
        if (zone.size() != 5 && zone.size() != 6) {
            return std::nullopt;
        }
        const bool colon = zone.size() == 6;
        if ((zone[0] != '+' && zone[0] != '-') || (colon && zone[3] != ':')) {
            return std::nullopt;
        }
        const auto zoneHours = number(20, 2);
        const auto zoneMinutes = number(colon ? 23 : 22, 2);
        if (!zoneHours || !zoneMinutes || *zoneHours > 23 || *zoneMinutes > 59) {
            return std::nullopt;
        }
        // The offset is subtracted to reach UTC: 08:15:00+02:00 becomes 06:15:00 UTC, and
        // 08:15:00-05:00 becomes 13:15:00.
        offsetSeconds = (*zoneHours * 3600 + *zoneMinutes * 60) * (zone[0] == '-' ? -1 : 1);
    }
    const long long days = daysFromCivil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day));
    // Days times 86400 plus the time of day gives seconds since 1970 at UTC.
    const double unix = static_cast<double>(days * 86400 + *hour * 3600 + *minute * 60 + *second - offsetSeconds);
    return velmora::support::Date::fromUnixTime(unix);
}

}  // namespace ostrakit
