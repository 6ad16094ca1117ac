/*
 * Checks that runOnNewThread gives each callable a thread of its own, apart from the caller and
 * from the other call. It does this by making two works depend on each other, so both can finish
 * only if they run at the same time.
 */
#include "Support/NewThread.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace velmora::support {
namespace {

using namespace std::chrono_literals;

TEST(NewThreadTests, EachWorkRunsOnAThreadOfItsOwnAndTheyRunSideBySide) {
    // The first waits for the second: handed to one thread in turn, they would never end.
    auto secondRan = std::make_shared<std::promise<void>>();
    // Each promise is held through a shared_ptr, so the copy in each lambda keeps it alive for as
    // long as the work runs, whatever happens to the test's own locals.
    auto firstEnded = std::make_shared<std::promise<std::thread::id>>();
    auto secondThread = std::make_shared<std::promise<std::thread::id>>();
    runOnNewThread([secondRan, firstEnded] {
        // The wait is bounded. If the second work never runs, the first still ends after 10 s, and
        // the test fails at the 5 s assertion below instead of hanging.
        secondRan->get_future().wait_for(10s);
        firstEnded->set_value(std::this_thread::get_id());
    });
    runOnNewThread([secondRan, secondThread] {
        secondThread->set_value(std::this_thread::get_id());
        secondRan->set_value();
    });
    auto first = firstEnded->get_future();
    auto second = secondThread->get_future();
    // This is ASSERT, not EXPECT, because first.get() below would block if the first work had not
    // finished.
    ASSERT_EQ(first.wait_for(5s), std::future_status::ready)
        << "the first work waited for the second in vain";
    const std::thread::id firstId = first.get();
    const std::thread::id secondId = second.get();
    // All three ids must differ: the two works from each other, and each from the test's own
    // thread.
    EXPECT_NE(firstId, secondId);
    EXPECT_NE(firstId, std::this_thread::get_id());
    EXPECT_NE(secondId, std::this_thread::get_id());
}

}  // namespace
}  // namespace velmora::support
