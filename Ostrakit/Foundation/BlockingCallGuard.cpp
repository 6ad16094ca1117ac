#include "Ostrakit/Foundation/BlockingCallGuard.hpp"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "Ostrakit/Foundation/ThreadStacks.hpp"

namespace ostrakit {

BlockingCallGuard::BlockingCallGuard(std::int64_t maximumHanging,
                                     std::shared_ptr<const velmora::support::ContinuousClock> clock,
                                     CallsStartThreads callsStartThreads)
    : maximumHanging_(maximumHanging),
      clock_(clock ? std::move(clock) : std::make_shared<const velmora::support::SystemContinuousClock>()),
      counter_(std::make_shared<Counter>()),
      callsStartThreads_(callsStartThreads) {}

std::int64_t BlockingCallGuard::hanging() const {
    std::lock_guard lock(counter_->mutex);
    return counter_->hanging;
}

bool BlockingCallGuard::isSaturated() const {
    return hanging() >= maximumHanging_;
}

bool BlockingCallGuard::lastCallRanThrough() const {
    return counter_->lastCallRanThrough.load(std::memory_order_relaxed);
}

bool BlockingCallGuard::Job::startHolding(pthread_t worker) {
    std::lock_guard lock(placement_);
    if (widenAsked_) {
        return false;
    }
    worker_ = worker;
    holding_ = true;
    return true;
}

bool BlockingCallGuard::Job::endHolding() {
    std::lock_guard lock(placement_);
    const bool held = holding_;
    holding_ = false;
    return held;
}

namespace {

// Where the kernel refuses the wanted set (the CPUs allowed to the process changed meanwhile and none
// of them is left), every CPU it allows.
void setOwnCpus(const cpu_set_t& wanted) {
    if (::sched_setaffinity(0, sizeof wanted, &wanted) == 0) {
        return;
    }
    cpu_set_t every;
    CPU_ZERO(&every);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        CPU_SET(cpu, &every);
    }
    ::sched_setaffinity(0, sizeof every, &every);
}

// How often the calling thread has gone to sleep (waited for the disk, a lock or a child) so far.
long voluntarySwitches() {
    struct rusage usage {};
    return ::getrusage(RUSAGE_THREAD, &usage) == 0 ? usage.ru_nvcsw : -1;
}

// The workers of all guards. A worker waits on its own condition variable, so handing it a call wakes
// it alone; the worker that returned last takes the next call, its stack and caches still warm. Never
// destroyed: workers may still run calls while the process exits.
class WorkerPool {
  public:
    using Job = BlockingCallGuard::Job;

    static WorkerPool& instance() {
        static auto* pool = new WorkerPool;
        return *pool;
    }

    bool dispatch(std::shared_ptr<Job> job) {
        Worker* waiting = nullptr;
        {
            std::lock_guard lock(mutex_);
            if (!waiting_.empty()) {
                waiting = waiting_.back();
                waiting_.pop_back();
            }
        }
        if (waiting != nullptr) {
            job->narrowed = job->hasCallerCpus && narrowToCallersCpu(*waiting, job->callerCpus);
            {
                std::lock_guard handOver(waiting->mutex);
                waiting->job = std::move(job);
            }
            waiting->ready.notify_one();
            return true;
        }
        auto* started = new Worker;
        started->job = std::move(job);
        // A new worker inherits the caller's CPU set, so it has the call's set from its start.
        if (stacks_.start(nullptr, runWorker, started) != 0) {
            delete started;
            return false;
        }
        return true;
    }

  private:
    // A plain condition variable: a semaphore's wait spins and yields the CPU before it sleeps, which
    // on a busy machine hands the caller's CPU to other programs at every call.
    struct Worker {
        std::mutex mutex;
        std::condition_variable ready;
        std::shared_ptr<Job> job;
        // Set by the worker before it first waits; read by a caller only while the worker waits.
        pthread_t thread{};
        // The one CPU the worker is known to be tied to, or -1. Changed by the worker, and by a caller
        // only while the worker waits.
        int tiedTo = -1;
    };

    // The caller is about to block on the result, so its CPU is free and warm: a waiting worker is
    // tied to it for its wake-up, as a worker woken elsewhere waits for a busy CPU or wakes an idle
    // one, each of which costs more than many a call takes. The worker takes the caller's set again as
    // its first act. Tying a sleeping thread moves nothing, so this is one cheap system call.
    // A worker still tied to that very CPU (it kept to it through its last call) needs no call at all.
    static bool narrowToCallersCpu(Worker& worker, const cpu_set_t& callerCpus) {
        const int cpu = ::sched_getcpu();
        if (cpu < 0 || cpu >= CPU_SETSIZE || !CPU_ISSET(cpu, &callerCpus)) {
            return false;
        }
        if (worker.tiedTo == cpu) {
            return true;
        }
        cpu_set_t here;
        CPU_ZERO(&here);
        CPU_SET(cpu, &here);
        const bool tied = ::pthread_setaffinity_np(worker.thread, sizeof here, &here) == 0;
        worker.tiedTo = tied ? cpu : -1;
        return tied;
    }

    // Room for every worker that may wait, so a returning worker never has to allocate.
    WorkerPool() : stacks_(BlockingCallGuard::threadStackBytes, BlockingCallGuard::keptWorkers) {
        waiting_.reserve(BlockingCallGuard::keptWorkers);
    }

    static void* runWorker(void* argument) {
        auto* self = static_cast<Worker*>(argument);
        WorkerPool& pool = instance();
        self->thread = ::pthread_self();
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::unique_lock lock(self->mutex);
                self->ready.wait(lock, [&] { return self->job != nullptr; });
                job = std::move(self->job);
            }
            const bool holding = job->narrowed && job->staysOnCallersCpu && job->startHolding(self->thread);
            if (holding) {
                // Keeps to the caller's CPU (see CallsStartThreads).
            } else if (job->narrowed) {
                setOwnCpus(job->callerCpus);
                self->tiedTo = -1;
            } else if (job->hasCallerCpus) {
                cpu_set_t own;
                if (::sched_getaffinity(0, sizeof own, &own) != 0 || !CPU_EQUAL(&own, &job->callerCpus)) {
                    setOwnCpus(job->callerCpus);
                }
                self->tiedTo = -1;
            }
            const long sleptBefore = voluntarySwitches();
            job->run();
            job->noteRanThrough(voluntarySwitches() == sleptBefore);
            if (holding && !job->endHolding()) {
                self->tiedTo = -1;  // widened by the caller meanwhile
            }
            // Back in the pool before the caller learns the result: woken on this CPU, the caller
            // often runs at once and makes its next call while this worker has not got back yet, which
            // found no worker waiting (and started a new one) or the pool's lock held by this one.
            // A job handed over meanwhile waits in `self->job` until this one is published.
            bool kept = false;
            {
                std::lock_guard lock(pool.mutex_);
                if (pool.waiting_.size() < BlockingCallGuard::keptWorkers) {
                    pool.waiting_.push_back(self);
                    kept = true;
                }
            }
            job->publish();
            job.reset();
            if (!kept) {
                break;
            }
        }
        delete self;
        return nullptr;
    }

    std::mutex mutex_;
    std::vector<Worker*> waiting_;
    ThreadStacks stacks_;
};

}  // namespace

// The worker has not ended while it holds on (it stops holding before it returns to the pool or
// ends), so its handle is valid here.
void BlockingCallGuard::Job::widen() {
    std::lock_guard lock(placement_);
    widenAsked_ = true;
    if (holding_) {
        holding_ = false;
        if (::pthread_setaffinity_np(worker_, sizeof callerCpus, &callerCpus) != 0) {
            cpu_set_t every;
            CPU_ZERO(&every);
            for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
                CPU_SET(cpu, &every);
            }
            ::pthread_setaffinity_np(worker_, sizeof every, &every);
        }
    }
}

bool BlockingCallGuard::dispatch(std::shared_ptr<Job> job) {
    return WorkerPool::instance().dispatch(std::move(job));
}

namespace {

// Never destroyed: threads of the process may still run calls through a guard while it exits.
const std::shared_ptr<BlockingCallGuard>& leaked(
    std::int64_t maximumHanging,
    BlockingCallGuard::CallsStartThreads callsStartThreads = BlockingCallGuard::CallsStartThreads::maybe) {
    return *new std::shared_ptr<BlockingCallGuard>(
        std::make_shared<BlockingCallGuard>(maximumHanging, nullptr, callsStartThreads));
}

}  // namespace

const std::shared_ptr<BlockingCallGuard>& BlockingCallGuard::sharedSigningGuard() {
    static const auto& guard = leaked(4);
    return guard;
}

const std::shared_ptr<BlockingCallGuard>& BlockingCallGuard::sharedBundleLookupGuard() {
    static const auto& guard = leaked(2);
    return guard;
}

const std::shared_ptr<BlockingCallGuard>& BlockingCallGuard::sharedDeepValidationGuard() {
    static const auto& guard = leaked(2);
    return guard;
}

const std::shared_ptr<BlockingCallGuard>& BlockingCallGuard::sharedFileSizeGuard() {
    static const auto& guard = leaked(2, CallsStartThreads::never);
    return guard;
}

const std::shared_ptr<BlockingCallGuard>& BlockingCallGuard::sharedLastUsedGuard() {
    static const auto& guard = leaked(2);
    return guard;
}

const std::shared_ptr<BlockingCallGuard>& BlockingCallGuard::sharedIconGuard() {
    static const auto& guard = leaked(2);
    return guard;
}

}  // namespace ostrakit
