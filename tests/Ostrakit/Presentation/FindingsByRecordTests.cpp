/*
 * Tests FindingsByRecord, which groups a list of findings by record ID. For each record, of
 * returns its findings most severe first, keeping list order within one severity. highest gives
 * the top severity, or nothing for an unknown ID. Equality compares the per-record lists, not the
 * order of the input.
 */
#include "Ostrakit/Presentation/FindingsByRecord.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostrakit {
namespace {

using Severity = RiskFinding::Severity;
using Rule = RiskFinding::Rule;

// Every finding uses the orphan rule; the message labels each finding so order can be checked.
RiskFinding findingOf(std::string recordID, Severity severity, std::string message) {
    return RiskFinding{Rule::orphan, severity, std::move(recordID), std::move(message)};
}

std::vector<std::string> messagesOf(const std::vector<RiskFinding>& findings) {
    std::vector<std::string> messages;
    for (const RiskFinding& finding : findings) {
        messages.push_back(finding.message);
    }
    return messages;
}

// The four findings for a come out as the two highs, a2 and a4, then the lows, a1 and a3, each
// pair in input order.
TEST(FindingsByRecordTests, EachRecordsFindingsMostSevereFirstInListOrder) {
    const FindingsByRecord byRecord(
        std::vector<RiskFinding>{findingOf("a", Severity::low, "a1"), findingOf("b", Severity::medium, "b1"),
                                 findingOf("a", Severity::high, "a2"), findingOf("a", Severity::low, "a3"),
                                 findingOf("a", Severity::high, "a4"), findingOf("c", Severity::low, "c1"),
                                 findingOf("b", Severity::medium, "b2")});
    struct Case {
        std::string recordID;
        std::vector<std::string> messages;
        std::optional<Severity> highest;
    };
    const std::vector<Case> cases{
        {"a", {"a2", "a4", "a1", "a3"}, Severity::high},
        {"b", {"b1", "b2"}, Severity::medium},
        {"c", {"c1"}, Severity::low},
        {"d", {}, std::nullopt},
        {"", {}, std::nullopt},
        {"A", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(messagesOf(byRecord.of(c.recordID)), c.messages) << c.recordID;
        EXPECT_EQ(byRecord.highest(c.recordID), c.highest) << c.recordID;
    }
    EXPECT_EQ(byRecord.size(), 3u);
    // recordIDs lists each record once, giving a, b and c for this input.
    EXPECT_EQ(byRecord.recordIDs(), (std::vector<std::string_view>{"a", "b", "c"}));
}

TEST(FindingsByRecordTests, EqualWhenEveryRecordHasTheSameFindings) {
    const RiskFinding a1 = findingOf("a", Severity::high, "a1");
    const RiskFinding a2 = findingOf("a", Severity::low, "a2");
    const RiskFinding b1 = findingOf("b", Severity::medium, "b1");
    const FindingsByRecord made(std::vector{a1, b1, a2});
    // Other records interleaved and another severity order give the same lists.
    EXPECT_EQ(made, FindingsByRecord(std::vector{b1, a2, a1}));
    EXPECT_EQ(made, made);
    // A missing finding, or a different message at the same severity, makes two groupings unequal.
    EXPECT_FALSE(made == FindingsByRecord(std::vector{a1, b1}));
    EXPECT_FALSE(made == FindingsByRecord(std::vector{a1, b1, findingOf("a", Severity::low, "anders")}));
    EXPECT_FALSE(made == FindingsByRecord());

    const FindingsByRecord none;
    EXPECT_TRUE(none.empty());
    EXPECT_TRUE(none.of("a").empty());
    EXPECT_EQ(none, FindingsByRecord(std::vector<RiskFinding>{}));
    // A null shared pointer builds the same empty grouping as an empty list.
    EXPECT_EQ(none, FindingsByRecord(std::shared_ptr<const std::vector<RiskFinding>>()));
}

}  // namespace
}  // namespace ostrakit
