/*
 * Checks how LaunchOptions::parse picks the system root from the arguments and an environment
 * value, and when it reports an error.
 */
#include <gtest/gtest.h>

#include "Velmora/Shell/LaunchOptions.hpp"

namespace velmora::app {
namespace {

struct LaunchCase {
    std::vector<std::string> arguments;
    const char* environment;
    std::string expectedRoot;
    bool expectError;
};

TEST(LaunchOptionsTests, SystemRootComesFromFlagThenEnvironmentThenSlash) {
    // An empty environment value counts as none. Arguments it does not know, such as a platform
    // flag and its value, are passed over. A flag with no value leaves the root at / with an
    // error, while an empty = value yields an empty root and an error.
    const std::vector<LaunchCase> cases = {
        {{"velmora"}, nullptr, "/", false},
        {{"velmora"}, "", "/", false},
        {{"velmora"}, "/srv/mac", "/srv/mac", false},
        {{"velmora", "--system-root", "/tmp/demo"}, "/srv/mac", "/tmp/demo", false},
        {{"velmora", "--system-root=/tmp/demo"}, nullptr, "/tmp/demo", false},
        {{"velmora", "-platform", "offscreen", "--system-root", "r"}, nullptr, "r", false},
        {{"velmora", "--system-root"}, nullptr, "/", true},
        {{"velmora", "--system-root="}, nullptr, "", true},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto options = LaunchOptions::parse(c.arguments, c.environment, error);
        SCOPED_TRACE(c.arguments.back());
        EXPECT_EQ(options.systemRoot, c.expectedRoot);
        EXPECT_EQ(!error.empty(), c.expectError) << error;
    }
}

}  // namespace
}  // namespace velmora::app
