#pragma once

#include <chrono>
#include <memory>

#include "Shared/CommandRunning.hpp"

namespace velmora::platform {
class SystemRoot;
}
namespace velmora::support {
class ContinuousClock;
}

namespace velmora::shared {

// Runs tools as child processes, each at its Mac path inside the system root.
//
// At the time limit the child gets SIGTERM, then `terminationGracePeriod` to end, then SIGKILL; the
// run returns only after the child has been seen to end. Signals go through a pidfd and the child is
// reaped only after its status is recorded, so a signal can never reach a process that reused the pid.
// Both pipes are drained together (a tool that fills one cannot block) and are close-on-exec, so a tool
// started by a concurrent run does not inherit them and hold them open.
//
// The tool's path is mapped into the root with all links resolved but the last: in a simulated Mac
// the tools are links to the stand-in program on the host, executed by the link's own path (also
// argv[0]), from which the stand-in learns which tool it plays and in which root.
class ProcessCommandRunner final : public CommandRunning {
  public:
    static constexpr std::chrono::nanoseconds defaultTerminationGracePeriod = std::chrono::seconds(2);

    // `clock` measures the time limit and the grace period; the system's CLOCK_BOOTTIME when absent.
    explicit ProcessCommandRunner(
        std::shared_ptr<const platform::SystemRoot> root,
        std::chrono::nanoseconds terminationGracePeriod = defaultTerminationGracePeriod,
        std::shared_ptr<const support::ContinuousClock> clock = nullptr);

    std::chrono::nanoseconds terminationGracePeriod() const { return terminationGracePeriod_; }

  protected:
    CommandResult execute(const std::string& executable, const std::vector<std::string>& arguments,
                          std::chrono::nanoseconds timeout, std::stop_token stop) const override;

  private:
    std::shared_ptr<const platform::SystemRoot> root_;
    std::chrono::nanoseconds terminationGracePeriod_;
    std::shared_ptr<const support::ContinuousClock> clock_;
};

}  // namespace velmora::shared
