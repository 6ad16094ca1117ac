#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::support {

// Text helpers over ICU for the places where bytes are not enough. All take and give UTF-8.

// Reads bytes as UTF-8 and replaces every ill-formed sequence with U+FFFD, one replacement per maximal
// subpart (the Unicode recommendation, which is also what the Mac's string decoding does): a truncated
// three-byte sequence becomes one U+FFFD, a lone continuation byte one each, a surrogate encoding three.
std::string decodeUtf8Replacing(std::string_view bytes);

// True when the bytes are well-formed UTF-8 (no surrogates, no overlong forms, nothing above U+10FFFF).
bool isValidUtf8(std::string_view bytes);
// Whether every byte is below 0x80.
bool isAscii(std::string_view text);

// Full lower-casing by the Unicode default rules, independent of any locale ("İ" becomes "i̇", not "i").
// Ill-formed input is first read as decodeUtf8Replacing does.
std::string lowercased(std::string_view text);

// Full case folding by the Unicode default rules ("ß" folds to "ss"), for comparisons that ignore case.
// Ill-formed input is first read as decodeUtf8Replacing does.
std::string caseFolded(std::string_view text);

// Canonical composition (NFC). Ill-formed input is first read as decodeUtf8Replacing does.
std::string nfcNormalized(std::string_view text);

// Whether two texts are the same sequence of characters under Unicode canonical equivalence: a
// precomposed "é" equals "e" followed by U+0301. No case folding, no trimming.
bool isCanonicallyEquivalent(std::string_view a, std::string_view b);

// Hash and equality for unordered containers keyed by text under canonical equivalence, the way the Mac's
// string dictionaries key: equivalent spellings land on one entry.
struct CanonicallyEquivalentHash {
    std::size_t operator()(std::string_view text) const;
};
struct CanonicallyEquivalentEqual {
    bool operator()(std::string_view a, std::string_view b) const { return isCanonicallyEquivalent(a, b); }
};

// The number of user-perceived characters (extended grapheme clusters): "e" + U+0301 is one, a
// family emoji of several code points joined by U+200D is one. Ill-formed input is first read as
// decodeUtf8Replacing does.
std::size_t graphemeCount(std::string_view text);

// The first `count` user-perceived characters of a text, never splitting one. Ill-formed input is first
// read as decodeUtf8Replacing does.
std::string graphemePrefix(std::string_view text, std::size_t count);

// A text as one line of visible characters: every run of white space (the Unicode White_Space
// property, line breaks and tabs included) becomes one U+0020, white space at either end disappears,
// and characters of the general categories Control and Format (zero-width and direction marks among
// them) are dropped without ending or starting a run. Ill-formed input is first read as
// decodeUtf8Replacing does.
std::string singleLineText(std::string_view text);

// Appends the UTF-8 encoding of one code point; a surrogate or a value above U+10FFFF appends U+FFFD.
void appendUtf8(std::string& out, char32_t codePoint);

}  // namespace velmora::support
