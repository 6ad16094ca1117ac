/*
 * Checks how source IDs are turned into German display names and how a snapshot's source errors
 * and limitations become notice lines. Known IDs get their German label, while any other ID comes
 * back as its raw value.
 */
#include <gtest/gtest.h>

#include "Velmora/Shell/SourceNotices.hpp"

namespace velmora::app {
namespace {

using ostrakit::SourceID;

TEST(SourceNoticesTests, EachSourceHasItsGermanNameAndUnknownOnesTheirRawValue) {
    // "Apps" with a capital is not the known ID "apps", yet it yields the same text, because
    // unknown IDs pass through unchanged.
    const std::vector<std::pair<std::string, std::string>> names = {
        {"tcc.user", "Berechtigungen (Benutzer)"},
        {"tcc.system", "Berechtigungen (System)"},
        {"launchd", "launchd"},
        {"btm", "Hintergrundobjekte"},
        {"security.posture", "Sicherheit"},
        {"apps", "Apps"},
        {"Apps", "Apps"},
        {"spotlight", "spotlight"},
        {"", ""},
    };
    for (const auto& [raw, name] : names) {
        EXPECT_EQ(displayName(SourceID{raw}), name) << raw;
    }
}

TEST(SourceNoticesTests, ErrorsComeBeforeLimitationsAndDuplicatesStay) {
    ostrakit::Snapshot snapshot;
    EXPECT_TRUE(sourceNotices(snapshot).empty());
    // Expected: errors first, then limitations, each as "display name: message". The repeated btm
    // error appears twice, and the unknown "x.y" keeps its raw name.
    snapshot.sourceLimitations = {{SourceID::apps(), "n"}};
    snapshot.sourceErrors = {{SourceID::btm(), "m"}, {SourceID{"x.y"}, "kaputt"}, {SourceID::btm(), "m"}};
    EXPECT_EQ(sourceNotices(snapshot), (std::vector<std::string>{"Hintergrundobjekte: m", "x.y: kaputt",
                                                                 "Hintergrundobjekte: m", "Apps: n"}));
}

}  // namespace
}  // namespace velmora::app
