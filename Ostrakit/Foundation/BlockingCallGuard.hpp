#pragma once

#include <sched.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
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
// reads, directory walks, icon decoding) on another thread and waits for it at most a time limit.
// A call that outlasts its limit is given up, never interrupted: its thread runs on until the system
// call returns and its result is dropped. So that such threads cannot pile up, the guard counts the
// given-up calls still running and refuses new calls while that count has reached its maximum.
//
// The maximum bounds the given-up threads, not the calls running at once: the check reserves nothing,
// so callers that pass it together may all end up given up and push the count above the maximum; the
// guard then refuses until enough of them have returned.
//
// The threads are workers of one pool for the whole process, kept waiting between calls: starting a
// thread per call cost a scan of many bundles more kernel time than its signature checks. A call goes
// to a waiting worker, or to a new one when none waits; a given-up call keeps its worker until it
// returns, so a hung call never holds up the calls after it. A call runs with its caller's CPU set,
// and so do the threads and processes it starts.
class BlockingCallGuard {
  public:
    // Whether the guarded calls may start threads or processes, which inherit the CPU set of the thread
    // that starts them. A worker is woken tied to its caller's CPU (see the source file); one whose
    // calls may start threads takes the caller's whole set as its first act. One whose calls start none
    // keeps to that CPU until the call has outlasted plainWait, when the caller gives it the whole set:
    // most such calls end first, and the worker, still tied to that CPU, then needs no change of CPU set
    // for the next call from there either. Two changes of CPU set were a fifth of a guarded size walk
    // of a small bundle.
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
    // Whether the last call that returned ran without its thread going to sleep (waiting for the disk,
    // a lock, a child or a timer); true before the first.
    bool lastCallRanThrough() const;

    // The call's result, or absent when the guard refused the call, the time limit passed first, or no
    // thread could be started; callers cannot tell these apart. Where the call's own result is
    // optional, its empty value comes back as a present result. Blocks the calling thread. The call
    // must be safe to run on another thread and must not refer to anything the caller may have
    // destroyed by the time a given-up call returns; an exception from it counts as no result.
    template <class Call>
    auto run(std::chrono::nanoseconds timeout, Call&& call)
        -> std::optional<std::invoke_result_t<std::decay_t<Call>&>>;

    // The guards of the whole process, one per kind of call, created on first use. Only the file-size
    // guard's calls start no threads (CallsStartThreads::never).
    static const std::shared_ptr<BlockingCallGuard>& sharedSigningGuard();         // 4 hanging
    static const std::shared_ptr<BlockingCallGuard>& sharedBundleLookupGuard();    // 2
    static const std::shared_ptr<BlockingCallGuard>& sharedDeepValidationGuard();  // 2
    static const std::shared_ptr<BlockingCallGuard>& sharedFileSizeGuard();        // 2, size walks alone
    static const std::shared_ptr<BlockingCallGuard>& sharedLastUsedGuard();        // 2
    static const std::shared_ptr<BlockingCallGuard>& sharedIconGuard();            // 2

    // The stack of a worker. The calls read files, walk folders, parse property lists and run tools,
    // none of which needs more. Stacks of ended workers are kept for the next ones (ThreadStacks).
    static constexpr std::size_t threadStackBytes = 512 * 1024;

    // Workers kept waiting for calls when none is running; one that returns to a pool holding as many
    // ends. Enough for every shared guard's calls at once, and for the threads a scan makes them from.
    static constexpr std::size_t keptWorkers = 16;

    // How long a caller first waits for its result on a plain timed wait, before it takes the guard's
    // clock (which links a boot-time alarm): most calls end sooner, and the alarm's bookkeeping costs
    // a fifth of a short call. Real time, well below any time limit the guards are given.
    static constexpr std::chrono::milliseconds plainWait{1};

  private:
    struct Counter;

  public:
    // What a worker runs, shared by the caller and the worker (for the pool, in the source file).
    struct Job {
        virtual ~Job() = default;
        // The call, its result kept in the job; then the result handed to the caller. The worker
        // returns to the pool between the two (see the source file).
        virtual void run() = 0;
        virtual void publish() = 0;
        // By the worker after run(): whether the call ran without sleeping.
        virtual void noteRanThrough(bool ranThrough) = 0;
        // The caller's CPU set, which the worker takes for the call when its own differs; absent
        // where it could not be read.
        cpu_set_t callerCpus{};
        bool hasCallerCpus = false;
        // Whether the worker was tied to the caller's CPU for its wake-up (in the source file).
        bool narrowed = false;
        // Whether the worker may stay tied to that CPU while the call is short (CallsStartThreads).
        bool staysOnCallersCpu = false;

        // Gives a worker that still keeps to the caller's CPU the caller's whole set, as long as it runs
        // this job: after that its handle is no business of the caller's.
        void widen();
        // By the worker: whether it held on to the caller's CPU until the end of the job (and still
        // does), rather than being widened meanwhile. Called once, after run().
        bool endHolding();
        // By the worker, before run(): it now keeps to the caller's CPU, unless the caller has asked
        // for the whole set already (false), which the worker then takes itself.
        bool startHolding(pthread_t worker);

      private:
        std::mutex placement_;
        pthread_t worker_{};
        bool holding_ = false;
        bool widenAsked_ = false;
    };

  private:
    // Before it sleeps, a caller whose worker was woken on the caller's own CPU yields that CPU to it,
    // once. A call that runs through without sleeping (its files in the page cache) has then ended when
    // the caller runs again, there. A caller that sleeps at once is woken while the worker still runs
    // on that CPU, so the kernel wakes it on another, idle one, and its next call ties the worker
    // there: two moves between CPUs and the wake-up of an idle CPU per call, more than a short call
    // costs. Calls that sleep (disk reads) ran slower with the yield, so it is made only while the
    // guard's last call ran through.
    template <class Slot>
    static void yieldToWorker(const Slot& slot);

    template <class Result, class Call>
    struct JobOf final : Job {
        JobOf(std::shared_ptr<Counter> counter, Call&& call)
            : counter(std::move(counter)), call(std::move(call)) {}
        void run() override {
            try {
                result.emplace(call());
            } catch (...) {
            }
        }
        void publish() override {
            if (!slot.offer(std::move(result))) {
                counter->add(-1);
            }
        }
        void noteRanThrough(bool ranThrough) override {
            counter->lastCallRanThrough.store(ranThrough, std::memory_order_relaxed);
        }
        // Empty when the call threw.
        std::optional<Result> result;
        // Settled once, by whichever comes first: the worker with its result (an empty one when the
        // call threw), or the caller giving up. Whoever loses learns it from offer(); so exactly one
        // of "the caller reads the result" and "the worker counts itself out" happens.
        velmora::support::FirstOutcome<std::optional<Result>> slot;
        std::shared_ptr<Counter> counter;
        Call call;
    };
    // Hands the job to a worker; false when none waits and none could be started.
    static bool dispatch(std::shared_ptr<Job> job);

    // Outlives the guard in the hands of given-up calls, which still have to count themselves out.
    struct Counter {
        mutable std::mutex mutex;
        std::int64_t hanging = 0;
        // Whether the guard's last call ran without sleeping (see yieldToWorker).
        std::atomic<bool> lastCallRanThrough{true};

        void add(std::int64_t delta) {
            std::lock_guard lock(mutex);
            hanging += delta;
        }
    };

    std::int64_t maximumHanging_;
    std::shared_ptr<const velmora::support::ContinuousClock> clock_;
    std::shared_ptr<Counter> counter_;
    CallsStartThreads callsStartThreads_;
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
        job->hasCallerCpus = ::sched_getaffinity(0, sizeof job->callerCpus, &job->callerCpus) == 0;
        job->staysOnCallersCpu = callsStartThreads_ == CallsStartThreads::never;
        if (!dispatch(job)) {
            return std::nullopt;
        }
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    auto& slot = job->slot;

    if (job->narrowed && lastCallRanThrough()) {
        yieldToWorker(slot);
    }
    const auto deadline = clock_->now() + timeout;
    if (slot.waitFor(std::min<std::chrono::nanoseconds>(timeout, plainWait))) {
        return slot.wait(deadline, *clock_).value_or(std::nullopt);
    }
    // A call this long is worth spreading wherever the scheduler likes.
    if (job->staysOnCallersCpu) {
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

template <class Slot>
void BlockingCallGuard::yieldToWorker(const Slot& slot) {
    if (!slot.hasOutcome()) {
        ::sched_yield();
    }
}

}  // namespace ostrakit
