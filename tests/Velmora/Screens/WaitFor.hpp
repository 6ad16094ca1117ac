#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>

#include <functional>

namespace velmora::app::testing {

// Runs the event loop until `condition` holds; false after `milliseconds` without. Qt's QTRY_ macros
// are no use under GoogleTest: a failed QVERIFY only leaves the test body early, and the test passes.
inline bool waitFor(const std::function<bool()>& condition, int milliseconds = 5000) {
    QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QTest::qWait(5);
    }
    return true;
}

}  // namespace velmora::app::testing
