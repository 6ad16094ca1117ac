#pragma once

#include <QDeadlineTimer>
#include <QTest>

namespace velmora::app::testing {

// Runs the event loop until the condition holds or the time is up; whether it held. QTRY_VERIFY does not
// fail a GoogleTest test (its failure only returns from the function), so waits in these tests go
// through this and an ASSERT.
template <class Condition>
bool eventually(Condition condition, int timeoutMs = 5'000) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QTest::qWait(10);
    }
    return true;
}

}  // namespace velmora::app::testing
