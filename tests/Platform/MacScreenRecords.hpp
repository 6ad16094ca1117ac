#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/MacScreen.hpp"
#include "Simulator/StateFile.hpp"
#include "Support/Log.hpp"

namespace velmora::platform::testing {

// The consent prompts the simulated Mac in `root` showed, oldest first, one object each.
inline std::vector<nlohmann::json> shownPrompts(const std::filesystem::path& root) {
    std::vector<nlohmann::json> prompts;
    std::ifstream in(sim::StateFile::path(root, MacScreen::promptLogFileName));
    for (std::string line; std::getline(in, line);) {
        prompts.push_back(nlohmann::json::parse(line));
    }
    return prompts;
}

// The lines in which the simulated Mac told what its screen would show.
inline std::vector<std::string> screenLines(const support::LogCapture& capture) {
    std::vector<std::string> lines;
    for (const auto& entry : capture.entries()) {
        if (entry.category == "simulator" && entry.level == support::LogLevel::notice) {
            lines.push_back(entry.message);
        }
    }
    return lines;
}

}  // namespace velmora::platform::testing
