/*
 * Both functions decode the input with replacement into an ICU string, walk it one code point at a
 * time, and feed what they keep through OneLineWriter. isolatedMessage first scans for isolate
 * starts that a later U+2069 closes within the same paragraph. It marks those pairs, then drops
 * every other direction control. isolatedText drops all direction controls and wraps the result in
 * U+2068…U+2069 once any right-to-left character was kept. Offsets are UTF-16 code-unit indexes,
 * so the marks vector is sized by unicode.length() and not by the byte count.
 */
#include "Support/IsolatedText.hpp"

#include <vector>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "Support/TextUnicode.hpp"

namespace velmora::support {

namespace {

bool isDirectionControl(UChar32 c) {
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// The three isolate starts U+2066–U+2068; U+2069 is left out because it closes an isolate and
// opens none.
bool isIsolateStart(UChar32 c) {
    return c >= 0x2066 && c <= 0x2068;
}

// LF through CR, NEL and the line and paragraph separators; in isolatedMessage these also close
// every isolate still open.
bool isLineBreak(UChar32 c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Only strong right-to-left classes and Arabic numbers count, so European digits and neutral
// characters never cause wrapping in isolatedText.
bool isRightToLeft(UChar32 c) {
    switch (u_charDirection(c)) {
        case U_RIGHT_TO_LEFT:
        case U_RIGHT_TO_LEFT_ARABIC:
        case U_ARABIC_NUMBER:
            return true;
        default:
            return false;
    }
}

// Appends `c` unless it is white space: a run of white space is held back until the next kept character
// (or the end), and stands as one space when it held a line break.
class OneLineWriter {
  public:
    explicit OneLineWriter(std::size_t capacity) { out_.reserve(capacity); }

    void put(UChar32 c) {
        if (isLineBreak(c) || u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) {
            // Once set, the flag holds for the rest of the run, so " \n\t" still ends as one
            // space.
            breakPending_ = breakPending_ || isLineBreak(c);
            // The run's own characters are kept, so a run without a break is copied unchanged: two
            // spaces stay two.
            appendUtf8(pendingSpace_, static_cast<char32_t>(c));
            return;
        }
        flushSpace();
        appendUtf8(out_, static_cast<char32_t>(c));
    }

    std::string finish() {
        flushSpace();
        return std::move(out_);
    }

  private:
    void flushSpace() {
        // finish() also writes a trailing run, so "a\n" ends as "a " and "a  " keeps both spaces.
        out_ += breakPending_ ? std::string(" ") : pendingSpace_;
        pendingSpace_.clear();
        breakPending_ = false;
    }

    std::string out_;
    std::string pendingSpace_;
    bool breakPending_ = false;
};

}  // namespace

std::string isolatedMessage(std::string_view text) {
    // Ill-formed bytes are replaced before fromUTF8 sees them.
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(decodeUtf8Replacing(text));
    // Which isolate controls are closed pairs, matched as the bidirectional algorithm matches them.
    std::vector<bool> kept(static_cast<std::size_t>(unicode.length()), false);
    // A stack of offsets of open isolate starts. A U+2069 pairs with the innermost one; a U+2069
    // met with an empty stack stays unmarked and is dropped below.
    std::vector<int32_t> open;
    for (int32_t at = 0; at < unicode.length(); at = unicode.moveIndex32(at, 1)) {
        const UChar32 c = unicode.char32At(at);
        if (isIsolateStart(c)) {
            open.push_back(at);
        } else if (c == 0x2069 && !open.empty()) {
            kept[static_cast<std::size_t>(open.back())] = true;
            kept[static_cast<std::size_t>(at)] = true;
            open.pop_back();
        } else if (isLineBreak(c)) {
            // A paragraph separator ends every isolate open before it.
            open.clear();
        }
    }
    OneLineWriter writer(text.size());
    for (int32_t at = 0; at < unicode.length(); at = unicode.moveIndex32(at, 1)) {
        const UChar32 c = unicode.char32At(at);
        // Unmarked controls are skipped here: every embedding, override and unpaired isolate. Only
        // the marked pairs reach the writer.
        if (isDirectionControl(c) && !kept[static_cast<std::size_t>(at)]) {
            continue;
        }
        writer.put(c);
    }
    return writer.finish();
}

std::string isolatedText(std::string_view text) {
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(decodeUtf8Replacing(text));
    OneLineWriter writer(text.size());
    bool rightToLeft = false;
    for (int32_t at = 0; at < unicode.length(); at = unicode.moveIndex32(at, 1)) {
        const UChar32 c = unicode.char32At(at);
        if (isDirectionControl(c)) {
            continue;
        }
        // Once true it stays true; controls were skipped above, so they never decide it.
        rightToLeft = rightToLeft || isRightToLeft(c);
        writer.put(c);
    }
    std::string out = writer.finish();
    if (!rightToLeft) {
        return out;
    }
    // A Hebrew label comes back as U+2068 label U+2069, while an all-ASCII label came back
    // unchanged above.
    return "\u2068" + out + "\u2069";
}

}  // namespace velmora::support
