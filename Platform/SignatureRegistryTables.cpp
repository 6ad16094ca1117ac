#include "Platform/SignatureRegistryTables.hpp"

#include <algorithm>
#include <cstddef>
#include <thread>
#include <utility>
#include <vector>

#include "Support/ForEachAtOnce.hpp"
#include "Support/JsonGate.hpp"

namespace velmora::platform {

namespace {

using Json = nlohmann::json;

std::optional<SignatureRecord> decodedRecord(const Json& value) {
    try {
        return signatureRecordFromJson(value);
    } catch (const Json::exception&) {
        return std::nullopt;
    }
}

// The digests of the executables table; an entry that is no string is left out.
void addExecutables(const Json& table, std::unordered_map<std::string, std::string>& into) {
    for (const auto& [path, digest] : table.items()) {
        if (digest.is_string()) {
            into.emplace(path, digest.get<std::string>());
        }
    }
}

// One entry of a table: its key and the text of its value.
struct EntryText {
    std::string key;
    std::string_view value;
};

// The tables' entries as they stand in the text, in order.
struct RegistryText {
    std::vector<EntryText> paths;
    std::vector<EntryText> hashes;
    std::optional<std::string_view> executables;
};

// Finds where the tables and their entries lie, for the layout the simulator writes; anything else
// (another key at the top, a table named twice or of another type, text after the object) is left to
// the whole parse. Values are only delimited here; parsing them later checks them.
class Splitter {
  public:
    explicit Splitter(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}

    std::optional<RegistryText> split() {
        RegistryText found;
        bool seenPaths = false;
        bool seenHashes = false;
        skipSpace();
        if (!take('{')) {
            return std::nullopt;
        }
        skipSpace();
        if (!take('}')) {
            for (;;) {
                std::string name;
                if (!key(name)) {
                    return std::nullopt;
                }
                skipSpace();
                if (peek() != '{') {
                    return std::nullopt;
                }
                if (name == "paths" && !std::exchange(seenPaths, true)) {
                    if (!entries(found.paths)) {
                        return std::nullopt;
                    }
                } else if (name == "hashes" && !std::exchange(seenHashes, true)) {
                    if (!entries(found.hashes)) {
                        return std::nullopt;
                    }
                } else if (name == "executables" && !found.executables) {
                    found.executables = value();
                    if (found.executables->empty()) {
                        return std::nullopt;
                    }
                } else {
                    return std::nullopt;
                }
                skipSpace();
                if (take('}')) {
                    break;
                }
                if (!take(',')) {
                    return std::nullopt;
                }
                skipSpace();
            }
        }
        skipSpace();
        if (at_ != end_) {
            return std::nullopt;
        }
        return found;
    }

  private:
    char peek() const { return at_ != end_ ? *at_ : '\0'; }

    bool take(char expected) {
        if (peek() != expected) {
            return false;
        }
        ++at_;
        return true;
    }

    void skipSpace() {
        while (at_ != end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t')) {
            ++at_;
        }
    }

    // The text of a string token, quotes included; empty when it does not end.
    std::string_view stringToken() {
        const char* start = at_;
        if (!take('"')) {
            return {};
        }
        while (at_ != end_ && *at_ != '"') {
            at_ += *at_ == '\\' && at_ + 1 != end_ ? 2 : 1;
        }
        if (!take('"')) {
            return {};
        }
        return {start, static_cast<std::size_t>(at_ - start)};
    }

    // A key and the colon after it. A plain key is taken as it stands; one with an escape, a control
    // character or a byte beyond ASCII is decoded (and checked) by the JSON parser.
    bool key(std::string& name) {
        const std::string_view token = stringToken();
        if (token.empty()) {
            return false;
        }
        const std::string_view inner = token.substr(1, token.size() - 2);
        if (std::all_of(inner.begin(), inner.end(), [](char c) {
                const auto byte = static_cast<unsigned char>(c);
                return byte >= 0x20 && byte < 0x80 && c != '\\';
            })) {
            name.assign(inner);
        } else {
            const Json decoded = Json::parse(token);
            name = decoded.get<std::string>();
        }
        skipSpace();
        return take(':');
    }

    // The text of one value: a string, an object or array up to its closing bracket (brackets inside
    // strings skipped), or a bare word up to the next delimiter. Empty when it does not end.
    std::string_view value() {
        skipSpace();
        const char* start = at_;
        if (peek() == '"') {
            return stringToken();
        }
        if (peek() == '{' || peek() == '[') {
            std::size_t depth = 0;
            while (at_ != end_) {
                const char c = *at_;
                if (c == '"') {
                    if (stringToken().empty()) {
                        return {};
                    }
                    continue;
                }
                ++at_;
                if (c == '{' || c == '[') {
                    ++depth;
                } else if ((c == '}' || c == ']') && --depth == 0) {
                    return {start, static_cast<std::size_t>(at_ - start)};
                }
            }
            return {};
        }
        // The characters of numbers, true, false and null; whatever else follows ends the value and is
        // judged by the caller.
        const auto isWordCharacter = [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+' ||
                   c == '-' || c == '.';
        };
        while (at_ != end_ && isWordCharacter(*at_)) {
            ++at_;
        }
        return {start, static_cast<std::size_t>(at_ - start)};
    }

    // The entries of a table object, in order.
    bool entries(std::vector<EntryText>& into) {
        take('{');
        skipSpace();
        if (take('}')) {
            return true;
        }
        for (;;) {
            EntryText entry;
            if (!key(entry.key)) {
                return false;
            }
            entry.value = value();
            if (entry.value.empty()) {
                return false;
            }
            into.push_back(std::move(entry));
            skipSpace();
            if (take('}')) {
                return true;
            }
            if (!take(',')) {
                return false;
            }
            skipSpace();
        }
    }

    const char* at_;
    const char* end_;
};

}  // namespace

std::optional<SignatureRegistryTables> SignatureRegistryTables::readWhole(std::string_view text) {
    const Json json = support::parseOutsideJson<Json>(text);
    if (!json.is_object()) {
        return std::nullopt;
    }
    SignatureRegistryTables tables;
    const auto records = [&json](const char* key, auto& into) {
        const auto table = json.find(key);
        if (table == json.end() || !table->is_object()) {
            return;
        }
        into.reserve(table->size());
        for (const auto& [name, value] : table->items()) {
            into.emplace(name, decodedRecord(value));
        }
    };
    records("paths", tables.paths);
    records("hashes", tables.hashes);
    if (const auto executables = json.find("executables"); executables != json.end() && executables->is_object()) {
        addExecutables(*executables, tables.executables);
    }
    return tables;
}

std::optional<SignatureRegistryTables> SignatureRegistryTables::read(std::string_view text) {
    // Measured whole, as the whole parse measures it; each record cut out below lies no deeper.
    if (!support::jsonNestingWithin(text, support::maxJsonNesting)) {
        throw support::JsonNestingError(support::maxJsonNesting);
    }
    std::optional<RegistryText> split;
    try {
        // The JSON reader takes a NUL byte for the end of its input, so a record cut out before one
        // could read where the whole text does not: such a text is only read whole.
        if (text.find('\0') == std::string_view::npos) {
            split = Splitter(text).split();
        }
    } catch (const Json::exception&) {
        // A key the parser refuses: the whole parse reports it.
    }
    if (!split) {
        return readWhole(text);
    }
    // Records in slices of a few hundred, parsed by the calling thread and a few others; a value that
    // is no JSON makes the whole text none, as it does for the whole parse.
    std::vector<const EntryText*> all;
    all.reserve(split->paths.size() + split->hashes.size());
    for (const auto* table : {&split->paths, &split->hashes}) {
        for (const EntryText& entry : *table) {
            all.push_back(&entry);
        }
    }
    std::vector<std::optional<SignatureRecord>> decoded(all.size());
    constexpr std::size_t slice = 256;
    const std::size_t slices = (all.size() + slice - 1) / slice;
    std::vector<std::exception_ptr> failures(slices);
    const std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 1, 4);
    support::forEachAtOnce(slices, threads, [&](std::size_t index) {
        try {
            for (std::size_t at = index * slice; at < std::min(all.size(), (index + 1) * slice); ++at) {
                decoded[at] = decodedRecord(Json::parse(all[at]->value));
            }
        } catch (...) {
            failures[index] = std::current_exception();
        }
    });
    for (const std::exception_ptr& failure : failures) {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
    SignatureRegistryTables tables;
    std::size_t at = 0;
    for (auto [entries, into] : {std::pair{&split->paths, &tables.paths}, std::pair{&split->hashes, &tables.hashes}}) {
        into->reserve(entries->size());
        for (const EntryText& entry : *entries) {
            into->insert_or_assign(entry.key, std::move(decoded[at++]));
        }
    }
    if (split->executables) {
        addExecutables(Json::parse(*split->executables), tables.executables);
    }
    return tables;
}

}  // namespace velmora::platform
