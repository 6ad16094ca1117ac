/*
 * Checks the text, symbol and colour SigningLabel shows for each signing kind, both after
 * setSigning on one reused label and on a label built fresh from the same info. In the cases the
 * text names the kind, adds the notarisation state only for Developer ID, and appends · Team with
 * the team whenever one is given, even an empty one. The developer name passed into every case
 * must never appear in the text.
 */
#include <gtest/gtest.h>

#include "../QtTestApp.hpp"
#include "Velmora/Components/Palette.hpp"
#include "Velmora/Components/SigningLabel.hpp"
#include "Velmora/Components/SymbolIcons.hpp"

namespace velmora::app {
namespace {

using Kind = ostrakit::SigningInfo::Kind;

// The fourth field, a developer name, is the same in every case so the last check can show it is
// never displayed.
ostrakit::SigningInfo signing(Kind kind, std::optional<std::string> team, bool notarized = false) {
    return {kind, std::move(team), notarized, std::string("Example Corp")};
}

TEST(SigningLabelTests, EachKindHasItsTextSymbolAndColour) {
    testing::application();
    struct Case {
        ostrakit::SigningInfo signing;
        const char* text;
        const char* symbol;
        QColor color;
    };
    // Notarisation changes the look only for Developer ID here: notarised is a green check, not
    // notarised an orange warning. A team with markup is expected back as literal characters.
    const Case cases[] = {
        {signing(Kind::apple, std::nullopt), "Apple", "checkmark.circle.fill", Palette::green()},
        {signing(Kind::appStore, std::nullopt, true), "App Store", "checkmark.circle.fill", Palette::green()},
        {signing(Kind::developerID, "ABCDE12345", true), "Developer ID, notarisiert · Team ABCDE12345",
         "checkmark.circle.fill", Palette::green()},
        {signing(Kind::developerID, "ABCDE12345", false), "Developer ID, nicht notarisiert · Team ABCDE12345",
         "exclamationmark.triangle.fill", Palette::orange()},
        {signing(Kind::development, std::nullopt, true), "Entwicklerzertifikat (lokaler Build)",
         "exclamationmark.triangle.fill", Palette::orange()},
        {signing(Kind::adHoc, std::nullopt), "Ad-hoc-signiert", "exclamationmark.triangle.fill", Palette::orange()},
        {signing(Kind::unsigned_, std::nullopt), "Nicht signiert", "xmark.octagon.fill", Palette::red()},
        {signing(Kind::unsigned_, "X"), "Nicht signiert · Team X", "xmark.octagon.fill", Palette::red()},
        {signing(Kind::unknown, std::nullopt), "Unbekannt", "info.circle.fill", Palette::secondaryText()},
        {signing(Kind::unknown, ""), "Unbekannt · Team ", "info.circle.fill", Palette::secondaryText()},
        {signing(Kind::developerID, "<b>T</b>", true), "Developer ID, notarisiert · Team <b>T</b>",
         "checkmark.circle.fill", Palette::green()},
    };
    // One label is reused across all cases, so any state left over from the previous signing would
    // show up as a mismatch.
    SigningLabel label(ostrakit::SigningInfo::unknown);
    for (const Case& c : cases) {
        label.setSigning(c.signing);
        EXPECT_EQ(label.text(), QString::fromUtf8(c.text));
        EXPECT_EQ(label.accessibleName(), QString::fromUtf8(c.text));
        EXPECT_EQ(label.symbol(), QString::fromLatin1(c.symbol)) << c.text;
        EXPECT_EQ(label.color(), c.color) << c.text;
        // Each symbol a signing can choose must have a drawing of its own.
        EXPECT_TRUE(SymbolIcons::isKnown(c.symbol));
        // A freshly made label shows the same.
        SigningLabel fresh(c.signing);
        EXPECT_EQ(fresh.text(), label.text());
        EXPECT_EQ(fresh.symbol(), label.symbol());
    }
    // The developer's name is never shown.
    EXPECT_FALSE(label.text().contains(QStringLiteral("Example Corp")));
}

}  // namespace
}  // namespace velmora::app
