#include "Support/Clock.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace velmora::support {
namespace {

using namespace std::chrono_literals;

TEST(SystemWallClock, ReadsTheCalendarTime) {
    // time() would not do as a reference: it reads a coarse clock that can lag by more than a second
    // on a loaded machine.
    const auto unixNow = [] {
        return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    };
    const double before = unixNow();
    const Date fromClock = SystemWallClock{}.now();
    const Date fromProvider = systemDateProvider()();
    const double after = unixNow();

    for (const Date date : {fromClock, fromProvider}) {
        // A microsecond of slack for the double arithmetic of two differently built readings.
        EXPECT_GE(date.unixTime(), before - 1e-6);
        EXPECT_LE(date.unixTime(), after + 1e-6);
    }
}

TEST(ManualWallClock, MovesOnlyWhenTold) {
    ManualWallClock clock(Date{1000.0});
    EXPECT_EQ(clock.now(), Date{1000.0});
    EXPECT_EQ(clock.now(), Date{1000.0});

    clock.advance(90s);
    EXPECT_EQ(clock.now(), Date{1090.0});
    clock.advance(1.5s);
    EXPECT_EQ(clock.now(), Date{1091.5});
    clock.advance(-91.5s);  // a wall clock may be set back
    EXPECT_EQ(clock.now(), Date{1000.0});
    clock.set(Date{-5.0});
    EXPECT_EQ(clock.now(), Date{-5.0});

    const DateProvider provider = [&clock] { return clock.now(); };
    EXPECT_EQ(provider(), Date{-5.0});
}

TEST(ManualWallClock, AdvancesFromManyThreadsAddUp) {
    ManualWallClock clock;
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&clock] {
            for (int i = 0; i < 1000; ++i) {
                clock.advance(1s);
                (void)clock.now();
            }
        });
    }
    threads.clear();
    EXPECT_EQ(clock.now(), Date{4000.0});
}

}  // namespace
}  // namespace velmora::support
