#include "Support/TextComparison.hpp"

#include <unicode/coll.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <utility>

#include "Support/TextUnicode.hpp"

namespace velmora::support {

namespace {

const icu::Normalizer2& normalizer(bool decomposed) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* result =
        decomposed ? icu::Normalizer2::getNFDInstance(status) : icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || result == nullptr) {
        throw std::runtime_error("Unicode-Normalisierung nicht verfügbar (ICU)");
    }
    return *result;
}

// A collator per thread: ICU allows concurrent comparisons on one collator, but a clone per thread
// costs little and leaves no doubt.
icu::Collator& finderCollator() {
    thread_local std::unique_ptr<icu::Collator> collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(icu::Locale("de"), status));
        if (U_FAILURE(status) || !made) {
            throw std::runtime_error("Sortierregeln nicht verfügbar (ICU)");
        }
        // Secondary strength: accents count, letter case does not.
        made->setStrength(icu::Collator::SECONDARY);
        made->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        if (U_FAILURE(status)) {
            throw std::runtime_error("Sortierregeln nicht verfügbar (ICU)");
        }
        return made;
    }();
    return *collator;
}

std::vector<std::size_t> orderByScalars(const std::vector<std::string>& keys) {
    std::vector<std::size_t> order(keys.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    return order;
}

}  // namespace

std::string foldedIgnoringCaseAndDiacritics(std::string_view text) {
    if (isAscii(text)) {
        return caseFolded(text);
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString source = icu::UnicodeString::fromUTF8(decodeUtf8Replacing(text));
    const icu::UnicodeString decomposed = normalizer(true).normalize(source, status);
    if (U_FAILURE(status)) {
        throw std::runtime_error("Unicode-Normalisierung fehlgeschlagen (ICU)");
    }
    icu::UnicodeString stripped;
    for (int32_t at = 0; at < decomposed.length();) {
        const UChar32 codePoint = decomposed.char32At(at);
        if (u_charType(codePoint) != U_NON_SPACING_MARK) {
            stripped.append(codePoint);
        }
        at += U16_LENGTH(codePoint);
    }
    stripped.foldCase();
    const icu::UnicodeString composed = normalizer(false).normalize(stripped, status);
    if (U_FAILURE(status)) {
        throw std::runtime_error("Unicode-Normalisierung fehlgeschlagen (ICU)");
    }
    std::string output;
    composed.toUTF8String(output);
    return output;
}

bool containsFolded(std::string_view text, std::string_view foldedQuery) {
    if (foldedQuery.empty()) {
        return true;
    }
    if (!isAscii(text)) {
        return foldedIgnoringCaseAndDiacritics(text).find(foldedQuery) != std::string::npos;
    }
    const auto lowered = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::search(text.begin(), text.end(), foldedQuery.begin(), foldedQuery.end(),
                       [&](char fromText, char fromQuery) { return lowered(fromText) == fromQuery; }) !=
           text.end();
}

std::string finderSortKey(std::string_view text) {
    const icu::UnicodeString source = icu::UnicodeString::fromUTF8(decodeUtf8Replacing(text));
    icu::Collator& collator = finderCollator();
    std::string key(64, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int32_t length = collator.getSortKey(source, reinterpret_cast<uint8_t*>(key.data()),
                                                   static_cast<int32_t>(key.size()));
        if (length <= 0) {
            // No key to be had: the text itself keeps the order total.
            return std::string(text);
        }
        if (static_cast<std::size_t>(length) <= key.size()) {
            // The length counts the terminating zero byte, which takes no part in the order.
            key.resize(static_cast<std::size_t>(length) - 1);
            return key;
        }
        key.assign(static_cast<std::size_t>(length), '\0');
    }
    return std::string(text);
}

namespace {

// The collator's rank of each ASCII character: 0 for one it ignores, digits all share the rank of "0"
// (a digit run is written after it by value). Unusable when the digits do not form one block of their
// own among the ranks, which the key relies on.
struct AsciiRanks {
    std::array<unsigned char, 128> rank{};
    bool usable = false;

    AsciiRanks() {
        std::vector<char> characters;
        for (int c = 0; c < 128; ++c) {
            const std::string text(1, static_cast<char>(c));
            if (finderCompare(text, "") != 0) {
                characters.push_back(static_cast<char>(c));
            }
        }
        std::stable_sort(characters.begin(), characters.end(), [](char a, char b) {
            return finderCompare(std::string(1, a), std::string(1, b)) < 0;
        });
        unsigned char next = 0;
        for (std::size_t index = 0; index < characters.size(); ++index) {
            if (index == 0 || finderCompare(std::string(1, characters[index - 1]),
                                            std::string(1, characters[index])) != 0) {
                ++next;
            }
            rank[static_cast<unsigned char>(characters[index])] = next;
        }
        const unsigned char zero = rank['0'];
        const unsigned char nine = rank['9'];
        usable = zero > 0 && nine >= zero;
        for (int c = 0; c < 128 && usable; ++c) {
            const bool digit = c >= '0' && c <= '9';
            usable = digit ? (rank[c] >= zero && rank[c] <= nine) : (rank[c] < zero || rank[c] > nine);
        }
        for (int c = '0'; c <= '9'; ++c) {
            rank[c] = zero;
        }
    }
};

// The collator reads at most this many digits as one number.
constexpr std::size_t longestNumber = 254;

}  // namespace

namespace {

// Writes the table key of `text` at `out`, which has room for three bytes per character (a character
// gives at most one byte, a digit run two more than its digits); returns its length, or none for a
// text that has no such key.
std::optional<std::size_t> writeAsciiFinderSortKey(std::string_view text, char* const first) {
    static const AsciiRanks ranks;
    if (!ranks.usable || !isAscii(text)) {
        return std::nullopt;
    }
    char* out = first;
    for (std::size_t at = 0; at < text.size();) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c < '0' || c > '9') {
            if (ranks.rank[c] != 0) {
                *out++ = static_cast<char>(ranks.rank[c]);
            }
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
            ++end;
        }
        // By value: leading zeros do not count, a longer number is a larger one.
        std::size_t start = at;
        while (start + 1 < end && text[start] == '0') {
            ++start;
        }
        if (end - start > longestNumber) {
            return std::nullopt;
        }
        *out++ = static_cast<char>(ranks.rank['0']);
        *out++ = static_cast<char>(end - start);
        out = std::copy(text.data() + start, text.data() + end, out);
        at = end;
    }
    return static_cast<std::size_t>(out - first);
}

// Names are short and made by the thousand: their keys are written into room on the stack first.
constexpr std::size_t keyRoom = 256;

}  // namespace

std::optional<std::string> asciiFinderSortKey(std::string_view text) {
    std::string key;
    if (!appendAsciiFinderSortKey(text, key)) {
        return std::nullopt;
    }
    return key;
}

bool appendAsciiFinderSortKey(std::string_view text, std::string& key) {
    if (3 * text.size() <= keyRoom) {
        std::array<char, keyRoom> buffer;
        const auto length = writeAsciiFinderSortKey(text, buffer.data());
        if (length) {
            key.append(buffer.data(), *length);
        }
        return length.has_value();
    }
    std::string spilled(3 * text.size(), '\0');
    const auto length = writeAsciiFinderSortKey(text, spilled.data());
    if (length) {
        key.append(spilled.data(), *length);
    }
    return length.has_value();
}

int finderCompare(std::string_view a, std::string_view b) {
    UErrorCode status = U_ZERO_ERROR;
    const std::string left = decodeUtf8Replacing(a);
    const std::string right = decodeUtf8Replacing(b);
    const UCollationResult result = finderCollator().compareUTF8(
        icu::StringPiece(left.data(), static_cast<int32_t>(left.size())),
        icu::StringPiece(right.data(), static_cast<int32_t>(right.size())), status);
    if (U_FAILURE(status)) {
        // Still a total order, just not the browser's.
        return left < right ? -1 : (right < left ? 1 : 0);
    }
    return result == UCOL_LESS ? -1 : (result == UCOL_GREATER ? 1 : 0);
}

bool unicodeScalarLess(std::string_view a, std::string_view b) {
    if (isAscii(a) && isAscii(b)) {
        return a < b;
    }
    return nfcNormalized(a) < nfcNormalized(b);
}

void sortByUnicodeScalars(std::vector<std::string>& texts) {
    std::vector<std::string> keys;
    keys.reserve(texts.size());
    for (const std::string& text : texts) {
        keys.push_back(nfcNormalized(text));
    }
    std::vector<std::string> sorted;
    sorted.reserve(texts.size());
    for (const std::size_t index : orderByScalars(keys)) {
        sorted.push_back(std::move(texts[index]));
    }
    texts = std::move(sorted);
}

void sortUniqueByUnicodeScalars(std::vector<std::string>& texts) {
    std::vector<std::string> keys;
    keys.reserve(texts.size());
    for (const std::string& text : texts) {
        keys.push_back(nfcNormalized(text));
    }
    std::vector<std::string> sorted;
    const std::string* previous = nullptr;
    for (const std::size_t index : orderByScalars(keys)) {
        if (previous != nullptr && *previous == keys[index]) {
            continue;
        }
        previous = &keys[index];
        sorted.push_back(std::move(texts[index]));
    }
    texts = std::move(sorted);
}

}  // namespace velmora::support
