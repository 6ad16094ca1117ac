/*
 * Checks HelperOptions::parse. With no arguments it gives root "/" and a 300 s idle timeout. A
 * given idle timeout is read as seconds and may be fractional, so 0.25 becomes 250 ms. Each listed
 * argument list must throw HelperUsageError: a missing, relative or empty root, a zero, negative,
 * suffixed or NaN timeout, an unknown flag, or a bare value.
 */
#include "Helper/HelperProgram.hpp"

#include <gtest/gtest.h>

namespace velmora::helper {
namespace {

using namespace std::chrono_literals;

TEST(HelperProgramTests, TakesItsRootAndIdleTimeFromTheCommandLineOnly) {
    const HelperOptions defaults = HelperOptions::parse({});
    EXPECT_EQ(defaults.systemRoot, "/");
    EXPECT_EQ(defaults.idleTimeout, 300s);

    const HelperOptions given = HelperOptions::parse({"--system-root", "/tmp/mac", "--idle-timeout", "0.25"});
    EXPECT_EQ(given.systemRoot, "/tmp/mac");
    EXPECT_EQ(given.idleTimeout, 250ms);

    const std::vector<std::vector<std::string>> refused = {
        {"--system-root"},
        {"--system-root", "relativ"},
        {"--system-root", ""},
        {"--idle-timeout", "0"},
        {"--idle-timeout", "-1"},
        {"--idle-timeout", "5s"},
        {"--idle-timeout", "nan"},
        {"--verbose"},
        {"/tmp/mac"},
    };
    for (const auto& arguments : refused) {
        // Labels each failure with the list's last argument, or with an empty string for an empty
        // list.
        SCOPED_TRACE(arguments.empty() ? "" : arguments.back());
        EXPECT_THROW(HelperOptions::parse(arguments), HelperUsageError);
    }
}

}  // namespace
}  // namespace velmora::helper
