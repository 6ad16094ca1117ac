#include "Velmora/Desktop/PaintThreads.hpp"

#include <QThreadPool>

#include "Support/ThreadPriority.hpp"

namespace velmora::app {

void runPaintThreadsInShortTurns() {
    auto* pool = QThreadPool::globalInstance();
    pool->setExpiryTimeout(-1);
    pool->setMaxThreadCount(1);
    pool->start([] { support::runInShortTurns(); });
}

}  // namespace velmora::app
