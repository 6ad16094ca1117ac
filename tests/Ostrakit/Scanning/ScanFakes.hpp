#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Ostrakit/AppMetadata/AppResolver.hpp"
#include "Ostrakit/AppMetadata/SigningInspection.hpp"
#include "Ostrakit/HelperClient/BTMDumpProviding.hpp"
#include "Shared/CommandRunning.hpp"
#include "Support/Log.hpp"

namespace ostrakit::testing {

// The dump as the helper fetches it: the Mac's sfltool, run as a child process.
class ToolDump final : public BTMDumpProviding {
  public:
    explicit ToolDump(std::shared_ptr<const velmora::shared::CommandRunning> runner) : runner_(std::move(runner)) {}
    std::string dumpBTM(std::stop_token stop) override {
        return runner_->run("/usr/bin/sfltool", {"dumpbtm"}, std::chrono::seconds(60), stop).standardOutput;
    }

  private:
    std::shared_ptr<const velmora::shared::CommandRunning> runner_;
};

// Answers tool runs from a table keyed by the executable and its arguments joined with blanks, and
// records every run. A run with no entry exits 1 with "unbekannt" on standard error.
class CommandTableRunner final : public velmora::shared::CommandRunning {
  public:
    using Answer = std::function<velmora::shared::CommandResult()>;

    void answer(const std::string& command, velmora::shared::CommandResult result) {
        answers_[command] = [result] { return result; };
    }
    void answer(const std::string& command, Answer answer) { answers_[command] = std::move(answer); }

    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

  protected:
    velmora::shared::CommandResult execute(const std::string& executable, const std::vector<std::string>& arguments,
                                           std::chrono::nanoseconds, std::stop_token) const override {
        std::string command = executable;
        for (const std::string& argument : arguments) {
            command += " " + argument;
        }
        {
            std::lock_guard lock(mutex_);
            calls_.push_back(command);
        }
        const auto found = answers_.find(command);
        if (found == answers_.end()) {
            return {1, "", "unbekannt"};
        }
        return found->second();
    }

  private:
    std::map<std::string, Answer> answers_;
    mutable std::mutex mutex_;
    mutable std::vector<std::string> calls_;
};

// Identities made up from what was asked, every question counted.
class RecordingResolver final : public AppResolving {
  public:
    std::vector<std::string> asked;

    AppIdentity resolve(const std::string& bundleID) override {
        asked.push_back("id:" + bundleID);
        return AppIdentity{bundleID, "/Applications/" + bundleID + ".app", "App " + bundleID, SigningInfo::unknown,
                           Presence::present};
    }
    AppIdentity resolvePath(const std::string& path) override {
        asked.push_back("path:" + path);
        return AppIdentity{std::nullopt, path, "Programm " + path, SigningInfo::unknown, Presence::present};
    }
};

// Signs everything as ad hoc under the path's name, and remembers what it was asked.
class NamingInspector final : public SigningInspecting {
  public:
    SigningInspection inspect(std::string_view path) const override {
        std::lock_guard lock(mutex_);
        asked.emplace_back(path);
        SigningInfo info = SigningInfo::unknown;
        info.kind = SigningInfo::Kind::adHoc;
        info.developerName = std::string(path);
        return SigningInspection::completed(info);
    }
    mutable std::vector<std::string> asked;

  private:
    mutable std::mutex mutex_;
};

// The messages of one log category.
inline std::vector<std::string> logLines(const velmora::support::LogCapture& capture, const std::string& category) {
    std::vector<std::string> lines;
    for (const auto& entry : capture.entries()) {
        if (entry.category == category) {
            lines.push_back(entry.message);
        }
    }
    return lines;
}

}  // namespace ostrakit::testing
