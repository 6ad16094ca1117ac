#include "Ostrakit/Foundation/BlockingCallGuard.hpp"

#include <pthread.h>
#include <sched.h>

#include "Ostrakit/Foundation/ThreadStacks.hpp"

namespace ostrakit {

BlockingCallGuard::BlockingCallGuard(std::int64_t maximumHanging,
                                     std::shared_ptr<const velmora::support::ContinuousClock> clock,
                                     CallsStartThreads callsStartThreads)
    : maximumHanging_(maximumHanging),
      callsStartThreads_(callsStartThreads),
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

// Where the kernel refuses the caller's set (the CPUs allowed to the process changed meanwhile and
// none of them is left), every CPU it allows: a thread must never stay tied to one CPU.
void setCpus(pthread_t thread, const cpu_set_t& wanted) {
    if (::pthread_setaffinity_np(thread, sizeof wanted, &wanted) == 0) {
        return;
    }
    cpu_set_t every;
    CPU_ZERO(&every);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        CPU_SET(cpu, &every);
    }
    ::pthread_setaffinity_np(thread, sizeof every, &every);
}

// Never destroyed: guard threads may still run while the process exits. A few stacks more than the
// maxima of hanging calls of all shared guards stay ready for the calls that follow.
ThreadStacks& guardThreadStacks() {
    static auto* stacks = new ThreadStacks(BlockingCallGuard::threadStackBytes, 16);
    return *stacks;
}

}  // namespace

void BlockingCallGuard::Job::widen() {
    std::lock_guard lock(placement_);
    if (!finished_) {
        setCpus(thread, callerCpus);
    }
}

void BlockingCallGuard::Job::finished() {
    std::lock_guard lock(placement_);
    finished_ = true;
}

void* BlockingCallGuard::runThreadBody(void* job) {
    const std::shared_ptr<Job> owned = std::move(static_cast<Job*>(job)->self);
    if (owned->cpus == Job::CallerCpus::takenAtStart) {
        setCpus(::pthread_self(), owned->callerCpus);
    }
    owned->run();
    if (owned->cpus == Job::CallerCpus::givenLater) {
        owned->finished();
    }
    return nullptr;
}

// The thread starts on the caller's CPU: the caller blocks on the result at once, so that CPU is free
// and warm, while starting it on another, idle CPU and waking the caller again from there costs more
// than many a call takes (several times more in a virtual machine, where waking an idle CPU is slow:
// a guarded size walk of a small bundle took three times as long without this).
// The new thread inherits the caller's CPU set at its creation, so the caller narrows its own set to
// its CPU for that moment and then takes back the set it had. The thread takes the same set at once,
// or is given it later (see CallsStartThreads), so a call that runs long moves wherever the
// scheduler likes. The set belongs to the calling thread alone, so concurrent callers do not disturb
// each other. Where the set cannot be read or narrowed, the thread starts anywhere.
bool BlockingCallGuard::startThread(const std::shared_ptr<Job>& job) const {
    bool narrowed = false;
    if (::sched_getaffinity(0, sizeof job->callerCpus, &job->callerCpus) == 0) {
        const int cpu = ::sched_getcpu();
        if (cpu >= 0 && cpu < CPU_SETSIZE && CPU_ISSET(cpu, &job->callerCpus)) {
            cpu_set_t here;
            CPU_ZERO(&here);
            CPU_SET(cpu, &here);
            narrowed = ::sched_setaffinity(0, sizeof here, &here) == 0;
        }
    }
    job->self = job;
    if (narrowed) {
        job->cpus = callsStartThreads_ == CallsStartThreads::never ? Job::CallerCpus::givenLater
                                                                   : Job::CallerCpus::takenAtStart;
    }
    // Only the caller reads the handle (widen), after this.
    const int started = guardThreadStacks().start(nullptr, runThreadBody, job.get(), &job->thread);
    if (started != 0) {
        job->self.reset();
    }
    if (narrowed) {
        setCpus(::pthread_self(), job->callerCpus);
    }
    return started == 0;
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

// Only size walks run under it, which start no threads.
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
