#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

namespace velmora::support {

// Runs `work(index)` for every index below `count` on the calling thread and on up to `threads` - 1
// threads of its own, each taking the next index as soon as it is free; returns when all are done.
// `work` must not throw. Where no thread can be started, the threads there are (at least the calling
// one) do it all.
template <class Work>
void forEachAtOnce(std::size_t count, std::size_t threads, const Work& work) {
    std::atomic<std::size_t> next{0};
    const auto run = [&] {
        for (std::size_t index = next.fetch_add(1); index < count; index = next.fetch_add(1)) {
            work(index);
        }
    };
    std::vector<std::thread> helpers;
    const std::size_t wanted = threads < count ? threads : count;
    while (helpers.size() + 1 < wanted) {
        try {
            helpers.emplace_back(run);
        } catch (const std::exception&) {
            break;
        }
    }
    run();
    for (std::thread& helper : helpers) {
        helper.join();
    }
}

}  // namespace velmora::support
