/*
 * Runs work in a later event-loop turn through a self-deleting, single-shot, zero-interval timer
 * parented to `context`.
 */
#include "Velmora/Components/NextTurn.hpp"

#include <utility>

#include <QTimer>

namespace velmora::app {

void inNextTurn(QObject* context, std::function<void()> work) {
    auto* timer = new QTimer(context);
    timer->setSingleShot(true);
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, context, [timer, work = std::move(work)] {
        // `deleteLater` defers the timer's deletion until after this slot returns, so the lambda
        // and its captured work stay valid while `work()` runs.
        timer->deleteLater();
        work();
    });
    timer->start();
}

}  // namespace velmora::app
