#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace velmora::sim {

// velmora-sim's commands, apart from main() so tests can run them in the process:
//   create <Ordner> [--preset demo|large|empty] [--seed N]
//   install-app <Wurzel> --from <Build-Ordner> [--version X] [--build N]
struct SimCommandLine {
    static constexpr int exitFailure = 1;
    // sysexits.h: the command line was wrong.
    static constexpr int exitUsage = 64;

    // `arguments` without the program name. Messages are German; returns the exit status.
    static int run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);
};

}  // namespace velmora::sim
