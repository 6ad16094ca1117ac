#include "Support/ThreadPriority.hpp"

#include <cerrno>
#include <cstdint>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace velmora::support {

namespace {

// Enough to yield to interactive work, not so much that a busy machine starves the thread.
constexpr int backgroundNiceness = 10;
// The most a thread can give way without leaving the normal policy.
constexpr int idleNiceness = 19;

// The turn a short-turn thread asks for; the default is a few milliseconds.
constexpr std::uint64_t shortTurnNanoseconds = 1'000'000;

// What is started from a short-turn thread takes the usual turns again.
constexpr std::uint64_t resetOnFork = 0x01;

// The kernel's sched_attr (no C library wraps the call).
struct SchedulingAttributes {
    std::uint32_t size = sizeof(SchedulingAttributes);
    std::uint32_t policy = 0;
    std::uint64_t flags = 0;
    std::int32_t nice = 0;
    std::uint32_t priority = 0;
    std::uint64_t runtime = 0;
    std::uint64_t deadline = 0;
    std::uint64_t period = 0;
};

// Lowers the calling thread to `niceness`; a thread already that low or lower stays as it is.
void giveWayTo(int niceness) {
    const auto thread = static_cast<id_t>(::syscall(SYS_gettid));
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, thread);
    if (errno != 0 || current >= niceness) {
        return;
    }
    ::setpriority(PRIO_PROCESS, thread, niceness);
}

}  // namespace

void runAtBackgroundPriority() {
    giveWayTo(backgroundNiceness);
}

void runAtIdlePriority() {
    giveWayTo(idleNiceness);
}

void runInShortTurns() {
#ifdef SYS_sched_setattr
    SchedulingAttributes attributes;
    if (::syscall(SYS_sched_getattr, 0, &attributes, sizeof(attributes), 0) != 0 || attributes.policy != 0) {
        return;  // only the normal policy takes a requested turn
    }
    attributes.size = sizeof(attributes);
    attributes.flags = resetOnFork;
    attributes.runtime = shortTurnNanoseconds;
    ::syscall(SYS_sched_setattr, 0, &attributes, 0);
#endif
}

}  // namespace velmora::support
