#pragma once

#include <atomic>
#include <cstddef>

#include "Support/IdleCpus.hpp"
#include "Support/KeptThreads.hpp"

namespace velmora::support {

// Runs `work(index)` for every index below `count` on the calling thread and on up to `threads` - 1
// helper threads, each taking the next index as soon as it is free; returns when all are done. `work`
// must not throw. Where no thread can be had, the calling thread does it all.
//
// The helpers are kept threads (runOnKeptThread), which cost nothing to start, unless enough CPUs sit
// idle for them: then they are started for the call. A thread woken from waiting is placed where it last
// ran or beside its waker, and on a machine that tells the kernel of no shared caches it is not moved to
// an idle CPU; one that waited long shares a CPU with others for much of its job, so on an otherwise
// idle machine woken helpers took up to a tenth longer than new ones, which the kernel spreads over the
// idle CPUs. Where every CPU is busy anyway (a whole scan), there is nothing to spread over.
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
    const JobThread thread = wanted > 1 && cpusIdleFor(wanted - 1) ? JobThread::started : JobThread::kept;
    for (std::size_t started = 1; started < wanted; ++started) {
        helpers.run(run, thread);
    }
    run();
    helpers.wait();
}

}  // namespace velmora::support
