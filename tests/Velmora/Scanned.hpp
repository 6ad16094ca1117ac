#pragma once

#include <gtest/gtest.h>

#include <chrono>

#include "Support/Date.hpp"
#include "Velmora/Shell/AppModel.hpp"
#include "WaitFor.hpp"

namespace velmora::app::testing {

// Asks `model` for a scan and waits until one taken after the request has ended. Scans asked for
// earlier (at launch, by an installation) are then over: the next action's confirming scan is the only
// one it waits for.
inline ::testing::AssertionResult scanned(AppModel& model, std::chrono::milliseconds timeout) {
    const support::Date requested = support::Date::now();
    model.scanNow();
    return waitFor(
        [&] {
            const auto& state = model.monitoring();
            return !state.isScanning && state.lastCheckedAt && *state.lastCheckedAt >= requested;
        },
        timeout);
}

}  // namespace velmora::app::testing
