#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::support {

// Comparisons of texts that people read (names, paths), all over ICU and independent of glibc's locales.
// All take UTF-8; ill-formed input is first read as decodeUtf8Replacing does.

// The text with letter case and diacritics folded away, without any locale's rules: canonical
// decomposition, nonspacing marks dropped, full case folding, then NFC. "Über" and "uber" fold alike,
// and so do a precomposed and a decomposed "é".
std::string foldedIgnoringCaseAndDiacritics(std::string_view text);

// Whether `text`, folded as above, contains `foldedQuery`, a text that was folded already (fold the
// query once, then test many texts). An empty query is in every text. ASCII text is compared in place.
bool containsFolded(std::string_view text, std::string_view foldedQuery);

// The order a file browser lists names in: letter case ignored, runs of digits compared by their value
// ("Cache2" before "Cache10"), accents after plain letters. Negative, zero or positive like strcmp.
// German rules, since every text Velmora shows is German.
int finderCompare(std::string_view a, std::string_view b);

// The collation key of finderCompare: comparing two keys as byte strings gives finderCompare's order
// (equal keys for texts it calls equal). For sorting many texts: one key each instead of a collator
// call per comparison.
std::string finderSortKey(std::string_view text);

// The same order for ASCII text without asking ICU per text: a key made from a table of the collator's
// ranks of the 128 ASCII characters (built from the collator once) and the digit runs by value. Keys of
// this kind compare only with each other; absent for text that is not ASCII (or a digit run longer than
// the collator reads as one number).
std::optional<std::string> asciiFinderSortKey(std::string_view text);
// The same key appended to `key`, for many keys in one text; false, and `key` as it was, where there is
// none.
bool appendAsciiFinderSortKey(std::string_view text, std::string& key);

// Plain string order: the Unicode scalar values of the NFC forms, one after another. (On UTF-8 that is
// byte order, which keeps scalar order.) Not the collator: the result does not depend on any language.
bool unicodeScalarLess(std::string_view a, std::string_view b);

// Sorts ascending by unicodeScalarLess, normalising each text once.
void sortByUnicodeScalars(std::vector<std::string>& texts);

// The same, with texts that are canonically equivalent kept once (the first of them).
void sortUniqueByUnicodeScalars(std::vector<std::string>& texts);

}  // namespace velmora::support
