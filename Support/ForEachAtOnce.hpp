#pragma once

#include <atomic>
#include <cstddef>

#include "Support/KeptThreads.hpp"

namespace velmora::support {

// Runs `work(index)` for every index below `count` on the calling thread and on up to `threads` - 1
// kept threads (runOnKeptThread), each taking the next index as soon as it is free; returns when all
// are done. `work` must not throw. Where no thread can be had, the calling thread does it all.
template <class Work>
void forEachAtOnce(std::size_t count, std::size_t threads, const Work& work) {
    std::atomic<std::size_t> next{0};
    const auto run = [&] {
        for (std::size_t index = next.fetch_add(1); index < count; index = next.fetch_add(1)) {
            work(index);
        }
    };
    KeptThreadJobs helpers;
    const std::size_t wanted = threads < count ? threads : count;
    for (std::size_t started = 1; started < wanted; ++started) {
        helpers.run(run);
    }
    run();
    helpers.wait();
}

}  // namespace velmora::support
