#include "Velmora/Desktop/PaintThreads.hpp"

#include <QThreadPool>

#include "Support/ThreadPriority.hpp"

namespace velmora::app {

void runPaintThreadsInShortTurns() {
    auto* pool = QThreadPool::globalInstance();
    // Threads the pool made earlier, while idle, end now: one of them would otherwise take parts in the
    // usual turns. Waits for nothing.
    pool->waitForDone(0);
    pool->setExpiryTimeout(-1);
    pool->setMaxThreadCount(1);
    pool->start([] { support::runInShortTurns(); });
}

}  // namespace velmora::app
