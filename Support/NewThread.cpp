#include "Support/NewThread.hpp"

#include <thread>
#include <utility>

#include "Support/SerialExecutor.hpp"
#include "Support/ThreadPriority.hpp"

namespace velmora::support {

void runOnNewThread(std::function<void()> work) {
    // Never destroyed: a detached thread may still hand work in while the program ends.
    static auto* starter = [] {
        auto* made = new SerialExecutor;
        // Asked by the GUI thread, so it is not held up behind a scan either; what it starts takes the
        // usual turns.
        made->post(&runInShortTurns);
        return made;
    }();
    starter->post([work = std::move(work)]() mutable { std::thread(std::move(work)).detach(); });
}

}  // namespace velmora::support
