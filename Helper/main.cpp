/*
 * Parses every argument after the program name and runs the helper. A usage error is printed to
 * standard error, and main returns 64.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "Helper/HelperProgram.hpp"

int main(int argc, char** argv) {
    try {
        const auto options =
            velmora::helper::HelperOptions::parse(std::vector<std::string>(argv + 1, argv + argc));
        return velmora::helper::runHelper(options);
    } catch (const velmora::helper::HelperUsageError& error) {
        std::fprintf(stderr, "velmora-helper: %s\n", error.what());
        return 64;
    }
}
