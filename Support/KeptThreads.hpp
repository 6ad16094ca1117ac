#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

namespace velmora::support {

// Runs `job` on a thread kept waiting for such jobs, or on a new one when none waits, which is kept once
// the job is done. For work that would otherwise start and end a thread for every call (a scan's
// sources, forEachAtOnce): starting a thread maps and protects its stack, which waits for the process's
// memory-map lock, and ending one drops its mappings on every CPU; while a scan's threads map memory on
// every core, that cost more than many a job.
//
// The job runs as on a thread its caller started: at the caller's niceness (a thread cannot raise its
// own once lowered, so each niceness has threads of its own, started from a caller of it) and with the
// caller's CPU set. A thread whose job changed its niceness ends after the job. A waiting thread costs no
// processor time; at most keptThreads wait per niceness, and more run when more jobs come at once.
// False when no thread could be started; the job is then left in `job`, not run. `job` must not throw.
bool runOnKeptThread(std::function<void()>&& job);

inline constexpr std::size_t keptThreads = 32;

// Which thread a job of KeptThreadJobs starts on: a kept one, or one started for it and ended after it.
enum class JobThread { kept, started };

// Jobs run side by side on kept threads (or on threads started for them) and waited for together, as
// threads joined at the end of a scope would be: wait(), or the destructor, returns once every job
// handed over has ended.
class KeptThreadJobs {
  public:
    KeptThreadJobs() = default;
    KeptThreadJobs(const KeptThreadJobs&) = delete;
    KeptThreadJobs& operator=(const KeptThreadJobs&) = delete;
    ~KeptThreadJobs() { wait(); }

    // On a kept thread, or on one started for it, as `thread` says; on the calling thread where none can
    // be had. A started thread has its caller's niceness and CPU set from the start. `job` must not throw.
    void run(std::function<void()> job, JobThread thread = JobThread::kept);
    void wait();

  private:
    void done();

    std::mutex mutex_;
    std::condition_variable allDone_;
    std::size_t pending_ = 0;
};

}  // namespace velmora::support
