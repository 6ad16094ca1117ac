/*
 * Passes the arguments after the program name, and the standard streams, to SimCommandLine::run.
 */
#include <iostream>
#include <string>
#include <vector>

#include "Simulator/SimCommandLine.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return velmora::sim::SimCommandLine::run(arguments, std::cout, std::cerr);
}
