#include "Helper/SerialOperationQueue.hpp"

#include <string>

#include "Shared/VelmoraIdentity.hpp"
#include "Support/Log.hpp"
#include "Support/WorkerTurn.hpp"

namespace velmora::helper {

namespace {

const support::Logger& queueLog() {
    static const support::Logger logger(std::string(shared::VelmoraIdentity::subsystem), "helper");
    return logger;
}

}  // namespace

SerialOperationQueue::SerialOperationQueue(std::shared_ptr<shared::IdleMonitor> idleMonitor)
    : idleMonitor_(std::move(idleMonitor)) {}

void SerialOperationQueue::enqueue(std::function<void()> operation) {
    // Begun before the operation is handed on, so the monitor cannot fire between the two.
    std::shared_ptr<shared::IdleMonitor::Activity> activity;
    if (idleMonitor_) {
        activity = idleMonitor_->beginActivity();
    }
    executor_.post([operation = std::move(operation), activity = std::move(activity)] {
        struct EndActivity {
            const std::shared_ptr<shared::IdleMonitor::Activity>& activity;
            ~EndActivity() {
                if (activity) {
                    activity->end();
                }
            }
        } endActivity{activity};
        // The operations after it still run.
        support::runWorkerTurn(queueLog(), "Operation fehlgeschlagen", operation);
    });
}

}  // namespace velmora::helper
