#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "../TemporaryFolder.hpp"
#include "Simulator/MacBuilder.hpp"
#include "Simulator/SystemTool.hpp"

namespace velmora::sim {

// A simulated Mac whose tool links lead to the built systool, and a way to run one of its tools in
// this process, invoked through its link as the command runner would.
class StandInToolFixture : public ::testing::Test {
  protected:
    struct Outcome {
        int status = -1;
        std::string out;
        std::string err;
    };

    StandInToolFixture() : builder(folder.path() / "mac", options()) {}

    static MacBuilder::Options options() {
        MacBuilder::Options options;
        options.systool = std::filesystem::path(VELMORA_BINARY_DIR) / "Simulator" / "velmora-systool";
        return options;
    }

    Outcome run(const std::string& macPath, const std::vector<std::string>& arguments) {
        std::ostringstream out;
        std::ostringstream err;
        const int status = SystemTool::run(builder.hostPath(macPath).string(), arguments, out, err);
        return {status, out.str(), err.str()};
    }

    TemporaryFolder folder;
    MacBuilder builder;
};

}  // namespace velmora::sim
