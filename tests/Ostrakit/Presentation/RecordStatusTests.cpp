/*
 * Checks the German status words and tones that RecordStatus gives each signing kind, each
 * presence value and each authorisation value.
 */
#include "Ostrakit/Presentation/RecordStatus.hpp"

#include <gtest/gtest.h>

namespace ostrakit {
namespace {

using Kind = SigningInfo::Kind;
using Tone = PresentationTone;

TEST(RecordStatus, signaturesHaveTheirWordsAndTones) {
    // The notarized flag only changes the result for Developer ID. The other kinds use either
    // value and still expect their single text and tone.
    const struct {
        Kind kind;
        bool notarized;
        const char* text;
        Tone tone;
    } cases[] = {
        {Kind::apple, false, "Apple", Tone::positive},
        {Kind::appStore, true, "App Store", Tone::positive},
        {Kind::developerID, true, "Developer ID, notarisiert", Tone::positive},
        {Kind::developerID, false, "Developer ID, nicht notarisiert", Tone::warning},
        {Kind::development, true, "Entwicklerzertifikat (lokaler Build)", Tone::warning},
        {Kind::adHoc, false, "Ad-hoc-signiert", Tone::warning},
        {Kind::unsigned_, false, "Nicht signiert", Tone::critical},
        {Kind::unknown, true, "Unbekannt", Tone::neutral},
    };
    for (const auto& c : cases) {
        // Team and developer play no part.
        const SigningInfo signing{c.kind, "TEAM123456", c.notarized, "Example Corp"};
        EXPECT_EQ(RecordStatus::text(signing), c.text);
        EXPECT_EQ(RecordStatus::tone(signing), c.tone) << c.text;
        // The same signing without team or developer must read the same; only the text is checked
        // here.
        const SigningInfo bare{c.kind, std::nullopt, c.notarized, std::nullopt};
        EXPECT_EQ(RecordStatus::text(bare), c.text);
    }
}

TEST(RecordStatus, presenceWordsAndAuthorisationTones) {
    EXPECT_EQ(RecordStatus::text(Presence::present), "Vorhanden");
    EXPECT_EQ(RecordStatus::text(Presence::missing), "Nicht mehr vorhanden");
    EXPECT_EQ(RecordStatus::text(Presence::probablyMissing), "Vermutlich entfernt");
    EXPECT_EQ(RecordStatus::text(Presence::unknown), "Nicht feststellbar");

    EXPECT_EQ(RecordStatus::tone(AuthValue::Allowed{}), Tone::positive);
    EXPECT_EQ(RecordStatus::tone(AuthValue::Limited{}), Tone::warning);
    EXPECT_EQ(RecordStatus::tone(AuthValue::Denied{}), Tone::neutral);
    // A value built from a raw code is expected to read neutral, the same as Denied.
    EXPECT_EQ(RecordStatus::tone(AuthValue::fromCode(7)), Tone::neutral);
}

}  // namespace
}  // namespace ostrakit
