#include "Velmora/Desktop/PaintThreads.hpp"

#include <latch>
#include <memory>

#include <QThreadPool>

#include "Support/ThreadPriority.hpp"

namespace velmora::app {

void runPaintThreadsInShortTurns() {
    auto* pool = QThreadPool::globalInstance();
    pool->setExpiryTimeout(-1);
    const int count = pool->maxThreadCount();
    // Each task holds its thread until all have started, so every thread of the pool runs one.
    auto allStarted = std::make_shared<std::latch>(count);
    for (int i = 0; i < count; ++i) {
        pool->start([allStarted] {
            support::runInShortTurns();
            allStarted->arrive_and_wait();
        });
    }
}

}  // namespace velmora::app
