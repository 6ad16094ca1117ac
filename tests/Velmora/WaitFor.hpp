#pragma once

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QTest>

#include <chrono>
#include <utility>

namespace velmora::app::testing {

// Runs the event loop until `condition` holds; a failure after `timeout` without. Use it as
// `ASSERT_TRUE(waitFor([&] { ... }, timeout)) << "what was awaited"`. Qt's QTRY_/QVERIFY/QCOMPARE
// macros are no use under GoogleTest: a failed check only returns from the test body, and the test passes.
template <class Condition>
::testing::AssertionResult waitFor(Condition&& condition, std::chrono::milliseconds timeout) {
    const QDeadlineTimer deadline(timeout);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return ::testing::AssertionFailure()
                   << "nach " << timeout.count() << " ms noch nicht eingetreten";
        }
        QTest::qWait(5);
    }
    return ::testing::AssertionSuccess();
}

template <class Condition>
::testing::AssertionResult waitFor(Condition&& condition, int timeoutMs = 5'000) {
    return waitFor(std::forward<Condition>(condition), std::chrono::milliseconds(timeoutMs));
}

}  // namespace velmora::app::testing
