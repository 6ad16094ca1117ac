#include "Support/TextUnicode.hpp"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace velmora::support {

namespace {

constexpr char32_t replacementCharacter = 0xFFFD;

// Length of the well-formed sequence at the front of bytes, or the length of its maximal subpart
// (at least 1) as a negative number when it is ill-formed. Follows table 3-7 of the Unicode standard:
// the second byte's range depends on the lead byte, which rules out overlong forms and surrogates.
int nextSequence(std::string_view bytes, std::size_t at, char32_t& codePoint) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    const std::uint8_t lead = byte(at);
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    int length = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0F;
        if (lead == 0xE0) {
            low = 0xA0;
        } else if (lead == 0xED) {
            high = 0x9F;
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07;
        if (lead == 0xF0) {
            low = 0x90;
        } else if (lead == 0xF4) {
            high = 0x8F;
        }
    } else {
        return -1;
    }
    for (int i = 1; i < length; ++i) {
        if (at + i >= bytes.size()) {
            return -i;
        }
        const std::uint8_t next = byte(at + i);
        const std::uint8_t min = i == 1 ? low : 0x80;
        const std::uint8_t max = i == 1 ? high : 0xBF;
        if (next < min || next > max) {
            return -i;
        }
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    return length;
}

using CaseMapFunction = int32_t (*)(const UCaseMap*, char*, int32_t, const char*, int32_t, UErrorCode*);

std::string mapCase(std::string_view text, CaseMapFunction function) {
    // For ASCII both lower-casing and case folding are the ASCII mapping; identifiers and paths are
    // almost always ASCII, and scans map thousands of them.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string lowered(text);
        for (char& c : lowered) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        return lowered;
    }
    const std::string input = decodeUtf8Replacing(text);
    if (input.empty()) {
        return input;
    }
    UErrorCode status = U_ZERO_ERROR;
    // The root locale: default Unicode mappings, no Turkish or Lithuanian special rules.
    std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> caseMap(ucasemap_open("", 0, &status),
                                                                 &ucasemap_close);
    if (U_FAILURE(status)) {
        throw std::runtime_error("Groß-/Kleinschreibung kann nicht umgesetzt werden (ICU)");
    }
    std::string output(input.size() + 16, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        status = U_ZERO_ERROR;
        const int32_t length = function(caseMap.get(), output.data(), static_cast<int32_t>(output.size()),
                                        input.data(), static_cast<int32_t>(input.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            output.assign(static_cast<std::size_t>(length), '\0');
            continue;
        }
        if (U_FAILURE(status)) {
            break;
        }
        output.resize(static_cast<std::size_t>(length));
        return output;
    }
    throw std::runtime_error("Groß-/Kleinschreibung kann nicht umgesetzt werden (ICU)");
}

}  // namespace

void appendUtf8(std::string& out, char32_t codePoint) {
    if ((codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF) {
        codePoint = replacementCharacter;
    }
    if (codePoint < 0x80) {
        out.push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

bool isAscii(std::string_view text) {
    // Eight bytes at a time: names and paths are read by the thousand.
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + at, 8);
        if ((word & 0x8080808080808080ULL) != 0) {
            return false;
        }
    }
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(at), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string decodeUtf8Replacing(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        char32_t codePoint = 0;
        const int length = nextSequence(bytes, at, codePoint);
        if (length > 0) {
            out.append(bytes.substr(at, static_cast<std::size_t>(length)));
            at += static_cast<std::size_t>(length);
        } else {
            appendUtf8(out, replacementCharacter);
            at += static_cast<std::size_t>(-length);
        }
    }
    return out;
}

bool isValidUtf8(std::string_view bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        char32_t codePoint = 0;
        const int length = nextSequence(bytes, at, codePoint);
        if (length < 0) {
            return false;
        }
        at += static_cast<std::size_t>(length);
    }
    return true;
}

std::string lowercased(std::string_view text) {
    return mapCase(text, &ucasemap_utf8ToLower);
}

std::string caseFolded(std::string_view text) {
    return mapCase(text, &ucasemap_utf8FoldCase);
}

// ASCII text is in NFC already, and two different ASCII texts are never equivalent: this spares ICU for
// the plain paths and identifiers that make up almost all of our texts.
namespace {

// Whether the text is well formed and its own canonical composition: most texts with letters beyond
// ASCII are, and ICU tells so from their UTF-8 without a conversion or a copy.
bool isComposedAlready(std::string_view text) {
    if (!isValidUtf8(text)) {
        return false;
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) {
        return false;
    }
    const UBool composed =
        nfc->isNormalizedUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), status);
    return U_SUCCESS(status) && composed;
}

}  // namespace

std::string nfcNormalized(std::string_view text) {
    if (isAscii(text) || isComposedAlready(text)) {
        return std::string(text);
    }
    const std::string input = decodeUtf8Replacing(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) {
        throw std::runtime_error("Unicode-Normalisierung nicht verfügbar (ICU)");
    }
    const icu::UnicodeString source = icu::UnicodeString::fromUTF8(input);
    const icu::UnicodeString normalized = nfc->normalize(source, status);
    if (U_FAILURE(status)) {
        throw std::runtime_error("Unicode-Normalisierung fehlgeschlagen (ICU)");
    }
    std::string output;
    normalized.toUTF8String(output);
    return output;
}

bool isCanonicallyEquivalent(std::string_view a, std::string_view b) {
    if (a == b) {
        return true;
    }
    if (isAscii(a) && isAscii(b)) {
        return false;
    }
    return nfcNormalized(a) == nfcNormalized(b);
}

std::size_t CanonicallyEquivalentHash::operator()(std::string_view text) const {
    // The hash of the composed form, which such a text is already.
    if (isAscii(text) || isComposedAlready(text)) {
        return std::hash<std::string_view>{}(text);
    }
    return std::hash<std::string>{}(nfcNormalized(text));
}

namespace {

// Offsets (in UTF-16 units) of the grapheme boundaries of a text, the start included.
std::vector<int32_t> graphemeBoundaries(const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    std::vector<int32_t> boundaries;
    if (U_FAILURE(status) || !iterator) {
        // Without break data every code point counts on its own.
        for (int32_t at = 0; at < text.length(); at = text.moveIndex32(at, 1)) {
            boundaries.push_back(at);
        }
        boundaries.push_back(text.length());
        return boundaries;
    }
    iterator->setText(text);
    for (int32_t at = iterator->first(); at != icu::BreakIterator::DONE; at = iterator->next()) {
        boundaries.push_back(at);
    }
    return boundaries;
}

icu::UnicodeString unicodeOf(std::string_view text) {
    const std::string wellFormed = decodeUtf8Replacing(text);
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(wellFormed.data(), static_cast<int32_t>(wellFormed.size())));
}

}  // namespace

std::size_t graphemeCount(std::string_view text) {
    if (text.empty()) {
        return 0;
    }
    if (isAscii(text)) {
        // Among ASCII characters only CR LF forms one cluster of two.
        std::size_t count = text.size();
        for (std::size_t at = text.find("\r\n"); at != std::string_view::npos; at = text.find("\r\n", at + 2)) {
            --count;
        }
        return count;
    }
    return graphemeBoundaries(unicodeOf(text)).size() - 1;
}

std::string graphemePrefix(std::string_view text, std::size_t count) {
    const icu::UnicodeString unicode = unicodeOf(text);
    const std::vector<int32_t> boundaries = graphemeBoundaries(unicode);
    const int32_t end = count + 1 < boundaries.size() ? boundaries[count] : unicode.length();
    std::string out;
    unicode.tempSubString(0, end).toUTF8String(out);
    return out;
}

std::string singleLineText(std::string_view text) {
    const std::string wellFormed = decodeUtf8Replacing(text);
    std::string out;
    bool spaceDue = false;
    for (std::size_t at = 0; at < wellFormed.size();) {
        char32_t codePoint = 0;
        const int length = nextSequence(wellFormed, at, codePoint);
        at += static_cast<std::size_t>(length > 0 ? length : 1);
        if (u_hasBinaryProperty(static_cast<UChar32>(codePoint), UCHAR_WHITE_SPACE)) {
            spaceDue = !out.empty();
            continue;
        }
        const int8_t category = u_charType(static_cast<UChar32>(codePoint));
        if (category == U_CONTROL_CHAR || category == U_FORMAT_CHAR) {
            continue;
        }
        if (spaceDue) {
            out.push_back(' ');
            spaceDue = false;
        }
        appendUtf8(out, codePoint);
    }
    return out;
}

}  // namespace velmora::support
