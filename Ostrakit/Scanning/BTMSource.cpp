/*
 * Builds the autostart items of the "btm" source from the text of the background-task dump.
 * collect fetches the dump from the provider, refuses a text without any user section, parses it
 * into records with parseDump and turns them into items. items maps application identifiers to
 * folders from the dump's app records and resolves every distinct owning bundle identifier in one
 * resolver call. It then builds one item per login item, agent or daemon record and keeps one item
 * per id, preferring the preferred user's section.
 */
#include "Ostrakit/Scanning/BTMSource.hpp"

#include <charconv>
#include <map>
#include <set>

#include "Ostrakit/AppMetadata/AppResolver.hpp"
#include "Ostrakit/AppMetadata/MetadataFiles.hpp"
#include "Ostrakit/HelperClient/BTMDumpProviding.hpp"
#include "Ostrakit/HelperClient/BTMSourceError.hpp"
#include "Ostrakit/Records/Presence.hpp"
#include "Shared/ToolText.hpp"
#include "Support/HexDigit.hpp"
#include "Support/TextUnicode.hpp"

namespace ostrakit {

namespace {

using velmora::shared::ToolText;

const velmora::support::Logger& logger() {
    static const velmora::support::Logger log = MetadataFiles::logger("btm");
    return log;
}

// Accepts one leading "+", which from_chars would not, but not "+-". The whole text must be an
// integer that fits in 64 bits, so "", "+" and "12a" give none.
std::optional<std::int64_t> decimalInteger(std::string_view text) {
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-')) {
            return std::nullopt;
        }
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// "<integer>.<rest>" with a non-empty rest: the rest.
std::optional<std::string> afterNumericPrefix(const std::optional<std::string>& text) {
    if (!text) {
        return std::nullopt;
    }
    const std::size_t dot = text->find('.');
    // Example: "15.com.example.app" gives "com.example.app". "com.example.app" gives none because
    // "com" is no integer, and "15." gives none because the rest is empty.
    if (dot == std::string::npos || dot + 1 == text->size() ||
        !decimalInteger(std::string_view(*text).substr(0, dot))) {
        return std::nullopt;
    }
    return text->substr(dot + 1);
}

// The path of a "file:" URL, percent escapes decoded; absent for what a URL parser refuses (blanks,
// control characters, a broken escape) and for a path that decodes to a NUL byte or to no UTF-8.
std::optional<std::string> fileURLPath(std::string_view url) {
    // Skips the five characters of "file:". The caller passes only text that starts with it.
    std::string_view rest = url.substr(5);
    for (const char c : rest) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' ||
            c == '`' || c == '{' || c == '|' || c == '}') {
            return std::nullopt;
        }
    }
    // An authority is dropped up to the next slash, so "//host/x" leaves "/x". With no slash after
    // it, the path is empty and is refused at the end.
    if (rest.starts_with("//")) {
        const std::size_t slash = rest.find('/', 2);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    }
    rest = rest.substr(0, rest.find_first_of("?#"));
    std::string path;
    path.reserve(rest.size());
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            path += rest[i];
            continue;
        }
        // A "%" needs two hex digits after it. "%41" adds the byte 'A', while a short "%4" at the
        // end or "%zz" refuses the whole URL.
        if (i + 2 >= rest.size() || velmora::support::hexDigitValue(rest[i + 1]) < 0 ||
            velmora::support::hexDigitValue(rest[i + 2]) < 0) {
            return std::nullopt;
        }
        path += static_cast<char>(velmora::support::hexDigitValue(rest[i + 1]) * 16 +
                                  velmora::support::hexDigitValue(rest[i + 2]));
        i += 2;
    }
    if (path.empty() || path.find('\0') != std::string::npos || !velmora::support::isValidUtf8(path)) {
        return std::nullopt;
    }
    return path;
}

struct ItemPlace {
    AutostartKind kind;
    AutostartDomain domain;
};

// Only login items, agents and daemons become items. Apps, legacy entries, developer and other
// types give none, and items skips them.
std::optional<ItemPlace> placeOf(const BTMRecord::ItemType& type) {
    using Kind = BTMRecord::ItemType::Kind;
    switch (type.kind) {
        case Kind::loginItem:
            return ItemPlace{AutostartKind::loginItem, AutostartDomain::user};
        case Kind::agent:
            return ItemPlace{AutostartKind::backgroundTask, AutostartDomain::user};
        case Kind::daemon:
            return ItemPlace{AutostartKind::backgroundTask, AutostartDomain::system};
        default:
            return std::nullopt;
    }
}

}  // namespace

BTMSource::BTMSource(std::shared_ptr<BTMDumpProviding> provider, std::shared_ptr<AppResolving> resolver,
                     std::uint32_t preferredUID, std::shared_ptr<const velmora::platform::SystemRoot> root)
    : provider_(std::move(provider)),
      resolver_(std::move(resolver)),
      preferredUID_(preferredUID),
      root_(std::move(root)) {}

InventoryContribution BTMSource::collect(std::stop_token stop) const {
    const std::string dump = provider_->dumpBTM(stop);
    // Checked before parsing, so such a text throws rather than yielding an empty list of items.
    if (!hasRecordSections(dump)) {
        throw BTMSourceError::unparseableDump();
    }
    InventoryContribution contribution;
    contribution.autostartItems = items(parseDump(dump));
    return contribution;
}

bool BTMSource::hasRecordSections(std::string_view dump) {
    for (const std::string_view line : ToolText::splitLines(dump)) {
        if (ToolText::trimBlanks(line).starts_with("Records for UID ")) {
            return true;
        }
    }
    return false;
}

std::vector<BTMRecord> BTMSource::parseDump(std::string_view dump) {
    std::vector<BTMRecord> records;
    std::optional<BTMRecord::Fields> open;
    std::optional<std::int64_t> uid;
    // Keeps the open record only when fromFields accepts it, which needs a Name. It runs before
    // each header, separator and section line, and once after the last line.
    const auto endRecord = [&] {
        if (open) {
            if (auto record = BTMRecord::fromFields(*open, uid)) {
                records.push_back(std::move(*record));
            }
            open.reset();
        }
    };
    for (const std::string_view rawLine : ToolText::splitLines(dump)) {
        const std::string_view line = ToolText::trimWhitespace(rawLine);
        // A record header is "#", an integer and ":", as in "#3:". It opens an empty field map.
        if (line.size() >= 3 && line.starts_with('#') && line.ends_with(':') &&
            decimalInteger(line.substr(1, line.size() - 2))) {
            endRecord();
            open.emplace();
            continue;
        }
        // A "====" line closes the record without opening another, so lines up to the next header
        // are ignored.
        if (line.starts_with("====")) {
            endRecord();
            continue;
        }
        constexpr std::string_view sectionPrefix = "Records for UID ";
        if (line.starts_with(sectionPrefix)) {
            endRecord();
            std::string_view rest = line.substr(sectionPrefix.size());
            // The user id runs up to the first ":" or blank. "Records for UID 501:" gives the
            // following records 501, and a non-numeric id leaves them with none.
            std::size_t end = 0;
            while (end < rest.size() && rest[end] != ':' &&
                   ToolText::blankLengthAtStart(rest.substr(end)) == 0) {
                ++end;
            }
            uid = decimalInteger(rest.substr(0, end));
            continue;
        }
        if (!open) {
            continue;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            continue;
        }
        const std::string_view key = ToolText::trimBlanks(line.substr(0, colon));
        if (key.empty()) {
            continue;
        }
        // try_emplace keeps the first value when a record repeats a key. The trimmed value may be
        // empty.
        open->try_emplace(std::string(key), ToolText::trimBlanks(line.substr(colon + 1)));
    }
    endRecord();
    return records;
}

std::map<std::string, std::string> BTMSource::appPaths(const std::vector<BTMRecord>& records) {
    std::map<std::string, std::string> paths;
    for (const BTMRecord& record : records) {
        // Only the first app record per identifier counts. No base is passed, so only a URL that
        // gives an absolute path by itself yields a folder.
        if (record.type.kind != BTMRecord::ItemType::Kind::app || !record.identifier || !record.url ||
            paths.contains(*record.identifier)) {
            continue;
        }
        if (auto path = programPath(record.url, std::nullopt)) {
            paths.emplace(*record.identifier, std::move(*path));
        }
    }
    return paths;
}

std::optional<std::string> BTMSource::programPath(const std::optional<std::string>& text,
                                                  const std::optional<std::string>& base) {
    if (!text || text->empty()) {
        return std::nullopt;
    }
    std::optional<std::string> path;
    if (text->starts_with("file:")) {
        path = fileURLPath(*text);
    } else if (text->starts_with('/')) {
        path = *text;
    } else if (base) {
        path = *base + (base->ends_with('/') ? "" : "/") + *text;
    }
    if (path && path->size() >= 2 && path->ends_with('/')) {
        path->pop_back();
    }
    return path;
}

std::vector<AutostartItem> BTMSource::items(const std::vector<BTMRecord>& records) const {
    const auto folders = appPaths(records);
    std::vector<AutostartItem> items;
    std::vector<bool> preferred;
    std::map<std::string, std::size_t> positions;
    // Each owner once, all of them asked of the resolver together: it may work on a few at once.
    const auto ownerID = [](const BTMRecord& record) -> std::optional<std::string> {
        // Only records that become items and whose parent identifier has a numeric prefix name an
        // owner. A NUL byte in the rest also excludes the record.
        auto bundleID = afterNumericPrefix(record.parentIdentifier);
        if (!placeOf(record.type) || !bundleID || bundleID->find('\0') != std::string::npos) {
            return std::nullopt;
        }
        return bundleID;
    };
    std::map<std::string, AppIdentity> owners;
    {
        std::vector<AppResolving::Client> clients;
        std::set<std::string> seen;
        for (const BTMRecord& record : records) {
            if (auto bundleID = ownerID(record); bundleID && seen.insert(*bundleID).second) {
                clients.push_back({true, std::move(*bundleID)});
            }
        }
        // The identities are read by index, each paired with the client at the same position.
        std::vector<AppIdentity> identities = resolver_->resolveEach(clients);
        for (std::size_t index = 0; index < clients.size(); ++index) {
            owners.emplace(std::move(clients[index].text), std::move(identities[index]));
        }
    }
    for (const BTMRecord& record : records) {
        const auto place = placeOf(record.type);
        if (!place) {
            continue;
        }
        std::optional<AppIdentity> owner;
        if (const auto bundleID = ownerID(record)) {
            // at cannot miss, because the same ownerID produced this key while the clients were
            // gathered.
            owner = owners.at(*bundleID);
        }
        std::optional<std::string> base;
        // The dump's own app folder, keyed by the full parent identifier with its prefix, takes
        // precedence over the resolved owner's path as the base for a relative program.
        if (record.parentIdentifier) {
            if (const auto folder = folders.find(*record.parentIdentifier); folder != folders.end()) {
                base = folder->second;
            }
        }
        if (!base && owner) {
            base = owner->path;
        }
        AutostartItem item;
        item.kind = place->kind;
        item.domain = place->domain;
        // The executable path is used when present, else the URL.
        item.program = programPath(record.executablePath ? record.executablePath : record.url, base);
        item.label =
            record.bundleID ? *record.bundleID : afterNumericPrefix(record.identifier).value_or(record.name);
        item.programPresence = item.program ? checkPresence(*root_, *item.program) : Presence::unknown;
        item.isEnabled = record.isEnabled;
        item.owner = std::move(owner);
        item.source = id();
        // A record from a section without a user id is never preferred.
        const bool fromPreferred = record.uid && *record.uid == static_cast<std::int64_t>(preferredUID_);
        const std::string itemID = item.id();
        const auto known = positions.find(itemID);
        // Items with equal ids merge. The first stays unless a later one comes from the preferred
        // user while the kept one does not; that one then replaces it. `preferred` runs parallel
        // to `items`.
        if (known == positions.end()) {
            positions.emplace(itemID, items.size());
            items.push_back(std::move(item));
            preferred.push_back(fromPreferred);
        } else if (fromPreferred && !preferred[known->second]) {
            items[known->second] = std::move(item);
            preferred[known->second] = true;
            logger().debug("Doppelter BTM-Eintrag {} ersetzt", itemID);
        } else {
            logger().debug("Doppelter BTM-Eintrag {} übersprungen", itemID);
        }
    }
    return items;
}

}  // namespace ostrakit
