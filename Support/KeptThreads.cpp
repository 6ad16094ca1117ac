#include "Support/KeptThreads.hpp"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace velmora::support {

namespace {

int ownNiceness() {
    errno = 0;
    const int niceness = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
    return errno == 0 ? niceness : 0;
}

struct CpuSet {
    cpu_set_t cpus{};
    bool known = false;

    static CpuSet own() {
        CpuSet set;
        set.known = ::sched_getaffinity(0, sizeof set.cpus, &set.cpus) == 0;
        return set;
    }
    friend bool operator==(const CpuSet& left, const CpuSet& right) {
        return left.known == right.known && (!left.known || CPU_EQUAL(&left.cpus, &right.cpus));
    }
};

// The kept threads of the process. Each waits on its own condition variable, so handing it a job wakes
// it alone. Never destroyed: kept threads wait in it while the process exits.
class Pool {
  public:
    static Pool& instance() {
        static auto* pool = new Pool;
        return *pool;
    }

    bool run(std::function<void()>& job) {
        const int niceness = ownNiceness();
        const CpuSet cpus = CpuSet::own();
        Worker* waiting = nullptr;
        {
            std::lock_guard lock(mutex_);
            std::vector<Worker*>& kept = waiting_[niceness];
            if (!kept.empty()) {
                waiting = kept.back();
                kept.pop_back();
            }
        }
        if (waiting != nullptr) {
            {
                std::lock_guard handOver(waiting->mutex);
                waiting->job = std::move(job);
                waiting->jobCpus = cpus;
            }
            waiting->ready.notify_one();
            return true;
        }
        // Started from the caller, the thread has its niceness and CPU set from the start.
        auto* started = new Worker;
        started->niceness = niceness;
        started->cpus = cpus;
        started->jobCpus = cpus;
        started->job = std::move(job);
        try {
            std::thread([this, started] { serve(started); }).detach();
        } catch (const std::system_error&) {
            job = std::move(started->job);
            delete started;
            return false;
        }
        return true;
    }

  private:
    struct Worker {
        std::mutex mutex;
        std::condition_variable ready;
        std::function<void()> job;
        CpuSet jobCpus;
        // What the thread runs with.
        int niceness = 0;
        CpuSet cpus;
    };

    void serve(Worker* self) {
        for (;;) {
            std::function<void()> job;
            CpuSet jobCpus;
            {
                std::unique_lock lock(self->mutex);
                self->ready.wait(lock, [self] { return static_cast<bool>(self->job); });
                job = std::exchange(self->job, nullptr);
                jobCpus = self->jobCpus;
            }
            if (jobCpus.known && jobCpus != self->cpus) {
                ::sched_setaffinity(0, sizeof jobCpus.cpus, &jobCpus.cpus);
            }
            job();
            job = nullptr;
            // As the job left it, for the next one to compare with.
            self->cpus = CpuSet::own();
            if (ownNiceness() != self->niceness) {
                break;
            }
            std::lock_guard lock(mutex_);
            std::vector<Worker*>& kept = waiting_[self->niceness];
            if (kept.size() >= keptThreads) {
                break;
            }
            kept.push_back(self);
        }
        delete self;
    }

    std::mutex mutex_;
    // Waiting threads by niceness, the one that finished last at the back.
    std::map<int, std::vector<Worker*>> waiting_;
};

}  // namespace

bool runOnKeptThread(std::function<void()>&& job) {
    return Pool::instance().run(job);
}

void KeptThreadJobs::run(std::function<void()> job, JobThread thread) {
    {
        std::lock_guard lock(mutex_);
        ++pending_;
    }
    // The job is let go of before it counts as done: once the last one is, its owner may end.
    std::function<void()> counted = [this, job = std::move(job)]() mutable {
        job();
        job = nullptr;
        done();
    };
    if (thread == JobThread::kept) {
        if (!runOnKeptThread(std::move(counted))) {
            counted();
        }
        return;
    }
    // Shared, so that the job is still here to run should no thread start.
    const auto shared = std::make_shared<std::function<void()>>(std::move(counted));
    try {
        std::thread([shared] { (*shared)(); }).detach();
    } catch (const std::system_error&) {
        (*shared)();
    }
}

// The last one wakes the waiting caller, which may then end the jobs: nothing here is touched after the
// lock is released.
void KeptThreadJobs::done() {
    std::lock_guard lock(mutex_);
    if (--pending_ == 0) {
        allDone_.notify_all();
    }
}

void KeptThreadJobs::wait() {
    std::unique_lock lock(mutex_);
    allDone_.wait(lock, [this] { return pending_ == 0; });
}

}  // namespace velmora::support
