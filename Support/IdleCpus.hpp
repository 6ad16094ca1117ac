#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace velmora::support {

// Whether at least `wanted` of the calling thread's CPUs sit idle right now, as far as the kernel's
// count of runnable threads on the machine tells. False where that count cannot be read.
bool cpusIdleFor(std::size_t wanted);

// The runnable threads in a /proc/loadavg text ("0.52 0.58 0.59 3/245 1234": the 3, which counts the
// reader too); nullopt for any other text.
std::optional<std::size_t> runnableThreadsIn(std::string_view loadavg);

}  // namespace velmora::support
