/*
 * Implements `sfltool dumpbtm` over the background-task state. run ensures there is at least a
 * system section and a console-user section, then prints a header for each user followed by
 * numbered records. Each record field goes through field for right alignment. Type and disposition
 * words are also shown as hex bit codes built by typeCode and dispositionCode.
 */
#include "Simulator/Tools/SfltoolTool.hpp"

#include <cstdio>

#include "Simulator/BackgroundTaskState.hpp"
#include "Simulator/StateFile.hpp"
#include "Simulator/SystemTool.hpp"

namespace velmora::sim {

namespace {

std::string hex(unsigned long long value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "0x%llx", value);
    return buffer;
}

unsigned long long typeCode(const std::string& type) {
    // An unknown type word gives 0 and prints as "0x0". The legacy codes are the agent or daemon
    // bit plus 0x10000.
    const std::pair<const char*, unsigned long long> codes[] = {
        {"app", 0x2},
        {"login item", 0x4},
        {"agent", 0x8},
        {"daemon", 0x10},
        {"developer", 0x20},
        {"legacy agent", 0x10008},
        {"legacy daemon", 0x10010},
    };
    for (const auto& [word, code] : codes) {
        if (type == word) {
            return code;
        }
    }
    return 0;
}

unsigned long long dispositionCode(const std::vector<std::string>& words) {
    unsigned long long code = 0;
    for (const std::string& word : words) {
        // Words combine by OR, so ["enabled", "allowed", "notified"] gives 0xb. Unknown words add
        // nothing, and repeated words change nothing.
        code |= word == "enabled"    ? 0x1
                : word == "allowed"  ? 0x2
                : word == "hidden"   ? 0x4
                : word == "notified" ? 0x8
                                     : 0;
    }
    return code;
}

// Keys right-aligned in a column, as the real dump lays them out.
void field(std::ostream& out, const char* key, const std::string& value) {
    char padded[64];
    // Keys are padded on the left to 21 columns, so "UUID" gets 17 spaces; a longer key would be
    // printed in full, not cut.
    std::snprintf(padded, sizeof padded, "%21s", key);
    out << padded << ": " << value << "\n";
}

}  // namespace

int SfltoolTool::run(const ToolCall& call) {
    if (call.arguments.size() != 1 || call.arguments[0] != "dumpbtm") {
        call.err << "Usage: sfltool dumpbtm\n";
        return SystemTool::exitUsage;
    }
    auto state = BackgroundTaskState::fromJson(StateFile::read(call.root, BackgroundTaskState::fileName));
    if (state.users.empty()) {
        // A Mac without registrations still has the system-wide and the console user's sections.
        state.users = {{-2, {}}, {static_cast<std::int64_t>(call.systemRoot->consoleUser().uid), {}}};
    }
    for (const auto& user : state.users) {
        char uuid[48];
        // The system-wide section (uid -2, "nobody") has a fixed identifier on every Mac.
        std::snprintf(uuid, sizeof uuid, "%s", "FFFFEEEE-DDDD-CCCC-BBBB-AAAAFFFFFFFE");
        // A non-negative uid goes into the last 12 hex digits, so 501 becomes
        // 00000000-0000-0000-0000-0000000001f5. Any negative uid keeps the fixed identifier.
        if (user.uid >= 0) {
            std::snprintf(uuid, sizeof uuid, "00000000-0000-0000-0000-%012llx",
                          static_cast<unsigned long long>(user.uid));
        }
        call.out << "========================\n Records for UID " << user.uid << " : " << uuid
                 << "\n========================\n\n ServiceManagement migrated: true\n SharedFileList "
                    "migrated: true\n\n"
                 << " Items:\n\n";
        // Record numbers restart at 1 in each section.
        int number = 0;
        for (const auto& record : user.records) {
            call.out << " #" << ++number << ":\n";
            // Each record's UUID field repeats its section's identifier rather than carrying one
            // of its own.
            field(call.out, "UUID", uuid);
            field(call.out, "Name", record.name);
            if (record.developerName) {
                field(call.out, "Developer Name", *record.developerName);
            }
            // A missing team identifier, identifier or URL prints "(null)". A missing developer
            // name, executable path, bundle identifier or parent identifier drops that line.
            field(call.out, "Team Identifier", record.teamIdentifier.value_or("(null)"));
            field(call.out, "Type", record.type + " (" + hex(typeCode(record.type)) + ")");
            std::string words;
            for (const auto& word : record.disposition) {
                // Words are joined with ", " in their stored order, giving for example "[enabled,
                // allowed] (0x3)".
                words += (words.empty() ? "" : ", ") + word;
            }
            field(call.out, "Disposition",
                  "[" + words + "] (" + hex(dispositionCode(record.disposition)) + ")");
            field(call.out, "Identifier", record.identifier.value_or("(null)"));
            field(call.out, "URL", record.url.value_or("(null)"));
            if (record.executablePath) {
                field(call.out, "Executable Path", *record.executablePath);
            }
            field(call.out, "Generation", "1");
            if (record.bundleIdentifier) {
                field(call.out, "Bundle Identifier", *record.bundleIdentifier);
            }
            if (record.parentIdentifier) {
                field(call.out, "Parent Identifier", *record.parentIdentifier);
            }
            call.out << "\n";
        }
    }
    return 0;
}

}  // namespace velmora::sim
