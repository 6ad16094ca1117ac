/*
 * Checks HelperActivityLock on three fronts. maintenanceAccess must follow the current holder and
 * the helper state. release and observers must react only to real changes. run<T> must hold the
 * lock around an operation that finishes later. PrintTo lets gtest show HelperState values through
 * description().
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "Ostrakit/HelperClient/HelperActivityLock.hpp"

namespace ostrakit {

// Readable failures: the case and its values.
inline void PrintTo(const HelperState& state, std::ostream* out) {
    *out << state.description();
}

namespace {

using Activity = HelperActivityLock::Activity;
using Access = HelperActivityLock::MaintenanceAccess;

TEST(HelperActivityLock, MaintenanceAccessFollowsTheHolderAndTheHelperState) {
    // No state at all, plus one value of each HelperState kind; only the unreachable one changes
    // an outcome below.
    const std::vector<std::optional<HelperState>> states{
        std::nullopt,
        HelperState::unreachable("Zeitüberschreitung nach 5 s"),
        HelperState::ready(),
        HelperState::outdated(1, 2),
        HelperState::awaitingApproval(),
        HelperState::notInstalled(),
    };
    for (const auto& state : states) {
        SCOPED_TRACE(state ? state->description() : "kein Zustand");
        HelperActivityLock lock;
        // With no holder, maintenance is free whatever the state.
        EXPECT_EQ(lock.maintenanceAccess(state), Access::free);
        lock.setCurrent(Activity::helperMaintenance);
        EXPECT_EQ(lock.maintenanceAccess(state), Access::blocked);
        lock.setCurrent(Activity::action);
        // Under an action, maintenance may go ahead by abandoning the action only when the helper
        // is unreachable; in every other state, including no state, it stays blocked.
        const bool unreachable = state && std::holds_alternative<HelperState::Unreachable>(state->value);
        EXPECT_EQ(lock.maintenanceAccess(state),
                  unreachable ? Access::afterAbandoningAction : Access::blocked);
    }
}

TEST(HelperActivityLock, AHolderFreesOnlyItsOwnHoldAndObserversHearOnlyChanges) {
    HelperActivityLock lock;
    int notified = 0;
    // The token is kept because removeObserver needs it.
    const auto token = lock.observe([&] { ++notified; });
    EXPECT_TRUE(lock.tryAcquire(Activity::helperMaintenance));
    EXPECT_FALSE(lock.tryAcquire(Activity::action));
    // Releasing an activity that does not hold the lock changes nothing.
    lock.release(Activity::action);
    EXPECT_EQ(lock.current(), Activity::helperMaintenance);
    // Setting the holder it already has is no change and notifies no one, so the count stays at
    // the single notice from tryAcquire.
    lock.setCurrent(Activity::helperMaintenance);
    EXPECT_EQ(notified, 1);
    lock.release(Activity::helperMaintenance);
    EXPECT_TRUE(lock.isFree());
    lock.setCurrent(std::nullopt);
    EXPECT_EQ(notified, 2);
    lock.removeObserver(token);
    // After removal the observer hears nothing, though the holder changes.
    lock.setCurrent(Activity::action);
    EXPECT_EQ(notified, 2);
}

TEST(HelperActivityLock, RunHoldsTheLockForTheOperationAndLeavesAnotherHoldInPlace) {
    HelperActivityLock lock;
    // Keeps the operation's completion so the test decides when the operation ends.
    std::function<void(int)> finish;
    // Nested optional: the outer one stays empty until the completion runs, and the inner one is
    // empty when it ran without a value.
    std::optional<std::optional<int>> result;
    lock.run<int>(
        Activity::helperMaintenance, [&](std::function<void(int)> done) { finish = std::move(done); },
        [&](std::optional<int> value) { result = value; });
    EXPECT_EQ(lock.current(), Activity::helperMaintenance);

    // Busy: the second operation is never started and gets nothing.
    bool started = false;
    std::optional<std::optional<int>> refused;
    lock.run<int>(
        Activity::action, [&](std::function<void(int)>) { started = true; },
        [&](std::optional<int> value) { refused = value; });
    EXPECT_FALSE(started);
    ASSERT_TRUE(refused);
    // The refused run's completion ran at once, with an empty value.
    EXPECT_FALSE(*refused);

    finish(42);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, 42);
    // Finishing the operation frees the hold it took.
    EXPECT_TRUE(lock.isFree());

    // Someone else took the lock while the operation ran: that hold stays.
    lock.run<int>(
        Activity::helperMaintenance, [&](std::function<void(int)> done) { finish = std::move(done); },
        [&](std::optional<int> value) { result = value; });
    // Another holder replaces the run's hold before the operation finishes; finishing must then
    // leave that holder in place.
    lock.setCurrent(Activity::action);
    finish(7);
    EXPECT_EQ(lock.current(), Activity::action);
    EXPECT_EQ(*result, 7);
}

}  // namespace
}  // namespace ostrakit
