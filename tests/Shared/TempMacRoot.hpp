/*
 * Gives each test an empty folder that a SystemRoot treats as a Mac's root, with helpers to write,
 * read, create and link files by Mac path. The constructor reads the current gtest test info, so
 * an instance must be created inside a running test. The destructor deletes the folder, and
 * copying is deleted so only one object owns that removal.
 */
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Platform/SystemRoot.hpp"
#include "Support/PlistValue.hpp"

namespace velmora::shared::testing {

// A bare system root in a temp folder, for the file-system checks of policy and backups: Mac paths
// map into it, and files are written straight to their host paths.
class TempMacRoot {
  public:
    TempMacRoot() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Process id, suite and test name keep each test case's folder apart, even across parallel
        // processes.
        host_ = std::filesystem::temp_directory_path() / ("velmora-" + std::to_string(::getpid()) + "-" +
                                                          info->test_suite_name() + "-" + info->name());
        std::filesystem::remove_all(host_);
        std::filesystem::create_directories(host_);
        root_ = std::make_shared<platform::SystemRoot>(host_);
    }
    ~TempMacRoot() { std::filesystem::remove_all(host_); }
    TempMacRoot(const TempMacRoot&) = delete;
    TempMacRoot& operator=(const TempMacRoot&) = delete;

    const std::shared_ptr<const platform::SystemRoot>& root() const { return root_; }
    // Mac paths must begin with '/': substr(1) drops it so the path joins below host_ instead of
    // replacing it, and "/Library/x" maps to host_/Library/x. An empty string makes substr throw
    // std::out_of_range.
    std::filesystem::path host(const std::string& macPath) const { return host_ / macPath.substr(1); }

    void write(const std::string& macPath, const std::string& bytes) const {
        std::filesystem::create_directories(host(macPath).parent_path());
        // Binary mode writes the bytes unchanged.
        std::ofstream(host(macPath), std::ios::binary) << bytes;
    }
    std::string read(const std::string& macPath) const {
        std::ifstream in(host(macPath), std::ios::binary);
        // A missing file yields an empty string, since the failed stream supplies no characters.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // A launchd plist with this label, XML.
    void writePlist(const std::string& macPath, const support::PlistValue& label) const {
        // The label may be any PlistValue, not only a string; Program is always /usr/bin/true.
        support::PlistValue::Dictionary dictionary{{"Label", label},
                                                   {"Program", std::string("/usr/bin/true")}};
        write(macPath, support::PlistValue(dictionary).serialize(support::PlistFormat::xml));
    }
    void mkdir(const std::string& macPath) const { std::filesystem::create_directories(host(macPath)); }
    void symlink(const std::string& macPath, const std::string& target) const {
        std::filesystem::create_directories(host(macPath).parent_path());
        // The target is used as given, not mapped through host(), so an absolute target points
        // into the host file system.
        std::filesystem::create_symlink(target, host(macPath));
    }

  private:
    std::filesystem::path host_;
    std::shared_ptr<const platform::SystemRoot> root_;
};

}  // namespace velmora::shared::testing
