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

namespace {

// The innermost sync turn running on this thread; each knows the one it runs inside of.
thread_local const void* innermostTurn = nullptr;

}  // namespace

bool SerialExecutor::isCurrentThread() const {
    return std::this_thread::get_id() == workerId_ || InlineTurn::runs(queue_.get());
}

bool SerialExecutor::enterIdle() {
    std::lock_guard lock(queue_->mutex);
    if (queue_->running || !queue_->items.empty()) {
        return false;
    }
    queue_->running = true;
    return true;
}

SerialExecutor::InlineTurn::InlineTurn(std::shared_ptr<Queue> queue)
    : queue_(std::move(queue)), outer_(static_cast<const InlineTurn*>(innermostTurn)) {
    innermostTurn = this;
}

SerialExecutor::InlineTurn::~InlineTurn() {
    innermostTurn = outer_;
    bool workerHasWork = false;
    {
        std::lock_guard lock(queue_->mutex);
        queue_->running = false;
        workerHasWork = !queue_->items.empty() || queue_->closing;
    }
    // What was queued meanwhile, or the end of the queue, waits for the worker. Otherwise the worker
    // is left asleep: waking it only for it to find nothing costs a wake-up on another CPU per call.
    if (workerHasWork) {
        queue_->changed.notify_one();
    }
}

bool SerialExecutor::InlineTurn::runs(const Queue* queue) {
    for (auto turn = static_cast<const InlineTurn*>(innermostTurn); turn != nullptr; turn = turn->outer_) {
        if (turn->queue_.get() == queue) {
            return true;
        }
    }
    return false;
}

void SerialExecutor::drain(const std::shared_ptr<Queue>& queue) {
    std::unique_lock lock(queue->mutex);
    for (;;) {
        queue->changed.wait(lock, [&] { return !queue->running && (!queue->items.empty() || queue->closing); });
        if (queue->items.empty()) {
            return;
        }
        std::function<void()> work = std::move(queue->items.front());
        queue->items.pop_front();
        queue->running = true;
        lock.unlock();
        try {
            work();
        } catch (...) {
            // Dropped on purpose, see post().
        }
        work = nullptr;
        lock.lock();
        queue->running = false;
    }
}

}  // namespace velmora::support
