#include "Velmora/Components/RowWidgetPacer.hpp"

#include <utility>

#include <QElapsedTimer>

#include "Velmora/Components/NextTurn.hpp"

namespace velmora::app {

RowWidgetPacer::RowWidgetPacer(FillNext fillNext, QObject* parent)
    : QObject(parent), fillNext_(std::move(fillNext)) {}

void RowWidgetPacer::listShown() {
    pacing_ = true;
    if (!queued_) {
        queued_ = true;
        // The loop takes input and paints between two turns of filling.
        inNextTurn(this, [this] { fillSome(); });
    }
}

void RowWidgetPacer::fillSome() {
    queued_ = false;
    QElapsedTimer spent;
    spent.start();
    // At least one row a turn, however slow, so the filling always ends.
    do {
        if (!fillNext_()) {
            pacing_ = false;
            return;
        }
    } while (spent.nsecsElapsed() < std::chrono::nanoseconds(turnShare).count());
    listShown();
}

}  // namespace velmora::app
