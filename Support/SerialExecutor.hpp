#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

namespace velmora::support {

// One worker thread that runs work in the order it was handed in, one item at a time: the home of
// every object whose state must only ever be touched serially (engine loop, action coordinator,
// helper operation queue, notifier).
//
// Destruction runs everything already queued, including what that work queues in turn, and then joins.
// Destroyed from its own worker (the last owner let go inside a work item), it cannot join itself:
// the worker then drains the queue and ends on its own.
class SerialExecutor {
  public:
    SerialExecutor();
    ~SerialExecutor();
    SerialExecutor(const SerialExecutor&) = delete;
    SerialExecutor& operator=(const SerialExecutor&) = delete;

    // Fire and forget. An exception escaping `work` is dropped so that later work still runs; work
    // whose failure matters goes through submit.
    void post(std::function<void()> work);

    // The future carries the result or the exception of `work`. Waiting on it from the worker itself
    // would wait forever: check isCurrentThread first where that can happen.
    template <class F>
    auto submit(F&& work) -> std::future<std::invoke_result_t<std::decay_t<F>&>> {
        using Result = std::invoke_result_t<std::decay_t<F>&>;
        // std::function needs a copyable target; the task itself is move-only.
        auto task = std::make_shared<std::packaged_task<Result()>>(std::forward<F>(work));
        auto future = task->get_future();
        post([task] { (*task)(); });
        return future;
    }

    // Runs `work` in its turn and waits for it: its result, or its exception thrown here. What was
    // queued before runs first and nothing else runs while it does, as for submit(work).get(); when the
    // queue is idle (nothing queued, nothing running) it runs on the calling thread, which is waiting
    // anyway, and the hand-over to the worker and back is saved. Like waiting on submit's future, it
    // must not be called from the queue's own work.
    template <class F>
    auto sync(F&& work) -> std::invoke_result_t<std::decay_t<F>&> {
        if (!enterIdle()) {
            return submit(std::forward<F>(work)).get();
        }
        const InlineTurn turn(queue_);
        return work();
    }

    // True on the worker, and on a thread running work of this queue through sync.
    bool isCurrentThread() const;

  private:
    struct Queue {
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<std::function<void()>> items;
        bool closing = false;
        // Work of this queue is running, on the worker or on a caller of sync; the worker starts
        // nothing else meanwhile.
        bool running = false;
    };

    // Marks the queue as running when it is idle; true when it did.
    bool enterIdle();
    // The turn of a sync call's work on the calling thread, ended when it returns or throws.
    class InlineTurn {
      public:
        // Shares the queue, which a worker that ends meanwhile must not free under it.
        explicit InlineTurn(std::shared_ptr<Queue> queue);
        ~InlineTurn();
        InlineTurn(const InlineTurn&) = delete;
        InlineTurn& operator=(const InlineTurn&) = delete;

        // Whether the calling thread runs work of `queue` through sync, here or further out.
        static bool runs(const Queue* queue);

      private:
        std::shared_ptr<Queue> queue_;
        const InlineTurn* outer_;
    };

    static void drain(const std::shared_ptr<Queue>& queue);

    std::shared_ptr<Queue> queue_;
    std::thread worker_;
    std::thread::id workerId_;
};

}  // namespace velmora::support
