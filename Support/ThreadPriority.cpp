#include "Support/ThreadPriority.hpp"

#include <cerrno>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace velmora::support {

namespace {

// Enough to yield to interactive work, not so much that a busy machine starves the thread.
constexpr int backgroundNiceness = 10;

}  // namespace

void runAtBackgroundPriority() {
    const auto thread = static_cast<id_t>(::syscall(SYS_gettid));
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, thread);
    if (errno != 0 || current >= backgroundNiceness) {
        return;
    }
    ::setpriority(PRIO_PROCESS, thread, backgroundNiceness);
}

}  // namespace velmora::support
