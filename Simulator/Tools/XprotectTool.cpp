/*
 * Simulates xprotect over SecurityState. "version" prints the stored version and install date as
 * text or as a JSON object. "update" bumps the version and sets the install date to now before
 * writing the state back. The state is read on every call, usage errors included.
 */
#include "Simulator/Tools/XprotectTool.hpp"

#include <charconv>
#include <cmath>
#include <ctime>

#include <nlohmann/json.hpp>

#include "Simulator/SecurityState.hpp"
#include "Simulator/StateFile.hpp"
#include "Simulator/SystemTool.hpp"
#include "Support/Date.hpp"

namespace velmora::sim {

namespace {

// ISO 8601 in UTC with a "Z", as the posture scan's date parser expects.
std::string isoDate(double secondsSinceReferenceDate) {
    // Converts reference-date seconds to Unix seconds, floored so a fraction never rounds into the
    // next second: 12.7 s past a minute prints as :12.
    const auto unix =
        static_cast<std::time_t>(std::floor(support::Date{secondsSinceReferenceDate}.unixTime()));
    std::tm utc{};
    ::gmtime_r(&unix, &utc);
    char buffer[64];
    // The output is always 20 characters, well within the buffer.
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return buffer;
}

// A wholly numeric version is incremented: "5287" gives "5288". Anything else gets ".1" appended:
// "5287.1" gives "5287.1.1".
std::string nextVersion(const std::string& version) {
    long long number = 0;
    const auto [end, error] = std::from_chars(version.data(), version.data() + version.size(), number);
    if (error == std::errc{} && end == version.data() + version.size()) {
        return std::to_string(number + 1);
    }
    return version + ".1";
}

}  // namespace

int XprotectTool::run(const ToolCall& call) {
    const auto& args = call.arguments;
    auto state = SecurityState::fromJson(StateFile::read(call.root, SecurityState::fileName));
    // "version" takes at most one more argument, which must be "--json". With two or more extra
    // arguments, the call falls through to the usage at the end.
    if (!args.empty() && args[0] == "version" && args.size() <= 2) {
        if (args.size() == 2 && args[1] != "--json") {
            call.err << "xprotect: unknown option " << args[1] << "\n";
            return SystemTool::exitUsage;
        }
        if (args.size() == 2) {
            nlohmann::ordered_json json;
            json["xprotect_bundle_version"] = state.xprotect.version;
            json["xprotect_bundle_install_date"] = isoDate(state.xprotect.installDate);
            call.out << json.dump() << "\n";
        } else {
            call.out << "Version: " << state.xprotect.version
                     << "\nInstall Date: " << isoDate(state.xprotect.installDate) << "\n";
        }
        return 0;
    }
    // "update" must stand alone.
    if (args.size() == 1 && args[0] == "update") {
        state.xprotect.version = nextVersion(state.xprotect.version);
        state.xprotect.installDate = support::Date::now().secondsSinceReferenceDate;
        StateFile::write(call.root, SecurityState::fileName, state.toJson());
        call.out << "XProtect updated to version " << state.xprotect.version << "\n";
        return 0;
    }
    call.err << "Usage: xprotect version [--json] | update\n";
    return SystemTool::exitUsage;
}

}  // namespace velmora::sim
