#include "Ostrakit/Foundation/BlockingCallGuard.hpp"

#include <pthread.h>
#include <sched.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "Ostrakit/Foundation/ThreadStacks.hpp"

namespace ostrakit {

BlockingCallGuard::BlockingCallGuard(std::int64_t maximumHanging,
                                     std::shared_ptr<const velmora::support::ContinuousClock> clock)
    : maximumHanging_(maximumHanging),
      clock_(clock ? std::move(clock) : std::make_shared<const velmora::support::SystemContinuousClock>()),
      counter_(std::make_shared<Counter>()) {}

std::int64_t BlockingCallGuard::hanging() const {
    std::lock_guard lock(counter_->mutex);
    return counter_->hanging;
}

bool BlockingCallGuard::isSaturated() const {
    return hanging() >= maximumHanging_;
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
            job->narrowed = job->hasCallerCpus && narrowToCallersCpu(waiting->thread, job->callerCpus);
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
    };

    // The caller is about to block on the result, so its CPU is free and warm: a waiting worker is
    // tied to it for its wake-up, as a worker woken elsewhere waits for a busy CPU or wakes an idle
    // one, each of which costs more than many a call takes. The worker takes the caller's set again as
    // its first act. Tying a sleeping thread moves nothing, so this is one cheap system call.
    static bool narrowToCallersCpu(pthread_t worker, const cpu_set_t& callerCpus) {
        const int cpu = ::sched_getcpu();
        if (cpu < 0 || cpu >= CPU_SETSIZE || !CPU_ISSET(cpu, &callerCpus)) {
            return false;
        }
        cpu_set_t here;
        CPU_ZERO(&here);
        CPU_SET(cpu, &here);
        return ::pthread_setaffinity_np(worker, sizeof here, &here) == 0;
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
            if (job->narrowed) {
                setOwnCpus(job->callerCpus);
            } else if (job->hasCallerCpus) {
                cpu_set_t own;
                if (::sched_getaffinity(0, sizeof own, &own) != 0 || !CPU_EQUAL(&own, &job->callerCpus)) {
                    setOwnCpus(job->callerCpus);
                }
            }
            job->run();
            job.reset();
            {
                std::lock_guard lock(pool.mutex_);
                if (pool.waiting_.size() >= BlockingCallGuard::keptWorkers) {
                    break;
                }
                pool.waiting_.push_back(self);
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

bool BlockingCallGuard::dispatch(std::shared_ptr<Job> job) {
    return WorkerPool::instance().dispatch(std::move(job));
}

namespace {

// Never destroyed: threads of the process may still run calls through a guard while it exits.
const std::shared_ptr<BlockingCallGuard>& leaked(std::int64_t maximumHanging) {
    return *new std::shared_ptr<BlockingCallGuard>(std::make_shared<BlockingCallGuard>(maximumHanging));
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
    static const auto& guard = leaked(2);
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
