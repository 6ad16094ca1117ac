/*
 * Checks isolatedText and isolatedMessage, which prepare outside text for a left-to-right display
 * line. drawnOrder runs ICU's bidirectional algorithm over a line and returns its characters in
 * display order with the controls removed, so each case pins both the text produced and what a
 * reader sees. Going by the cases, isolatedText drops overrides, embeddings, pops and isolates,
 * turns line breaks into spaces, replaces ill-formed bytes with U+FFFD and wraps text holding
 * right-to-left letters in FSI and PDI. isolatedMessage keeps isolates closed within one line and
 * must leave its own output unchanged.
 */
#include "Support/IsolatedText.hpp"

#include <gtest/gtest.h>

#include <unicode/ubidi.h>
#include <unicode/unistr.h>

#include <memory>
#include <string>
#include <vector>

namespace velmora::support {
namespace {

// The first-strong isolate and its closing pop-directional-isolate, in UTF-8.
const std::string fsi = "\u2068";
const std::string pdi = "\u2069";

// A left-to-right line of text in the order a display draws it, left to right, by the Unicode
// bidirectional algorithm; the controls themselves are not drawn.
std::string drawnOrder(const std::string& line) {
    const icu::UnicodeString logical = icu::UnicodeString::fromUTF8(line);
    UErrorCode status = U_ZERO_ERROR;
    // The deleter closes the ICU object on every return path.
    std::unique_ptr<UBiDi, decltype(&ubidi_close)> bidi(ubidi_open(), &ubidi_close);
    // UBIDI_LTR fixes the paragraph as left-to-right, like the display line the tests model.
    ubidi_setPara(bidi.get(), logical.getBuffer(), logical.length(), UBIDI_LTR, nullptr, &status);
    // Removing controls only shortens the text, so the logical length plus one is room enough.
    std::vector<UChar> visual(static_cast<std::size_t>(logical.length()) + 1);
    const int32_t length =
        ubidi_writeReordered(bidi.get(), visual.data(), static_cast<int32_t>(visual.size()),
                             UBIDI_DO_MIRRORING | UBIDI_REMOVE_BIDI_CONTROLS, &status);
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    std::string out;
    // Only the first length units hold output, so the string is built from those alone.
    icu::UnicodeString(visual.data(), length).toUTF8String(out);
    return out;
}

TEST(IsolatedTextTests, ARecordTextKeepsTheWordsAroundItInOrderAndReadsInItsTrueOrder) {
    struct Case {
        const char* name;
        std::string text;
        // What the text becomes.
        std::string isolated;
        // How "Programm von <text> fehlt 2" is drawn.
        std::string drawn;
    };
    // In the Hebrew cases the isolate keeps the name's right-to-left run from pulling the
    // neighbouring words or the trailing 2 into it: "שלום 3" draws as "3 םולש" while "fehlt 2"
    // stays in place.
    const std::vector<Case> cases{
        {"plain", "com.example.agent", "com.example.agent", "Programm von com.example.agent fehlt 2"},
        {"right-to-left override", "Rechnung\u202Efdp.exe", "Rechnungfdp.exe",
         "Programm von Rechnungfdp.exe fehlt 2"},
        {"left-to-right override", "a\u202Dbc", "abc", "Programm von abc fehlt 2"},
        {"isolates of its own, one left open", "\u2067x\u2069y\u2066z\u2068w", "xyzw",
         "Programm von xyzw fehlt 2"},
        {"a closing isolate that would end ours", "x\u2069\u202Eab", "xab", "Programm von xab fehlt 2"},
        {"unpaired embedding", "\u202Aetc", "etc", "Programm von etc fehlt 2"},
        {"pop without a push", "ab\u202Ccd", "abcd", "Programm von abcd fehlt 2"},
        {"hebrew name", "שלום", fsi + "שלום" + pdi, "Programm von םולש fehlt 2"},
        {"hebrew name ending in a number", "שלום 3", fsi + "שלום 3" + pdi, "Programm von 3 םולש fehlt 2"},
        {"arabic letters behind an override", "\u202Eمرحبا", fsi + "مرحبا" + pdi,
         "Programm von ابحرم fehlt 2"},
        {"line breaks", "Zeile eins\nZeile zwei\r\n\r\ndrei \u2028 vier\u2029",
         "Zeile eins Zeile zwei drei vier ", "Programm von Zeile eins Zeile zwei drei vier  fehlt 2"},
        {"spaces and tabs stay", "a  b\tc", "a  b\tc", "Programm von a  b\tc fehlt 2"},
        {"direction marks stay", "a\u200Eb", "a\u200Eb", "Programm von ab fehlt 2"},
        {"ill-formed", "a\xFF", "a\uFFFD", "Programm von a\uFFFD fehlt 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string isolated = isolatedText(c.text);
        EXPECT_EQ(isolated, c.isolated);
        EXPECT_EQ(drawnOrder("Programm von " + isolated + " fehlt 2"), c.drawn);
    }
}

TEST(IsolatedTextTests, AMessageShowsTheOutsideTextsInItInTheirTrueOrderOnOneLine) {
    const std::string refusal = "Ungültiges launchd-Label: ";
    struct Case {
        const char* name;
        std::string message;
        // What the message becomes, and how it is drawn on a left-to-right line.
        std::string shown;
        std::string drawn;
    };
    // The isolated record text case shows that a pair made by isolatedText survives
    // isolatedMessage; an isolate cut by a line break is dropped, and of nested isolates only the
    // closed inner pair stays.
    const std::vector<Case> cases{
        {"plain", refusal + "bad label", refusal + "bad label", refusal + "bad label"},
        {"right-to-left override", refusal + "Rechnung\u202Efdp.exe", refusal + "Rechnungfdp.exe",
         refusal + "Rechnungfdp.exe"},
        {"isolate left open", refusal + "Anlage\u2067 2024 Bericht", refusal + "Anlage 2024 Bericht",
         refusal + "Anlage 2024 Bericht"},
        {"left-to-right override before hebrew", refusal + "\u202Dשלום", refusal + "שלום", refusal + "םולש"},
        {"line break", refusal + "Zeile 1\nZeile 2", refusal + "Zeile 1 Zeile 2",
         refusal + "Zeile 1 Zeile 2"},
        {"a closing isolate that closes nothing", "x\u2069 y", "x y", "x y"},
        // An outcome built from an isolated record text keeps that isolate, so the name still turns
        // nothing around it.
        {"isolated record text", "„" + isolatedText("שלום 3") + "“ wurde deaktiviert.",
         "„" + fsi + "שלום 3" + pdi + "“ wurde deaktiviert.", "„3 םולש“ wurde deaktiviert."},
        {"an isolate broken by a line break", "a\u2068b\nc\u2069d", "ab cd", "ab cd"},
        {"nested isolates, the outer one left open", "\u2066a\u2068b\u2069c", "a" + fsi + "b" + pdi + "c",
         "abc"},
        {"embedding inside a closed isolate", fsi + "a\u202Ebc" + pdi, fsi + "abc" + pdi, "abc"},
        {"ill-formed", "a\xFF", "a\uFFFD", "a\uFFFD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string shown = isolatedMessage(c.message);
        EXPECT_EQ(shown, c.shown);
        // Applying isolatedMessage to its own result must change nothing, so a message can pass
        // through it twice.
        EXPECT_EQ(isolatedMessage(shown), shown);
        EXPECT_EQ(drawnOrder(shown), c.drawn);
    }
}

}  // namespace
}  // namespace velmora::support
