#include "Velmora/Desktop/PaintThreads.hpp"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <QThreadPool>

#include "Support/ThreadPriority.hpp"

namespace velmora::app {

void runPaintThreadsInShortTurns() {
    auto* pool = QThreadPool::globalInstance();
    pool->setExpiryTimeout(-1);
    const int count = pool->maxThreadCount();
    // Each task holds its thread until all have started, so every thread of the pool runs one. Not for
    // longer than a moment: a pool that cannot start them all (or whose thread is busy elsewhere) must
    // not be left with threads that wait for good, since painting waits for the pool.
    struct Arrivals {
        std::mutex mutex;
        std::condition_variable allThere;
        int arrived = 0;
    };
    auto arrivals = std::make_shared<Arrivals>();
    for (int i = 0; i < count; ++i) {
        pool->start([arrivals, count] {
            support::runInShortTurns();
            std::unique_lock lock(arrivals->mutex);
            if (++arrivals->arrived == count) {
                arrivals->allThere.notify_all();
                return;
            }
            arrivals->allThere.wait_for(lock, std::chrono::seconds(1),
                                        [&] { return arrivals->arrived == count; });
        });
    }
}

}  // namespace velmora::app
