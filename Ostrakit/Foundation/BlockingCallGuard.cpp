#include "Ostrakit/Foundation/BlockingCallGuard.hpp"

#include <pthread.h>
#include <sched.h>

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

void* BlockingCallGuard::runThreadBody(void* body) {
    std::unique_ptr<ThreadBody> owned(static_cast<ThreadBody*>(body));
    if (owned->callerCpus) {
        ::sched_setaffinity(0, sizeof(cpu_set_t), static_cast<const cpu_set_t*>(owned->callerCpus.get()));
    }
    owned->run();
    return nullptr;
}

// The thread starts on the caller's CPU: the caller blocks on the result at once, so that CPU is free
// and warm, while starting it on another, idle CPU and waking the caller again from there costs more
// than many a call takes (several times more in a virtual machine, where waking an idle CPU is slow).
// The new thread inherits the caller's CPU set at its creation, so the caller narrows its own set to
// its CPU for that moment; the thread's first act restores the full set, so a call that runs long
// moves wherever the scheduler likes. Where the set cannot be narrowed, the thread starts anywhere.
bool BlockingCallGuard::startThread(std::unique_ptr<ThreadBody> body) {
    auto callerCpus = std::make_shared<cpu_set_t>();
    bool narrowed = false;
    if (::sched_getaffinity(0, sizeof(cpu_set_t), callerCpus.get()) == 0) {
        const int cpu = ::sched_getcpu();
        if (cpu >= 0 && cpu < CPU_SETSIZE && CPU_ISSET(cpu, callerCpus.get())) {
            cpu_set_t here;
            CPU_ZERO(&here);
            CPU_SET(cpu, &here);
            narrowed = ::sched_setaffinity(0, sizeof here, &here) == 0;
        }
    }
    if (narrowed) {
        body->callerCpus = callerCpus;
    }
    pthread_attr_t attributes;
    int started = ::pthread_attr_init(&attributes);
    if (started == 0) {
        ::pthread_attr_setstacksize(&attributes, threadStackBytes);
        ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
        pthread_t thread;
        started = ::pthread_create(&thread, &attributes, runThreadBody, body.get());
        ::pthread_attr_destroy(&attributes);
    }
    if (narrowed) {
        ::sched_setaffinity(0, sizeof(cpu_set_t), callerCpus.get());
    }
    if (started != 0) {
        return false;
    }
    body.release();
    return true;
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
