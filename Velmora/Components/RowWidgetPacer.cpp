#include "Velmora/Components/RowWidgetPacer.hpp"

#include <utility>

#include <QElapsedTimer>
#include <QTimer>

namespace velmora::app {

RowWidgetPacer::RowWidgetPacer(FillNext fillNext, QObject* parent)
    : QObject(parent), fillNext_(std::move(fillNext)) {}

void RowWidgetPacer::listShown() {
    pacing_ = true;
    if (!queued_) {
        queued_ = true;
        // A timer, not a posted call: the loop takes input and paints between two turns of filling.
        QTimer::singleShot(0, this, &RowWidgetPacer::fillSome);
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
