/*
 * A command runner for tests: execute records each call under a mutex and then returns whatever
 * the script gives for it. calls() returns a copy of the record, so tests can read it while other
 * threads run commands.
 */
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Shared/CommandRunning.hpp"

namespace ostrakit::testing {

// A command runner for one performer's logic: records each call and answers by a script.
class ScriptedRunner final : public velmora::shared::CommandRunning {
  public:
    struct Call {
        std::string executable;
        std::vector<std::string> arguments;
        std::chrono::nanoseconds timeout{};
    };
    using Script = std::function<velmora::shared::CommandResult(const Call&)>;

    explicit ScriptedRunner(Script script) : script_(std::move(script)) {}

    std::vector<Call> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

  protected:
    // The call is recorded before the script runs, so a script that throws still leaves one
    // recorded call. The stop token is ignored.
    velmora::shared::CommandResult execute(const std::string& executable, const std::vector<std::string>& arguments,
                                           std::chrono::nanoseconds timeout, std::stop_token) const override {
        const Call call{executable, arguments, timeout};
        {
            std::lock_guard lock(mutex_);
            calls_.push_back(call);
        }
        return script_(call);
    }

  private:
    Script script_;
    mutable std::mutex mutex_;
    // Mutable because execute is const in the interface yet must record calls.
    mutable std::vector<Call> calls_;
};

}  // namespace ostrakit::testing
