#pragma once

#include <functional>
#include <memory>

#include "Shared/IdleMonitor.hpp"
#include "Support/SerialExecutor.hpp"

namespace velmora::helper {

// Runs the helper's state-changing operations strictly one after another, in the order they were
// enqueued, whichever connection they came from. Each operation counts as idle-monitor activity from
// its enqueueing until it has completed, so the helper never goes idle with work waiting.
//
// Nothing is cancelled or dropped: a long operation delays all that follow it.
class SerialOperationQueue {
  public:
    // `idleMonitor` may be null.
    explicit SerialOperationQueue(std::shared_ptr<shared::IdleMonitor> idleMonitor);

    // Returns at once; the operation runs on the queue's worker after every earlier one has completed.
    // An operation should not throw: whatever escapes it is logged, its activity still ends and the
    // operations after it run.
    void enqueue(std::function<void()> operation);

  private:
    std::shared_ptr<shared::IdleMonitor> idleMonitor_;
    support::SerialExecutor executor_;
};

}  // namespace velmora::helper
