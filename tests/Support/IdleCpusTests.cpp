/*
 * Checks runnableThreadsIn, which reads the runnable-thread count from load-average text, and
 * checks that cpusIdleFor answers false when asked for more CPUs than a cpu set can describe.
 */
#include "Support/IdleCpus.hpp"

#include <gtest/gtest.h>
#include <sched.h>

#include <optional>
#include <string_view>

namespace velmora::support {
namespace {

TEST(IdleCpusTests, TheRunnableCountIsTheNumberBeforeTheSlashOfTheFourthField) {
    const struct {
        std::string_view text;
        std::optional<std::size_t> runnable;
    } cases[] = {
        {"0.52 0.58 0.59 3/245 1234\n", 3},
        {"12.04 9.81 7.33 17/1893 402211\n", 17},
        {"0.00 0.00 0.00 1/1 1", 1},
        {"", std::nullopt},
        {"0.52 0.58 0.59", std::nullopt},
        {"0.52 0.58 0.59 ", std::nullopt},
        {"0.52 0.58 0.59 3", std::nullopt},
        {"0.52 0.58 0.59 /245 1234", std::nullopt},
        {"0.52 0.58 0.59 -3/245 1234", std::nullopt},
        {"0.52 0.58 0.59 x3/245 1234", std::nullopt},
        {"0.52 0.58 0.59 3 /245 1234", std::nullopt},
        {"0.52 0.58 0.59 99999999999999999999999/245 1", std::nullopt},
    };
    // A count needs digits right before the slash of the fourth field; a sign, a leading letter, a
    // space, a missing number or one too large to fit gives no value.
    for (const auto& [text, runnable] : cases) {
        EXPECT_EQ(runnableThreadsIn(text), runnable) << text;
    }
}

TEST(IdleCpusTests, NoMachineHasMoreIdleCpusThanCpus) {
    // CPU_SETSIZE is the most CPUs a cpu_set_t can describe, so asking for one more must fail.
    EXPECT_FALSE(cpusIdleFor(CPU_SETSIZE + 1));
}

}  // namespace
}  // namespace velmora::support
