#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

namespace velmora::support::testing {

// The turn the scheduler gives the calling thread, in nanoseconds (0 where it tells none).
inline std::uint64_t requestedTurn() {
    struct {
        std::uint32_t size, policy;
        std::uint64_t flags;
        std::int32_t nice;
        std::uint32_t priority;
        std::uint64_t runtime, deadline, period;
    } attributes{};
    if (::syscall(SYS_sched_getattr, 0, &attributes, sizeof(attributes), 0) != 0) {
        return 0;
    }
    return attributes.runtime;
}

}  // namespace velmora::support::testing
