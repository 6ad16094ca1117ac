#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace ostrakit {

// Runs submitted work side by side on up to `maximumThreads` threads of its own, started as work
// arrives and kept for the next. For waiting that must not tie up the caller: each item may block for
// as long as its own time limit.
//
// Threads that are running an item when the queue is destroyed finish it first; they hold the queue's
// state, not the queue.
class ConcurrentQueue {
  public:
    ConcurrentQueue(std::string label, std::size_t maximumThreads);
    ~ConcurrentQueue();

    ConcurrentQueue(const ConcurrentQueue&) = delete;
    ConcurrentQueue& operator=(const ConcurrentQueue&) = delete;

    const std::string& label() const { return label_; }

    // False when the work will never run: no thread of the queue is left and none could be started.
    // Work that throws ends quietly.
    bool submit(std::function<void()> work);

  private:
    struct State;
    static void serve(const std::shared_ptr<State>& state);

    std::string label_;
    std::shared_ptr<State> state_;
};

}  // namespace ostrakit
