/*
 * Checks germanFileSizeText against a table. It uses decimal units of 1000 and a comma as the
 * decimal mark, gives "Null Byte" for zero or negative counts, and rounding can carry into the
 * next unit.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "Support/ByteCountText.hpp"

namespace velmora::support {
namespace {

TEST(ByteCountText, writesDecimalUnitsTheGermanWay) {
    const struct {
        std::int64_t bytes;
        const char* text;
    } cases[] = {
        {0, "Null Byte"},
        {-5, "Null Byte"},
        {1, "1 Byte"},
        {999, "999 Byte"},
        {1000, "1 KB"},
        {1499, "1 KB"},
        {1500, "2 KB"},
        {999'499, "999 KB"},
        // Rounds up into the next unit instead of writing "1000 KB".
        {999'500, "1 MB"},
        {1'000'000, "1 MB"},
        {12'345'678, "12,3 MB"},
        {999'960'000, "1 GB"},
        {1'250'000'000, "1,25 GB"},
        {1'205'000'000, "1,21 GB"},
        {3'000'000'000'000, "3 TB"},
        {std::numeric_limits<std::int64_t>::max(), "9,22 EB"},
    };
    // Per the table, KB is whole numbers and larger units keep up to three significant digits
    // without trailing zeros, for example 1'205'000'000 gives "1,21 GB". A failure prints the byte
    // count.
    for (const auto& c : cases) {
        EXPECT_EQ(germanFileSizeText(c.bytes), c.text) << c.bytes;
    }
}

}  // namespace
}  // namespace velmora::support
