#include "Support/IsolatedText.hpp"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "Support/TextUnicode.hpp"

namespace velmora::support {

namespace {

bool isDirectionControl(UChar32 c) {
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool isLineBreak(UChar32 c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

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

}  // namespace

std::string isolatedText(std::string_view text) {
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(decodeUtf8Replacing(text));
    std::string out;
    out.reserve(text.size());
    // White space seen since the last kept character, and whether a line break was among it.
    std::string pendingSpace;
    bool breakPending = false;
    bool rightToLeft = false;
    for (int32_t at = 0; at < unicode.length(); at = unicode.moveIndex32(at, 1)) {
        const UChar32 c = unicode.char32At(at);
        if (isDirectionControl(c)) {
            continue;
        }
        if (isLineBreak(c) || u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) {
            breakPending = breakPending || isLineBreak(c);
            appendUtf8(pendingSpace, static_cast<char32_t>(c));
            continue;
        }
        out += breakPending ? std::string(" ") : pendingSpace;
        pendingSpace.clear();
        breakPending = false;
        rightToLeft = rightToLeft || isRightToLeft(c);
        appendUtf8(out, static_cast<char32_t>(c));
    }
    out += breakPending ? std::string(" ") : pendingSpace;
    if (!rightToLeft) {
        return out;
    }
    return "\u2068" + out + "\u2069";
}

}  // namespace velmora::support
