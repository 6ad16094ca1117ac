/*
 * Checks a one-shot resume guard over int outcomes. Whichever value or error arrives first reaches
 * the continuation exactly once, whether it came before or after the continuation was installed,
 * and later outcomes are dropped. Four threads resuming at once still produce a single call, and
 * installing a second continuation ends the program. Seen turns each delivery into a string so a
 * case can compare exactly what the continuation received.
 */
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Ostrakit/HelperClient/ResumeOnce.hpp"

namespace ostrakit {
namespace {

using Guard = ResumeOnce<int>;

// What the continuation saw: each call appends its outcome.
struct Seen {
    std::vector<std::string> outcomes;
    // Index 0 of the outcome variant holds the value and index 1 an exception_ptr. The error
    // branch rethrows it to read the message, so an error is recorded only if it derives from
    // std::exception.
    Guard::Continuation continuation() {
        return [this](Guard::Outcome outcome) {
            if (outcome.index() == 0) {
                outcomes.push_back("Wert " + std::to_string(std::get<0>(outcome)));
                return;
            }
            try {
                std::rethrow_exception(std::get<1>(outcome));
            } catch (const std::exception& error) {
                outcomes.push_back(std::string("Fehler ") + error.what());
            }
        };
    }
};

TEST(ResumeOnce, DeliversTheFirstOutcomeExactlyOnceWhenEverItCame) {
    struct Case {
        const char* name;
        std::vector<std::optional<int>> before;  // nullopt: an error
        std::vector<std::optional<int>> after;
        // What install is expected to return: true when no outcome had arrived and it must wait,
        // false when one was already pending and was handed over at once.
        bool waits;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases{
        {"nichts vorher", {}, {7, 8}, true, {"Wert 7"}},
        {"ein Wert vorher", {3}, {9}, false, {"Wert 3"}},
        {"zwei vorher", {3, 4}, {}, false, {"Wert 3"}},
        {"Fehler vorher", {std::nullopt, 4}, {}, false, {"Fehler kaputt"}},
        {"Fehler nachher", {}, {std::nullopt, 5}, true, {"Fehler kaputt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Guard guard;
        Seen seen;
        // A nullopt entry stands for a runtime_error with the message "kaputt", which Seen records
        // as "Fehler kaputt".
        auto offer = [&](const std::optional<int>& outcome) {
            if (outcome) {
                guard.resumeReturning(*outcome);
            } else {
                guard.resumeThrowing(std::make_exception_ptr(std::runtime_error("kaputt")));
            }
        };
        for (const auto& outcome : c.before) {
            offer(outcome);
        }
        EXPECT_EQ(guard.install(seen.continuation()), c.waits);
        for (const auto& outcome : c.after) {
            offer(outcome);
        }
        EXPECT_EQ(seen.outcomes, c.expected);
    }
}

TEST(ResumeOnce, RacingPartiesResumeOnce) {
    // The race is repeated so that many interleavings of the four resumers and install are
    // exercised, not just one.
    for (int round = 0; round < 200; ++round) {
        Guard guard;
        std::atomic<int> resumed{0};
        std::vector<std::thread> parties;
        for (int party = 0; party < 4; ++party) {
            parties.emplace_back([&guard, party] { guard.resumeReturning(party); });
        }
        // install may run before, between or after the resumers, so the count of exactly one must
        // hold for every order.
        guard.install([&](Guard::Outcome) { ++resumed; });
        for (auto& party : parties) {
            party.join();
        }
        EXPECT_EQ(resumed.load(), 1);
    }
}

TEST(ResumeOnceDeathTest, InstallingTwiceStopsTheProgram) {
    // The second install on the same guard must abort with output containing "schon eingesetzt".
    EXPECT_DEATH(
        {
            Guard guard;
            guard.install([](Guard::Outcome) {});
            guard.install([](Guard::Outcome) {});
        },
        "schon eingesetzt");
}

}  // namespace
}  // namespace ostrakit
