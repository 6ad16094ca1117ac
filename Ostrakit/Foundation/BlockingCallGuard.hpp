#pragma once

#include <sched.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>

#include "Support/ContinuousClock.hpp"
#include "Support/FirstOutcome.hpp"

namespace ostrakit {

// Runs a call that may block for a long time or for ever (signature reads, bundle look-ups, Spotlight
// reads, directory walks, icon decoding) on a thread of its own and waits for it at most a time limit.
// A call that outlasts its limit is given up, never interrupted: its thread runs on until the system
// call returns and its result is dropped. So that such threads cannot pile up, the guard counts the
// given-up calls still running and refuses new calls while that count has reached its maximum.
//
// The maximum bounds the given-up threads, not the calls running at once: the check reserves nothing,
// so callers that pass it together may all end up given up and push the count above the maximum; the
// guard then refuses until enough of them have returned.
class BlockingCallGuard {
  public:
    // Whether the guarded calls may start threads or processes of their own. Those inherit the CPU
    // set the call's thread has when it starts them, and a guard thread starts on the caller's CPU
    // alone (see startThread). So a thread that may start any takes the caller's whole set as its
    // first act. One whose calls start none keeps to the caller's CPU until the call has outlasted
    // callerCpuHold, and is given the set then: most calls end before, which spares them a third
    // change of CPU set (a twentieth of a guarded size walk of a small bundle).
    enum class CallsStartThreads { maybe, never };

    // `clock` measures the time limits; the system's continuous clock when absent.
    explicit BlockingCallGuard(std::int64_t maximumHanging,
                               std::shared_ptr<const velmora::support::ContinuousClock> clock = nullptr,
                               CallsStartThreads callsStartThreads = CallsStartThreads::maybe);

    BlockingCallGuard(const BlockingCallGuard&) = delete;
    BlockingCallGuard& operator=(const BlockingCallGuard&) = delete;

    std::int64_t maximumHanging() const { return maximumHanging_; }
    // Calls whose caller gave up waiting and whose thread has not returned yet.
    std::int64_t hanging() const;
    // True while run() would refuse.
    bool isSaturated() const;

    // The call's result, or absent when the guard refused the call, the time limit passed first, or no
    // thread could be started; callers cannot tell these apart. Where the call's own result is
    // optional, its empty value comes back as a present result. Blocks the calling thread. The call
    // must be safe to run on another thread and must not refer to anything the caller may have
    // destroyed by the time a given-up call returns; an exception from it counts as no result.
    template <class Call>
    auto run(std::chrono::nanoseconds timeout, Call&& call)
        -> std::optional<std::invoke_result_t<std::decay_t<Call>&>>;

    // The guards of the whole process, one per kind of call, created on first use.
    static const std::shared_ptr<BlockingCallGuard>& sharedSigningGuard();         // 4 hanging
    static const std::shared_ptr<BlockingCallGuard>& sharedBundleLookupGuard();    // 2
    static const std::shared_ptr<BlockingCallGuard>& sharedDeepValidationGuard();  // 2
    static const std::shared_ptr<BlockingCallGuard>& sharedFileSizeGuard();        // 2, size walks alone
    static const std::shared_ptr<BlockingCallGuard>& sharedLastUsedGuard();        // 2
    static const std::shared_ptr<BlockingCallGuard>& sharedIconGuard();            // 2

    // The stack of a guard thread. The calls read files, walk folders, parse property lists and run
    // tools, none of which needs more. Stacks are kept for the threads that follow (ThreadStacks), so
    // a call maps no memory and faults in no stack pages.
    static constexpr std::size_t threadStackBytes = 512 * 1024;

    // How long a call that starts no threads may keep to the caller's CPU before it is given the
    // caller's whole CPU set: long enough for most calls to end first, short against any call worth
    // moving to another CPU.
    static constexpr std::chrono::milliseconds callerCpuHold{1};

  private:
    struct Counter;

    // What a guard thread runs, shared by the caller and the thread; started on a kept stack of
    // threadStackBytes (ThreadStacks).
    struct Job {
        virtual ~Job() = default;
        virtual void run() = 0;
        // The thread's own reference, which it takes over when it starts.
        std::shared_ptr<Job> self;
        // How the thread comes by the CPUs the caller may run on (`callerCpus`), having started on the
        // caller's CPU alone (see startThread and CallsStartThreads): it has them from the start where
        // the caller could not narrow its own set, takes them as its first act, or is given them once
        // the call has outlasted callerCpuHold.
        enum class CallerCpus { fromTheStart, takenAtStart, givenLater };
        CallerCpus cpus = CallerCpus::fromTheStart;
        cpu_set_t callerCpus{};
        pthread_t thread{};

        // Gives the thread the caller's CPU set unless it has ended: its handle might name another
        // thread by then. The thread says it is done before it ends (finished()).
        void widen();
        void finished();

      private:
        std::mutex placement_;
        bool finished_ = false;
    };
    template <class Result, class Call>
    struct JobOf final : Job {
        JobOf(std::shared_ptr<Counter> counter, Call&& call)
            : counter(std::move(counter)), call(std::move(call)) {}
        void run() override {
            std::optional<Result> result;
            try {
                result.emplace(call());
            } catch (...) {
            }
            if (!slot.offer(std::move(result))) {
                counter->add(-1);
            }
        }
        // Settled once, by whichever comes first: the worker with its result (an empty one when the
        // call threw), or the caller giving up. Whoever loses learns it from offer(); so exactly one
        // of "the caller reads the result" and "the worker counts itself out" happens.
        velmora::support::FirstOutcome<std::optional<Result>> slot;
        std::shared_ptr<Counter> counter;
        Call call;
    };
    // False when no thread could be started; the job's `self` is empty again either way.
    bool startThread(const std::shared_ptr<Job>& job) const;
    static void* runThreadBody(void* job);

    // Outlives the guard in the hands of given-up threads, which still have to count themselves out.
    struct Counter {
        mutable std::mutex mutex;
        std::int64_t hanging = 0;

        void add(std::int64_t delta) {
            std::lock_guard lock(mutex);
            hanging += delta;
        }
    };

    std::int64_t maximumHanging_;
    CallsStartThreads callsStartThreads_;
    std::shared_ptr<const velmora::support::ContinuousClock> clock_;
    std::shared_ptr<Counter> counter_;
};

template <class Call>
auto BlockingCallGuard::run(std::chrono::nanoseconds timeout, Call&& call)
    -> std::optional<std::invoke_result_t<std::decay_t<Call>&>> {
    using Result = std::invoke_result_t<std::decay_t<Call>&>;
    static_assert(!std::is_void_v<Result>, "a guarded call must return a result");

    if (isSaturated()) {
        return std::nullopt;
    }
    // At the process's own priority: the Mac's "utility" class for these threads has no Linux
    // counterpart worth imitating, and nothing here depends on it.
    std::shared_ptr<JobOf<Result, std::decay_t<Call>>> job;
    try {
        job = std::make_shared<JobOf<Result, std::decay_t<Call>>>(counter_, std::decay_t<Call>(std::forward<Call>(call)));
        if (!startThread(job)) {
            return std::nullopt;
        }
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    auto& slot = job->slot;

    const auto deadline = clock_->now() + timeout;
    // Real time, whatever the guard's clock: this is about where the thread runs, not its time limit.
    if (job->cpus == Job::CallerCpus::givenLater && !slot.waitFor(std::min<std::chrono::nanoseconds>(timeout, callerCpuHold))) {
        job->widen();
    }
    if (auto outcome = slot.wait(deadline, *clock_)) {
        return std::move(*outcome);
    }
    // Raised while the slot is locked, before the worker can see that it lost and lower it again.
    if (slot.offer(std::nullopt, [this] { counter_->add(1); })) {
        return std::nullopt;
    }
    // The call finished between the end of the wait and our giving up: its result counts.
    return slot.wait(deadline, *clock_).value_or(std::nullopt);
}

}  // namespace ostrakit
