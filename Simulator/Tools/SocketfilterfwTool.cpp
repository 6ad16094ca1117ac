/*
 * Implements socketfilterfw. Options are handled left to right against one loaded copy of the
 * firewall state, so a set followed by a get in the same call prints the new value. The file is
 * written once at the end, and only if a set ran. An unknown option, or a set without on or off,
 * returns usage before that write, so earlier sets in the same call are dropped.
 */
#include "Simulator/Tools/SocketfilterfwTool.hpp"

#include "Simulator/SecurityState.hpp"
#include "Simulator/StateFile.hpp"
#include "Simulator/SystemTool.hpp"

namespace velmora::sim {

namespace {

void printGlobalState(const ToolCall& call, int state) {
    // Any nonzero state counts as enabled, and the number is printed too.
    call.out << (state != 0 ? "Firewall is enabled. (State = " : "Firewall is disabled. (State = ") << state
             << ")\n";
}

void printStealthMode(const ToolCall& call, bool on) {
    call.out << "Firewall stealth mode is " << (on ? "on" : "off") << "\n";
}

int usage(const ToolCall& call) {
    call.err
        << "usage: socketfilterfw [-t] [--getglobalstate] [--setglobalstate on | off] [--getstealthmode] "
           "[--setstealthmode on | off]\n";
    return SystemTool::exitUsage;
}

}  // namespace

int SocketfilterfwTool::run(const ToolCall& call) {
    if (call.arguments.empty()) {
        return usage(call);
    }
    auto state = SecurityState::fromJson(StateFile::read(call.root, SecurityState::fileName));
    bool changed = false;
    const auto& args = call.arguments;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--getglobalstate") {
            printGlobalState(call, state.firewall.globalState);
        } else if (args[i] == "--getstealthmode") {
            printStealthMode(call, state.firewall.stealth);
        } else if ((args[i] == "--setglobalstate" || args[i] == "--setstealthmode") && i + 1 < args.size() &&
                   (args[i + 1] == "on" || args[i + 1] == "off")) {
            const bool on = args[i + 1] == "on";
            if (args[i] == "--setglobalstate") {
                // Switching on keeps a stricter state that is already set.
                state.firewall.globalState =
                    on ? (state.firewall.globalState != 0 ? state.firewall.globalState : 1) : 0;
                printGlobalState(call, state.firewall.globalState);
            } else {
                state.firewall.stealth = on;
                printStealthMode(call, on);
            }
            changed = true;
            // Skips the on or off value that was just used.
            ++i;
        } else {
            return usage(call);
        }
    }
    if (changed) {
        StateFile::write(call.root, SecurityState::fileName, state.toJson());
    }
    return 0;
}

}  // namespace velmora::sim
