#include "Support/SerialExecutor.hpp"

namespace velmora::support {

SerialExecutor::SerialExecutor() : queue_(std::make_shared<Queue>()) {
    // The worker owns the queue too, so it can outlive this object when it is destroyed from within.
    worker_ = std::thread([queue = queue_] { drain(queue); });
    workerId_ = worker_.get_id();
}

SerialExecutor::~SerialExecutor() {
    {
        std::lock_guard lock(queue_->mutex);
        queue_->closing = true;
    }
    queue_->changed.notify_one();
    if (isCurrentThread()) {
        worker_.detach();
    } else {
        worker_.join();
    }
}

void SerialExecutor::post(std::function<void()> work) {
    {
        std::lock_guard lock(queue_->mutex);
        queue_->items.push_back(std::move(work));
    }
    queue_->changed.notify_one();
}

bool SerialExecutor::isCurrentThread() const {
    return std::this_thread::get_id() == workerId_;
}

void SerialExecutor::drain(const std::shared_ptr<Queue>& queue) {
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(queue->mutex);
            queue->changed.wait(lock, [&] { return !queue->items.empty() || queue->closing; });
            if (queue->items.empty()) {
                return;
            }
            work = std::move(queue->items.front());
            queue->items.pop_front();
        }
        try {
            work();
        } catch (...) {
            // Dropped on purpose, see post().
        }
    }
}

}  // namespace velmora::support
