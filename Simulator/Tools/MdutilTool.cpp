/*
 * Implements mdutil. -s reads the per-volume indexing flag from the Spotlight state file and
 * prints it; -i on|off writes that flag back and prints the new status. Every other argument shape
 * prints usage.
 */
#include "Simulator/Tools/MdutilTool.hpp"

#include "Platform/SpotlightIndex.hpp"
#include "Simulator/StateFile.hpp"
#include "Simulator/SystemTool.hpp"

namespace velmora::sim {

namespace {

constexpr const char* usage =
    "Usage: mdutil -pEsa -i (on|off) -d volume ...\n"
    "\tUtility to manage Spotlight indexes.\n"
    "\t-i (on|off)\tTurn indexing on or off.\n"
    "\t-s\t\tPrint indexing status.\n";

void printStatus(const ToolCall& call, const std::string& volume, bool enabled) {
    call.out << volume << ":\n" << (enabled ? "\tIndexing enabled. \n" : "\tIndexing disabled.\n");
}

}  // namespace

int MdutilTool::run(const ToolCall& call) {
    const auto& arguments = call.arguments;
    using platform::SpotlightIndex;
    if (arguments.size() == 2 && arguments[0] == "-s") {
        const auto index = SpotlightIndex::fromJson(StateFile::read(call.root, SpotlightIndex::fileName));
        // The volume is taken exactly as typed; nothing checks that it exists, so
        // isIndexingEnabled decides what an unknown name reports.
        printStatus(call, arguments[1], index.isIndexingEnabled(arguments[1]));
        return 0;
    }
    if (arguments.size() == 3 && arguments[0] == "-i" && (arguments[1] == "on" || arguments[1] == "off")) {
        auto index = SpotlightIndex::fromJson(StateFile::read(call.root, SpotlightIndex::fileName));
        // The entry is keyed by the volume as typed, so a new name adds an entry and other volumes
        // are left untouched. The status printed afterwards comes from the argument, not from a
        // reread of the file.
        index.volumes[arguments[2]] = arguments[1] == "on";
        StateFile::write(call.root, SpotlightIndex::fileName, index.toJson());
        printStatus(call, arguments[2], arguments[1] == "on");
        return 0;
    }
    call.err << usage;
    return SystemTool::exitUsage;
}

}  // namespace velmora::sim
