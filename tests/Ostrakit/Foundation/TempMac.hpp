#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "Platform/SystemRoot.hpp"
#include "Simulator/MacBuilder.hpp"

namespace ostrakit::testing {

// A simulated Mac in a fresh temp folder, removed at the end: a builder for fixtures and the root that
// the code under test reads through.
class TempMac {
  public:
    TempMac() {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-found-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        folder_ = pattern;
        velmora::sim::MacBuilder::Options options;
        options.toolLinks = false;
        builder_ = std::make_unique<velmora::sim::MacBuilder>(folder_ / "root", options);
        root_ = std::make_shared<const velmora::platform::SystemRoot>(folder_ / "root");
    }
    ~TempMac() {
        builder_.reset();
        std::error_code error;
        // Folders a test made unreadable must not keep their contents behind.
        for (auto it = std::filesystem::recursive_directory_iterator(
                 folder_, std::filesystem::directory_options::skip_permission_denied, error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            if (it->is_directory(error) && !it->is_symlink(error)) {
                ::chmod(it->path().c_str(), 0755);
            }
        }
        std::filesystem::remove_all(folder_, error);
    }
    TempMac(const TempMac&) = delete;
    TempMac& operator=(const TempMac&) = delete;

    velmora::sim::MacBuilder& build() { return *builder_; }
    const velmora::platform::SystemRoot& root() const { return *root_; }
    const std::shared_ptr<const velmora::platform::SystemRoot>& sharedRoot() const { return root_; }
    std::filesystem::path host(std::string_view macPath) const { return builder_->hostPath(macPath); }

  private:
    std::filesystem::path folder_;
    std::unique_ptr<velmora::sim::MacBuilder> builder_;
    std::shared_ptr<const velmora::platform::SystemRoot> root_;
};

}  // namespace ostrakit::testing
