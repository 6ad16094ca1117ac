/*
 * Runs SystemTool with the program path (empty when argc is 0), the later arguments and the
 * standard streams.
 */
#include <iostream>
#include <string>
#include <vector>

#include "Simulator/SystemTool.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return velmora::sim::SystemTool::run(argc > 0 ? argv[0] : "", arguments, std::cout, std::cerr);
}
