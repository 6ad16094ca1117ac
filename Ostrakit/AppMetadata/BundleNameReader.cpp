/*
 * Works out a bundle's display name from its own files. displayName picks the resources folder (an
 * inner bundle's for a wrapped application) and passes it to displayNameWithResources. That method
 * asks localizedInfo for the localised Info.plist strings, then falls back to the Info.plist and
 * the file name. localizedInfo turns language tags into folder names with localizationCandidates
 * and reads each table or strings file through dictionaryIn and parseDictionary. Every name found
 * passes through cleanedName and sanitizedName, and the reader keeps no state between calls.
 */
#include "Ostrakit/AppMetadata/BundleNameReader.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <unordered_set>

#include "Ostrakit/AppMetadata/MetadataFiles.hpp"
#include "Ostrakit/Foundation/BundleLayout.hpp"
#include "Ostrakit/Foundation/PathComponents.hpp"
#include "Platform/FolderListing.hpp"
#include "Platform/SystemRoot.hpp"
#include "Support/FileIO.hpp"
#include "Support/OpenStepPlist.hpp"
#include "Support/TextUnicode.hpp"

namespace ostrakit {

using velmora::platform::SystemRoot;
using velmora::support::PlistValue;

namespace {

// The read limit for any table or strings file, 1 MiB.
constexpr std::size_t localizationBytesLimit = 1'048'576;

// Takes the dictionary out of a parse result; absent when parsing failed or the top-level value is
// of another kind.
std::optional<PlistValue::Dictionary> dictionaryOf(std::optional<PlistValue> value) {
    if (!value || !value->isDictionary()) {
        return std::nullopt;
    }
    return std::move(*value->dictionary());
}

// UTF-16 with its byte-order mark to UTF-8; absent for an unpaired surrogate or an odd length.
std::optional<std::string> utf8FromUtf16(std::string_view bytes, bool bigEndian) {
    // UTF-16 comes in two-byte units, so a dangling byte makes the whole text unreadable.
    if (bytes.size() % 2 != 0) {
        return std::nullopt;
    }
    std::string out;
    for (std::size_t at = 0; at < bytes.size(); at += 2) {
        const auto unit = [&](std::size_t i) -> char32_t {
            const auto a = static_cast<unsigned char>(bytes[i]);
            const auto b = static_cast<unsigned char>(bytes[i + 1]);
            // For big-endian the first byte is the high one; bytes 0x00 0x41 give 0x0041
            // big-endian and 0x4100 little-endian.
            return bigEndian ? (a << 8 | b) : (b << 8 | a);
        };
        char32_t codePoint = unit(at);
        if (codePoint >= 0xD800 && codePoint <= 0xDBFF) {
            // A high surrogate needs two more bytes, at at+2 and at+3; when at+3 lies past the end
            // the pair is cut off.
            if (at + 3 >= bytes.size()) {
                return std::nullopt;
            }
            const char32_t low = unit(at + 2);
            if (low < 0xDC00 || low > 0xDFFF) {
                return std::nullopt;
            }
            // Joins the pair, e.g. 0xD83D and 0xDE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (low - 0xDC00);
            // Together with the loop's own step of two, this skips both units of the pair.
            at += 2;
        } else if (codePoint >= 0xDC00 && codePoint <= 0xDFFF) {
            // A low surrogate with no high one before it.
            return std::nullopt;
        }
        velmora::support::appendUtf8(out, codePoint);
    }
    return out;
}

}  // namespace

BundleNameReader::BundleNameReader(std::shared_ptr<const SystemRoot> root,
                                   PreferredLanguages preferredLanguages)
    : root_(std::move(root)), preferredLanguages_(std::move(preferredLanguages)) {}

const std::map<std::string, std::string>& BundleNameReader::legacyLocalizationNames() {
    // The tables a scan reads are never destroyed: a scan still running on a worker while the process
    // exits would otherwise read them after the exit handlers freed them.
    static const std::map<std::string, std::string>& names =
        *new std::map<std::string, std::string>{
        {"en", "English"}, {"de", "German"},  {"fr", "French"}, {"ja", "Japanese"},
        {"es", "Spanish"}, {"it", "Italian"}, {"nl", "Dutch"},
    };
    return names;
}

std::string BundleNameReader::sanitizedName(std::string_view name) {
    // Counting and cutting work on grapheme clusters of the one-line text, so a combined character
    // is never split in half.
    std::string line = velmora::support::singleLineText(name);
    if (velmora::support::graphemeCount(line) <= maximumNameLength) {
        return line;
    }
    // 127 graphemes plus the ellipsis keep the result at 128; trimming after the cut can only
    // shorten it.
    std::string cut = velmora::support::graphemePrefix(line, maximumNameLength - 1);
    const auto first = cut.find_first_not_of(" \t");
    const auto last = cut.find_last_not_of(" \t");
    // A prefix made only of spaces and tabs leaves the ellipsis alone.
    cut = first == std::string::npos ? std::string() : cut.substr(first, last - first + 1);
    return cut + "…";
}

std::optional<std::string> BundleNameReader::cleanedName(std::string_view name) {
    std::string cleaned = sanitizedName(name);
    // Stripped after sanitising, so "Mail.app" gives "Mail" but a cut name ending in the ellipsis
    // keeps its text; ".app" alone becomes empty and is refused.
    if (cleaned.ends_with(".app")) {
        cleaned.resize(cleaned.size() - 4);
    }
    if (cleaned.empty()) {
        return std::nullopt;
    }
    return cleaned;
}

std::optional<std::string> BundleNameReader::cleanedName(const PlistValue* value) {
    // Numbers, dictionaries and other non-string values give no name, so the caller moves on to
    // its next source.
    const std::string* text = value ? value->string() : nullptr;
    if (!text) {
        return std::nullopt;
    }
    return cleanedName(std::string_view(*text));
}

std::vector<std::string> BundleNameReader::localizationCandidates(
    const std::vector<std::optional<std::string>>& tags) {
    std::vector<std::string> result;
    std::set<std::string> produced;
    const auto offer = [&](const std::string& name) {
        // A name with a slash or dot is never offered, so candidate + ".lproj" names one entry
        // directly inside the resources folder; the set drops repeats across all tags.
        if (name.empty() || name.find_first_of("/.") != std::string::npos || !produced.insert(name).second) {
            return;
        }
        result.push_back(name);
    };
    for (const auto& tag : tags) {
        if (!tag) {
            continue;
        }
        // Underscores become dashes first so "de_CH" and "de-CH" split alike; empty parts from
        // doubled or edge dashes are dropped.
        std::string normalized = *tag;
        std::replace(normalized.begin(), normalized.end(), '_', '-');
        std::vector<std::string> parts;
        // Splits on dashes; an empty tag yields no parts and offers nothing.
        for (std::size_t start = 0; start <= normalized.size();) {
            const auto end = normalized.find('-', start);
            const std::string part =
                normalized.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (!part.empty()) {
                parts.push_back(part);
            }
            if (end == std::string::npos) {
                break;
            }
            start = end + 1;
        }
        // Offers the longest form first and drops one trailing part per round: "zh-Hant-TW" gives
        // zh-Hant-TW, zh_Hant_TW, zh-Hant, zh_Hant, zh.
        while (!parts.empty()) {
            std::string dashed;
            std::string underscored;
            for (std::size_t i = 0; i < parts.size(); ++i) {
                dashed += (i ? "-" : "") + parts[i];
                underscored += (i ? "_" : "") + parts[i];
            }
            offer(dashed);
            offer(underscored);
            // Only a bare language code is looked up in the old-name table, lowered first, so "DE"
            // also yields "German".
            if (parts.size() == 1) {
                std::string lower = parts[0];
                for (char& c : lower) {
                    if (c >= 'A' && c <= 'Z') {
                        c = static_cast<char>(c - 'A' + 'a');
                    }
                }
                if (const auto legacy = legacyLocalizationNames().find(lower);
                    legacy != legacyLocalizationNames().end()) {
                    offer(legacy->second);
                }
            }
            parts.pop_back();
        }
    }
    return result;
}

std::optional<PlistValue::Dictionary> BundleNameReader::readDictionary(const SystemRoot& root,
                                                                       std::string_view path) {
    // One byte more than the limit is asked for, so a larger file is seen and refused instead of
    // being cut short and parsed.
    const auto bytes = readRegularFile(root, path, localizationBytesLimit + 1);
    if (!bytes || bytes->size() > localizationBytesLimit) {
        return std::nullopt;
    }
    return parseDictionary(*bytes);
}

std::optional<PlistValue::Dictionary> BundleNameReader::parseDictionary(std::string_view bytes) {
    // XML or binary property lists first, then the old text format; a strings file fails both
    // because it lacks the enclosing braces.
    if (auto dictionary = dictionaryOf(PlistValue::tryParse(bytes))) {
        return dictionary;
    }
    if (auto dictionary = dictionaryOf(velmora::support::OpenStepPlist::parse(bytes))) {
        return dictionary;
    }
    std::optional<std::string> text;
    // A UTF-16 byte-order mark picks the byte order; text without one that is not valid UTF-8 is
    // not read.
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
        text = utf8FromUtf16(bytes.substr(2), bytes.starts_with("\xFE\xFF"));
    } else if (velmora::support::isValidUtf8(bytes)) {
        // A UTF-8 byte-order mark is read past, as the platform does; inside the braces it would not be.
        text = bytes.starts_with("\xEF\xBB\xBF") ? std::string(bytes.substr(3)) : std::string(bytes);
    }
    if (!text) {
        return std::nullopt;
    }
    // Wraps the strings file's key = value lines in braces to parse them as one old-style
    // dictionary; the newlines keep the file's first and last lines apart from the braces.
    return dictionaryOf(velmora::support::OpenStepPlist::parse("{\n" + *text + "\n}"));
}

PlistValue::Dictionary BundleNameReader::localizedInfo(std::string_view resourcesDirectory,
                                                       const PlistValue::Dictionary& info) const {
    // The resources folder is resolved once and listed: most candidates do not exist, and one listing
    // answers for all of them. Only a name it holds is asked for, relative to the folder; where it
    // cannot be listed, every candidate is asked.
    const std::string folder(resourcesDirectory);
    auto resources = root_->openFolder(folder);
    if (!resources) {
        // One that may be searched but not read.
        resources = root_->openFolder(folder, false);
    }
    if (!resources) {
        return {};
    }
    std::vector<velmora::platform::FolderEntry> listed;
    std::unordered_set<std::string> names;
    const bool isListed = velmora::platform::listFolder(resources->descriptor(), listed);
    for (velmora::platform::FolderEntry& entry : listed) {
        names.insert(std::move(entry.name));
    }
    const auto holds = [&](const std::string& name) { return !isListed || names.contains(name); };
    const auto table =
        holds("InfoPlist.loctable") ? dictionaryIn(*resources, "InfoPlist.loctable") : std::nullopt;
    std::vector<std::optional<std::string>> languages;
    // An empty function gives no preferred languages, so only the development region and "en" are
    // tried.
    for (std::string& language : preferredLanguages_ ? preferredLanguages_() : std::vector<std::string>{}) {
        languages.emplace_back(std::move(language));
    }
    const auto region = info.find("CFBundleDevelopmentRegion");
    // The development region goes in as absent when missing or not a string;
    // localizationCandidates skips absent tags.
    languages.push_back(region != info.end() && region->second.string()
                            ? std::optional<std::string>(*region->second.string())
                            : std::nullopt);
    languages.emplace_back("en");
    // For each candidate the table is tried before its .lproj folder, but a table entry for a
    // later candidate never beats an earlier candidate's strings file.
    for (const std::string& candidate : localizationCandidates(languages)) {
        // A table entry that is not a dictionary is passed over.
        if (table && !table->empty()) {
            const auto entry = table->find(candidate);
            if (entry != table->end() && entry->second.isDictionary()) {
                return *entry->second.dictionary();
            }
        }
        const std::string localizationName = candidate + ".lproj";
        if (const auto localization =
                holds(localizationName) ? resources->openFolder(localizationName) : std::nullopt) {
            if (auto strings = dictionaryIn(*localization, "InfoPlist.strings")) {
                return std::move(*strings);
            }
        }
    }
    // No candidate matched, so callers take the names straight from the Info.plist.
    return {};
}

std::optional<PlistValue::Dictionary> BundleNameReader::dictionaryIn(const SystemRoot::Folder& folder,
                                                                     std::string_view name) const {
    struct stat status {};
    // lstat does not follow a link, so the kind of the name itself is checked before anything is
    // read.
    if (!folder.lstat(name, status)) {
        return std::nullopt;
    }
    if (!S_ISREG(status.st_mode)) {
        // A link is followed inside the root as a path read would follow it; anything else is no file.
        if (S_ISLNK(status.st_mode)) {
            // Read by its path in the root, which follows the link.
            return readDictionary(*root_, folder.macPath() + "/" + std::string(name));
        }
        return std::nullopt;
    }
    try {
        // Read relative to the open folder's descriptor; an access error counts as no dictionary,
        // like a parse failure.
        return parseDictionary(
            velmora::support::readFileAt(folder.descriptor(), std::string(name), localizationBytesLimit));
    } catch (const velmora::support::FileAccessError&) {
        return std::nullopt;
    }
}

std::string BundleNameReader::displayName(std::string_view bundlePath,
                                          const PlistValue::Dictionary& info) const {
    std::string bundle(bundlePath);
    // For a wrapped application only the resources come from the inner bundle; bundlePath itself,
    // and with it the file-name fallback, stays the outer path.
    if (MetadataFiles::wrappedApplicationRoot(*root_, bundlePath)) {
        if (auto inner = BundleLayout::wrappedBundlePath(*root_, bundlePath)) {
            bundle = *inner;
        }
    }
    return displayNameWithResources(bundlePath, BundleLayout::ofBundle(*root_, bundle).resourcesDirectory, info);
}

std::string BundleNameReader::displayNameWithResources(std::string_view bundlePath,
                                                       std::string_view resourcesDirectory,
                                                       const PlistValue::Dictionary& info) const {
    const PlistValue::Dictionary localized = localizedInfo(resourcesDirectory, info);
    // Key order outranks source: the localised CFBundleDisplayName, the Info.plist's, the
    // localised CFBundleName, then the Info.plist's. A value that is not a string or cleans to
    // empty is skipped.
    for (const char* key : {"CFBundleDisplayName", "CFBundleName"}) {
        for (const PlistValue::Dictionary* source : {&localized, &info}) {
            const auto found = source->find(key);
            if (found == source->end()) {
                continue;
            }
            if (auto name = cleanedName(&found->second)) {
                return *name;
            }
        }
    }
    // The last path component, so "/Applications/Notes.app" gives "Notes"; when even that cleans
    // to empty the fixed name is returned.
    if (auto name = cleanedName(lastPathComponent(bundlePath))) {
        return *name;
    }
    return unnamedApplication;
}

}  // namespace ostrakit
