/*
 * Judges whether extra threads would find idle CPUs by comparing the kernel's machine-wide count
 * of runnable threads, plus the number wanted, with the CPUs in the calling thread's affinity
 * mask. The count is read from /proc/loadavg and parsed by runnableThreadsIn, which takes any
 * text. Every failure to read or parse answers false.
 */
#include "Support/IdleCpus.hpp"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <array>
#include <charconv>

#include "Support/FileDescriptor.hpp"

namespace velmora::support {

namespace {

std::optional<std::size_t> runnableThreadsNow() {
    const FileDescriptor file(::open("/proc/loadavg", O_RDONLY | O_CLOEXEC));
    if (!file.valid()) {
        return std::nullopt;
    }
    std::array<char, 128> text{};
    // One read of up to 128 bytes takes in the whole short line. The text is not NUL-terminated,
    // so it is passed on with its byte count.
    const ssize_t bytes = ::read(file.get(), text.data(), text.size());
    if (bytes <= 0) {
        return std::nullopt;
    }
    return runnableThreadsIn(std::string_view(text.data(), static_cast<std::size_t>(bytes)));
}

}  // namespace

bool cpusIdleFor(std::size_t wanted) {
    cpu_set_t own;
    if (::sched_getaffinity(0, sizeof own, &own) != 0) {
        return false;
    }
    const auto cpus = static_cast<std::size_t>(CPU_COUNT(&own));
    const std::optional<std::size_t> runnable = runnableThreadsNow();
    // The runnable count includes the calling thread. For example, with 8 CPUs and 3 runnable
    // threads, wanting 5 gives true (3 + 5 ≤ 8) and wanting 6 gives false.
    return runnable && *runnable + wanted <= cpus;
}

// For "0.52 0.58 0.59 3/245 1234" the loop stops at "3/245 1234" and from_chars reads 3, ending at
// the slash. Text with fewer than three spaces, no digits there, nothing after the number, or
// anything but a slash after it gives nullopt.
std::optional<std::size_t> runnableThreadsIn(std::string_view loadavg) {
    // Three averages, then "runnable/existing", each followed by a space.
    std::size_t field = 0;
    for (int skipped = 0; skipped < 3; ++skipped) {
        field = loadavg.find(' ', field);
        if (field == std::string_view::npos) {
            return std::nullopt;
        }
        ++field;
    }
    const std::string_view rest = loadavg.substr(field);
    std::size_t runnable = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), runnable);
    if (error != std::errc() || end == rest.data() || end == rest.data() + rest.size() || *end != '/') {
        return std::nullopt;
    }
    return runnable;
}

}  // namespace velmora::support
