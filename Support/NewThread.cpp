#include "Support/NewThread.hpp"

#include <thread>
#include <utility>

#include "Support/SerialExecutor.hpp"

namespace velmora::support {

void runOnNewThread(std::function<void()> work) {
    // Never destroyed: a detached thread may still hand work in while the program ends.
    static auto* starter = new SerialExecutor;
    starter->post([work = std::move(work)]() mutable { std::thread(std::move(work)).detach(); });
}

}  // namespace velmora::support
