// The pacing of a shown list's row widgets over turns of the event loop, with rows that cost a set time.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <thread>
#include <vector>

#include "../QtTestApp.hpp"
#include "Velmora/Components/RowWidgetPacer.hpp"

namespace velmora::app {
namespace {

using namespace std::chrono_literals;

TEST(RowWidgetPacerTests, RowsComeInLaterTurnsEachTurnWithinItsShareAndAtLeastOne) {
    testing::application();
    struct Case {
        const char* name;
        std::chrono::microseconds rowCost;
        int rows;
        // The most rows one turn may fill: its share spent, it stops.
        int mostPerTurn;
    };
    for (const Case& c :
         {Case{"free rows, all in one turn", 0us, 30, 30}, Case{"a share holds a few", 1500us, 12, 3},
          Case{"slower than a share, one a turn", 6000us, 4, 1}}) {
        SCOPED_TRACE(c.name);
        int filled = 0;
        RowWidgetPacer pacer([&] {
            if (filled == c.rows) {
                return false;
            }
            std::this_thread::sleep_for(c.rowCost);
            ++filled;
            return true;
        });
        pacer.listShown();
        // Shown twice before a turn: still one fill a turn.
        pacer.listShown();
        EXPECT_TRUE(pacer.isPacing());
        EXPECT_EQ(filled, 0) << "the showing turn fills nothing";

        std::vector<int> perTurn;
        for (int turn = 0; pacer.isPacing() && turn < 100; ++turn) {
            const int before = filled;
            QCoreApplication::processEvents();
            perTurn.push_back(filled - before);
        }
        EXPECT_FALSE(pacer.isPacing());
        EXPECT_EQ(filled, c.rows);
        for (std::size_t turn = 0; turn < perTurn.size(); ++turn) {
            SCOPED_TRACE(turn);
            // The last turn may only find that nothing is left.
            if (turn + 1 < perTurn.size()) {
                EXPECT_GE(perTurn[turn], 1);
            }
            EXPECT_LE(perTurn[turn], c.mostPerTurn);
        }
    }
}

TEST(RowWidgetPacerTests, NothingLeftEndsThePacingAndAShowingStartsItAgain) {
    testing::application();
    int calls = 0;
    RowWidgetPacer pacer([&] {
        ++calls;
        return false;
    });
    EXPECT_FALSE(pacer.isPacing());
    pacer.listShown();
    QCoreApplication::processEvents();
    EXPECT_FALSE(pacer.isPacing());
    EXPECT_EQ(calls, 1);
    pacer.listShown();
    EXPECT_TRUE(pacer.isPacing());
    QCoreApplication::processEvents();
    EXPECT_FALSE(pacer.isPacing());
    EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace velmora::app
