/*
 * Test doubles for the autostart action tests. ToolMac builds a throwaway simulated Mac in a fresh
 * temporary folder and runs its tools as child processes through a ProcessCommandRunner. It then
 * reads back the launchd runtime state and the JSON-lines call log those tools leave behind.
 * RecordingPrivileged replaces the privileged helper: it logs each request as one line of text and
 * throws a preset HelperClientError when one is set. A test usually calls addItem, then
 * clearCalls, then the action, and finally compares calls() and service() with what it expects.
 */
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Ostrakit/HelperClient/HelperClientError.hpp"
#include "Ostrakit/HelperClient/PrivilegedAutostartControlling.hpp"
#include "Ostrakit/Records/AutostartItem.hpp"
#include "Platform/SystemRoot.hpp"
#include "Shared/ProcessCommandRunner.hpp"
#include "Simulator/LaunchdRuntimeState.hpp"
#include "Simulator/MacBuilder.hpp"
#include "Simulator/StateFile.hpp"

namespace ostrakit::testing {

// A simulated Mac whose tools are the real stand-ins, run as child processes; their call log tells
// which commands ran.
class ToolMac {
  public:
    // mkdtemp fills in the trailing XXXXXX in place, so afterwards pattern holds the path of the
    // created folder. The builder, root and runner are all set up over the same root subfolder, so
    // commands and host paths agree.
    ToolMac() {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-actions-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        folder_ = pattern;
        velmora::sim::MacBuilder::Options options;
        options.systool = std::filesystem::path(VELMORA_BINARY_DIR) / "Simulator" / "velmora-systool";
        builder.emplace(folder_ / "root", options);
        root = std::make_shared<const velmora::platform::SystemRoot>(folder_ / "root");
        runner = std::make_shared<velmora::shared::ProcessCommandRunner>(root);
    }
    // The builder is destroyed before its folder is removed. remove_all takes an error_code, so a
    // failed cleanup cannot throw from the destructor.
    ~ToolMac() {
        builder.reset();
        std::error_code error;
        std::filesystem::remove_all(folder_, error);
    }
    ToolMac(const ToolMac&) = delete;
    ToolMac& operator=(const ToolMac&) = delete;

    // Maps a path inside the simulated Mac to the host file that backs it.
    std::filesystem::path host(std::string_view macPath) const { return builder->hostPath(macPath); }

    // A launchd plist and the item a scan would record for it; loaded from it when `loaded`.
    AutostartItem addItem(velmora::sim::LaunchdFolder folder, const std::string& label, bool loaded) {
        velmora::sim::MacBuilder::LaunchdPlist plist;
        plist.folder = folder;
        plist.label = label;
        // The program path is derived from the label; for example, label de.example.agent gives
        // /usr/local/bin/de.example.agent.
        plist.program = "/usr/local/bin/" + label;
        const std::string path = builder->addLaunchdPlist(plist);
        // Only a loaded item gets a runtime service here, registered in the domain that
        // launchctlDomain gives for the folder.
        if (loaded) {
            velmora::sim::LaunchdRuntimeState::Service service;
            service.loaded = true;
            service.plist = path;
            builder->setLaunchdService(builder->launchctlDomain(folder), label, service);
        }
        builder->flush();
        AutostartItem item;
        // Only systemDaemons maps to launchDaemon, and only userAgents maps to the user domain, so
        // the systemAgents folder yields a launchAgent in the system domain.
        item.kind = folder == velmora::sim::LaunchdFolder::systemDaemons ? AutostartKind::launchDaemon
                                                                         : AutostartKind::launchAgent;
        item.domain = folder == velmora::sim::LaunchdFolder::userAgents ? AutostartDomain::user
                                                                        : AutostartDomain::system;
        item.label = label;
        item.program = plist.program;
        item.isEnabled = true;
        item.isLoaded = loaded;
        item.plistPath = path;
        item.source = SourceID::launchd();
        return item;
    }

    std::optional<velmora::sim::LaunchdRuntimeState::Service> service(const std::string& domain,
                                                                      const std::string& label) const {
        // Reads the state file afresh on each call, so the result reflects whatever the tools
        // wrote since. Returns nullopt when the domain or the label is absent.
        const auto state = velmora::sim::LaunchdRuntimeState::fromJson(
            velmora::sim::StateFile::read(builder->root(), velmora::sim::LaunchdRuntimeState::fileName));
        const auto found = state.domains.find(domain);
        if (found == state.domains.end() || !found->second.contains(label)) {
            return std::nullopt;
        }
        return found->second.at(label);
    }

    // The arguments of every call of `tool` since the last clearCalls(), in order.
    std::vector<std::vector<std::string>> calls(const std::string& tool = "/bin/launchctl") const {
        std::vector<std::vector<std::string>> found;
        // If the log file is missing, the stream is in a failed state and getline yields nothing,
        // so the result is an empty list.
        std::ifstream log(velmora::sim::StateFile::path(builder->root(), "tool-calls.jsonl"));
        for (std::string line; std::getline(log, line);) {
            // Each line must be one JSON object with tool and arguments; a malformed line makes
            // parse throw.
            const auto entry = nlohmann::json::parse(line);
            if (entry.at("tool") == tool) {
                found.push_back(entry.at("arguments").get<std::vector<std::string>>());
            }
        }
        return found;
    }
    void clearCalls() const {
        // remove returns false for a missing file instead of throwing, so clearing twice is
        // harmless.
        std::filesystem::remove(velmora::sim::StateFile::path(builder->root(), "tool-calls.jsonl"));
    }

    void setFault(const std::string& key, const nlohmann::ordered_json& fault) const {
        // Writes faults.json with this one key only, so each call replaces any earlier fault
        // instead of adding to it.
        velmora::sim::StateFile::write(builder->root(), "faults.json", nlohmann::ordered_json{{key, fault}});
    }

    // Held in an optional so the destructor can destroy it before removing the folder.
    std::optional<velmora::sim::MacBuilder> builder;
    std::shared_ptr<const velmora::platform::SystemRoot> root;
    std::shared_ptr<velmora::shared::ProcessCommandRunner> runner;

  private:
    std::filesystem::path folder_;
};

// Stands in for the helper client: records each call as text and answers as told.
class RecordingPrivileged final : public PrivilegedAutostartControlling {
  public:
    void setEnabled(const std::string& plistPath, bool enabled, std::stop_token) override {
        // The first word tells enable from disable, followed by the plist path.
        record(std::string(enabled ? "enable " : "disable ") + plistPath);
    }
    void bootout(const std::string& plistPath, std::stop_token) override { record("bootout " + plistPath); }
    void bootstrap(const std::string& plistPath, std::stop_token) override { record("bootstrap " + plistPath); }
    // Answers with a fixed backup prefix plus the plist's file name. With no slash in the path,
    // rfind gives npos and npos + 1 wraps to 0, so the whole path is appended.
    std::string removePlist(const std::string& path, std::stop_token) override {
        record("removePlist " + path);
        return "/Library/Application Support/Velmora/Backups/x/LaunchDaemons/" +
               path.substr(path.rfind('/') + 1);
    }
    std::string restorePlist(const std::string& backupPath, std::stop_token) override {
        record("restorePlist " + backupPath);
        // Returns whatever the test stored in restoredPath, which is empty unless set.
        return restoredPath;
    }

    std::vector<std::string> calls;
    // When set, each call is recorded first and then a copy is thrown, so a test sees both the
    // attempt and the error.
    std::optional<HelperClientError> failure;
    std::string restoredPath;

  private:
    void record(std::string call) {
        calls.push_back(std::move(call));
        if (failure) {
            throw *failure;
        }
    }
};

}  // namespace ostrakit::testing
