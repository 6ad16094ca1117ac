/*
 * Simulates `softwareupdate --list` over the simulated Mac's SoftwareUpdate preferences plist. It
 * reads the plist, falling back to an empty value when the file is absent, unreadable or not a
 * dictionary. It prints one label block for each RecommendedUpdates entry that has an Identifier,
 * then writes the plist back with both success dates set to now. The file keeps the format
 * reported by the read; a file that did not exist is written as binary.
 */
#include "Simulator/Tools/SoftwareupdateTool.hpp"

#include <filesystem>

#include "Simulator/SystemTool.hpp"
#include "Support/Date.hpp"
#include "Support/PlistValue.hpp"

namespace velmora::sim {

namespace {

using support::PlistFormat;
using support::PlistValue;

constexpr const char* preferencesPath = "/Library/Preferences/com.apple.SoftwareUpdate.plist";

}  // namespace

int SoftwareupdateTool::run(const ToolCall& call) {
    // Exactly one argument, in either spelling; no arguments or extra ones get the usage text and
    // exitUsage.
    if (call.arguments.size() != 1 || (call.arguments[0] != "--list" && call.arguments[0] != "-l")) {
        call.err
            << "usage: softwareupdate <cmd> [<args> ...]\n\n** Manage Updates:\n\t-l | --list\t\tList all "
               "appropriate update labels\n";
        return SystemTool::exitUsage;
    }
    // No host path for the Mac path means exit 1 with nothing printed.
    const auto host = call.systemRoot->resolve(preferencesPath);
    if (!host) {
        return 1;
    }
    std::error_code error;
    PlistValue plist;
    PlistFormat format = PlistFormat::binary;
    if (std::filesystem::exists(*host, error)) {
        try {
            // The read is capped at 16 MiB; any exception leaves an empty value, so a broken file
            // is overwritten instead of failing the call.
            plist = PlistValue::readFromFile(*host, 16 * 1024 * 1024, &format);
        } catch (const std::exception&) {
            plist = PlistValue();
        }
    }
    // The stamping below writes into the dictionary, so any other top-level value is reset to the
    // default value.
    if (!plist.isDictionary()) {
        plist = PlistValue();
    }

    call.out << "Software Update Tool\n\nFinding available software\n";
    bool any = false;
    // Entries without a string Identifier are skipped, and the header is printed once, before the
    // first entry that is listed. Title falls back to the identifier and version to nothing; size
    // is always 0KiB.
    if (const PlistValue* updates = plist.get("RecommendedUpdates"); updates && updates->array()) {
        for (const PlistValue& update : *updates->array()) {
            const std::string* identifier = update.stringForKey("Identifier");
            if (identifier == nullptr) {
                continue;
            }
            if (!any) {
                call.out << "Software Update found the following new or updated software:\n";
                any = true;
            }
            const std::string* name = update.stringForKey("Display Name");
            const std::string* version = update.stringForKey("Display Version");
            call.out << "* Label: " << *identifier << "\n\tTitle: " << (name ? *name : *identifier)
                     << ", Version: " << (version ? *version : "") << ", Size: 0KiB, Recommended: YES, \n";
        }
    }
    // The "nothing found" line goes to stderr, and the exit status is still 0.
    if (!any) {
        call.err << "No new software available.\n";
    }

    // A successful search is what the posture scan sees as the last check.
    const support::Date now = support::Date::now();
    (*plist.dictionary())["LastSuccessfulDate"] = PlistValue(now);
    (*plist.dictionary())["LastFullSuccessfulDate"] = PlistValue(now);
    // Needed when the plist did not exist yet; an error here is left in `error` and not checked.
    std::filesystem::create_directories(host->parent_path(), error);
    plist.writeToFile(*host, format);
    return 0;
}

}  // namespace velmora::sim
