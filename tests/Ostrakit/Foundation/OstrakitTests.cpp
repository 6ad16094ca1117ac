#include "Ostrakit/Foundation/Ostrakit.hpp"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace ostrakit {
namespace {

TEST(Ostrakit, subsystemIsTheAppIdentifierAndTheSameStringOnEveryRead) {
    EXPECT_EQ(Ostrakit::subsystem(), "de.quenlid.Velmora");
    EXPECT_EQ(&Ostrakit::subsystem(), &Ostrakit::subsystem());

    // First use may come from several threads at once; all see one string.
    std::vector<const std::string*> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&seen, i] { seen[i] = &Ostrakit::subsystem(); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(std::set<const std::string*>(seen.begin(), seen.end()).size(), 1u);
    EXPECT_EQ(*seen.front(), "de.quenlid.Velmora");
}

}  // namespace
}  // namespace ostrakit
