#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "Simulator/MacPreset.hpp"

namespace velmora::app::testing {

// An empty simulated Mac in a temporary folder of its own, removed with this value. Made once per test
// suite: the app's start-up only reads it, and each test keeps its history in a storage folder of its own.
class EmptyMacFolder {
  public:
    explicit EmptyMacFolder(const std::string& prefix) {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        sim::MacBuilder::Options options;
        options.systool = std::filesystem::path(VELMORA_BINARY_DIR) / "Simulator" / "velmora-systool";
        sim::MacPresets::create(mac(), sim::MacPreset::empty, sim::MacPresets::defaultSeed, options);
    }
    ~EmptyMacFolder() {
        std::error_code error;
        std::filesystem::remove_all(folder_, error);
    }
    EmptyMacFolder(const EmptyMacFolder&) = delete;
    EmptyMacFolder& operator=(const EmptyMacFolder&) = delete;

    std::filesystem::path mac() const { return folder_ / "mac"; }

  private:
    std::filesystem::path folder_;
};

}  // namespace velmora::app::testing
