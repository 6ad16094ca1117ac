// Work handed to a later turn of the event loop: the loop runs its due timers between two such turns,
// and work whose context is gone is dropped.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "../QtTestApp.hpp"
#include "../WaitFor.hpp"
#include "Velmora/Components/NextTurn.hpp"

namespace velmora::app {
namespace {

TEST(NextTurnTests, DueTimersRunBetweenTwoTurnsOfAChain) {
    testing::application();
    QObject context;
    int ticks = 0;
    QTimer ticker;
    // Like a frame timer, due again by the time each link has done its work.
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start();
    constexpr int links = 4;
    std::vector<int> ticksAtLink;
    // A loop of its own, as the app runs it: processEvents() alone runs timers at once, where exec()
    // puts them after what is posted.
    QEventLoop loop;
    std::function<void()> link = [&] {
        ticksAtLink.push_back(ticks);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        if (static_cast<int>(ticksAtLink.size()) < links) {
            inNextTurn(&context, link);
        } else {
            loop.quit();
        }
    };
    inNextTurn(&context, link);
    EXPECT_TRUE(ticksAtLink.empty()) << "nothing runs in the handing turn";
    QTimer::singleShot(5'000, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_EQ(static_cast<int>(ticksAtLink.size()), links);
    for (int i = 1; i < links; ++i) {
        SCOPED_TRACE(i);
        EXPECT_GT(ticksAtLink[i], ticksAtLink[i - 1]) << "the ticker ran between two links";
    }
    ticker.stop();
}

TEST(NextTurnTests, WorkWhoseContextIsGoneIsDropped) {
    testing::application();
    bool ran = false;
    auto context = std::make_unique<QObject>();
    inNextTurn(context.get(), [&] { ran = true; });
    context.reset();
    bool later = false;
    QObject other;
    inNextTurn(&other, [&] { later = true; });
    ASSERT_TRUE(testing::waitFor([&] { return later; }));
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace velmora::app
