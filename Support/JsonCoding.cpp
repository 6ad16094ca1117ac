/*
 * Holds the non-template half of the JSON coding rules: the error types, number encoding, the
 * value and object decoders, associated-value enumeration cases, and document text in compact and
 * sorted pretty form, with parsing and a nesting check. The decoders keep pointers into a Json
 * tree the caller owns, so that tree must outlive every decoder made from it. Each step down
 * copies the coding path and appends one key or "Index N". Failures surface as DecodingError with
 * a kind, a path and a German description; errors from parsing carry the empty path.
 */
#include "Support/JsonCoding.hpp"
#include "Support/JsonGate.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace velmora::support {

namespace {

// German names of the JSON kinds for typeMismatch messages; binary and discarded values fall
// through to the generic name.
std::string_view jsonTypeName(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return "Wahrheitswert";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float:
            return "Zahl";
        case Json::value_t::string:
            return "Text";
        case Json::value_t::object:
            return "Objekt";
        case Json::value_t::array:
            return "Liste";
        case Json::value_t::binary:
        case Json::value_t::discarded:
            break;
    }
    return "unbekannter Wert";
}

// Returns a copy, so the parent's path stays unchanged for its other keys.
CodingPath appending(const CodingPath& path, std::string key) {
    CodingPath result = path;
    result.push_back(std::move(key));
    return result;
}

}  // namespace

// {"signing", "Index 2"} gives "signing.Index 2"; an empty path gives empty text.
std::string codingPathText(const CodingPath& path) {
    std::string text;
    for (const auto& key : path) {
        if (!text.empty()) {
            text += '.';
        }
        text += key;
    }
    return text;
}

DecodingError::DecodingError(Kind kind, CodingPath codingPath, std::string debugDescription)
    : kind_(kind), codingPath_(std::move(codingPath)), debugDescription_(std::move(debugDescription)) {}

std::string DecodingError::describe() const {
    // At the root the description stands alone, without a leading ": ".
    if (codingPath_.empty()) {
        return debugDescription_;
    }
    return codingPathText(codingPath_) + ": " + debugDescription_;
}

EncodingError::EncodingError(Kind kind, std::string debugDescription)
    : kind_(kind), debugDescription_(std::move(debugDescription)) {}

Json encodeNumber(double value) {
    if (!std::isfinite(value)) {
        throw EncodingError(EncodingError::Kind::invalidValue,
                            "Die Zahl " + std::to_string(value) + " lässt sich nicht in JSON schreiben.");
    }
    // 2^63: int64 holds [-2^63, 2^63) and uint64 holds [0, 2^64), so the casts below stay in
    // range.
    constexpr double twoTo63 = 9223372036854775808.0;
    // Negative zero stays a double: as an integer it would read back as +0 and lose its sign.
    if (std::trunc(value) == value && !(value == 0.0 && std::signbit(value))) {
        if (value >= -twoTo63 && value < twoTo63) {
            return Json(static_cast<std::int64_t>(value));
        }
        // 1e19 is integral and at least 2^63, so it becomes uint64 10000000000000000000; 1e20
        // exceeds 2^64 and stays a double.
        if (value >= 0.0 && value < 2 * twoTo63) {
            return Json(static_cast<std::uint64_t>(value));
        }
    }
    // nlohmann writes the shortest text that reads back as the same double.
    return Json(value);
}

// ---- JsonDecoder ----

JsonDecoder::JsonDecoder(const Json& value, CodingPath codingPath)
    : value_(&value), codingPath_(std::move(codingPath)) {}

void JsonDecoder::requireNotNull(std::string_view expected) const {
    // Checked before the type, so a null reports valueNotFound and is never called a mismatch.
    if (value_->is_null()) {
        throw DecodingError(DecodingError::Kind::valueNotFound, codingPath_,
                            "Erwartet wurde " + std::string(expected) + ", gefunden wurde null.");
    }
}

void JsonDecoder::throwTypeMismatch(std::string_view expected) const {
    // Throws first when the value is null, so only non-null values reach the typeMismatch below.
    requireNotNull(expected);
    throw DecodingError(DecodingError::Kind::typeMismatch, codingPath_,
                        "Erwartet wurde " + std::string(expected) + ", gefunden wurde " +
                            std::string(jsonTypeName(*value_)) + ".");
}

void JsonDecoder::throwDataCorrupted(std::string description) const {
    throw DecodingError(DecodingError::Kind::dataCorrupted, codingPath_, std::move(description));
}

void JsonDecoder::throwIntegerOutOfRange() const {
    // dump() puts the number's own text into the message.
    throwDataCorrupted("Die Zahl " + value_->dump() + " ist keine ganze Zahl im erlaubten Bereich.");
}

bool JsonDecoder::decodeBool() const {
    if (!value_->is_boolean()) {
        throwTypeMismatch("Wahrheitswert");
    }
    return value_->get<bool>();
}

std::string JsonDecoder::decodeString() const {
    if (!value_->is_string()) {
        throwTypeMismatch("Text");
    }
    return value_->get<std::string>();
}

double JsonDecoder::decodeDouble() const {
    if (!value_->is_number()) {
        throwTypeMismatch("Zahl");
    }
    // Integers are converted too; a 64-bit integer above 2^53 may round.
    return value_->get<double>();
}

JsonKeyedDecoder JsonDecoder::object() const {
    if (!value_->is_object()) {
        throwTypeMismatch("Objekt");
    }
    // The keyed decoder shares this value's path; value() extends it per key.
    return JsonKeyedDecoder(*value_, codingPath_);
}

std::size_t JsonDecoder::arrayCount() const {
    if (!value_->is_array()) {
        throwTypeMismatch("Liste");
    }
    return value_->size();
}

JsonDecoder JsonDecoder::element(std::size_t index) const {
    // Indexes without a bounds check, so the index must lie below arrayCount().
    return JsonDecoder((*value_)[index], appending(codingPath_, "Index " + std::to_string(index)));
}

// ---- JsonKeyedDecoder ----

JsonKeyedDecoder::JsonKeyedDecoder(const Json& object, CodingPath codingPath)
    : object_(&object), codingPath_(std::move(codingPath)) {}

const Json* JsonKeyedDecoder::find(std::string_view key) const {
    const auto it = object_->find(key);
    return it == object_->end() ? nullptr : &*it;
}

bool JsonKeyedDecoder::contains(std::string_view key) const {
    return find(key) != nullptr;
}

bool JsonKeyedDecoder::hasValue(std::string_view key) const {
    const Json* value = find(key);
    // Null counts as absent here but as present in contains().
    return value != nullptr && !value->is_null();
}

JsonDecoder JsonKeyedDecoder::value(std::string_view key) const {
    const Json* value = find(key);
    if (value == nullptr) {
        throw DecodingError(DecodingError::Kind::keyNotFound, codingPath_,
                            "Kein Wert für den Schlüssel \"" + std::string(key) + "\".");
    }
    return JsonDecoder(*value, appending(codingPath_, std::string(key)));
}

void JsonKeyedDecoder::throwDataCorrupted(std::string_view key, std::string description) const {
    // The key is added to the path, so the error points at the member even though nothing was
    // decoded there.
    throw DecodingError(DecodingError::Kind::dataCorrupted, appending(codingPath_, std::string(key)),
                        std::move(description));
}

// ---- Enumerations with associated values ----

Json encodeEnumCase(std::string_view caseName, Json associatedValues) {
    Json object = Json::object();
    object[std::string(caseName)] = std::move(associatedValues);
    return object;
}

DecodedEnumCase decodeEnumCase(const JsonDecoder& decoder, std::span<const std::string_view> caseNames) {
    const JsonKeyedDecoder object = decoder.object();
    std::size_t found = 0;
    std::size_t matches = 0;
    // Other keys are ignored: with names a and b, {"a":{},"x":1} matches once, while
    // {"a":{},"b":{}} matches twice and fails.
    for (std::size_t i = 0; i < caseNames.size(); ++i) {
        if (object.contains(caseNames[i])) {
            found = i;
            ++matches;
        }
    }
    if (matches != 1) {
        throw DecodingError(DecodingError::Kind::typeMismatch, decoder.codingPath(),
                            std::string(invalidEnumCaseCountDescription));
    }
    // nestedObject fails with keyNotFound or typeMismatch at the case key's path when the value
    // there is not an object.
    return DecodedEnumCase{found, caseNames[found], object.nestedObject(caseNames[found])};
}

// ---- Documents ----

std::string toJsonText(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

namespace {

std::string escapedJsonString(const std::string& text) {
    // Dumping a one-string Json gives its quoted, escaped form. No escape nlohmann writes contains
    // '/', so each '/' seen is literal and is prefixed: "a/b" becomes "a\/b".
    const std::string dumped = Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
    std::string escaped;
    escaped.reserve(dumped.size());
    for (const char c : dumped) {
        if (c == '/') {
            escaped += '\\';
        }
        escaped += c;
    }
    return escaped;
}

void appendSortedPretty(std::string& out, const Json& value, std::size_t depth) {
    // Members sit one level deeper than their brackets: at depth 0 they get two spaces and the
    // closing bracket none.
    const std::string indent((depth + 1) * 2, ' ');
    const std::string closingIndent(depth * 2, ' ');
    if (value.is_object()) {
        if (value.empty()) {
            out += "{}";
            return;
        }
        // The pointers refer to the object's own keys and stay valid because value is not modified
        // while they are used.
        std::vector<const std::string*> keys;
        for (auto member = value.begin(); member != value.end(); ++member) {
            keys.push_back(&member.key());
        }
        // char_traits<char> compares as unsigned char, so this is ascending byte order even for
        // non-ASCII keys.
        std::ranges::sort(keys, [](const std::string* a, const std::string* b) { return *a < *b; });
        out += "{\n";
        for (std::size_t i = 0; i < keys.size(); ++i) {
            out += indent + escapedJsonString(*keys[i]) + " : ";
            appendSortedPretty(out, value.at(*keys[i]), depth + 1);
            out += i + 1 < keys.size() ? ",\n" : "\n";
        }
        out += closingIndent + "}";
    } else if (value.is_array()) {
        if (value.empty()) {
            out += "[]";
            return;
        }
        out += "[\n";
        for (std::size_t i = 0; i < value.size(); ++i) {
            out += indent;
            appendSortedPretty(out, value[i], depth + 1);
            out += i + 1 < value.size() ? ",\n" : "\n";
        }
        out += closingIndent + "]";
    } else if (value.is_string()) {
        out += escapedJsonString(value.get_ref<const std::string&>());
    } else {
        // Numbers, flags and null keep nlohmann's own text.
        out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
}

}  // namespace

std::string toSortedPrettyJsonText(const Json& value) {
    std::string out;
    appendSortedPretty(out, value, 0);
    return out;
}

Json parseJsonText(std::string_view text) {
    try {
        // Stored documents come from outside the process as much as any other program's file.
        return parseOutsideJson(text);
    } catch (const JsonNestingError& error) {
        // Nesting past the gate's limit becomes dataCorrupted with the gate's own message.
        throw DecodingError(DecodingError::Kind::dataCorrupted, {}, error.what());
    } catch (const Json::parse_error& error) {
        throw DecodingError(
            DecodingError::Kind::dataCorrupted, {},
            "Die Daten sind kein gültiges JSON (Fehler bei Byte " + std::to_string(error.byte) + ").");
    } catch (const Json::exception&) {
        throw DecodingError(DecodingError::Kind::dataCorrupted, {},
                            "Die Daten sind kein gültiges JSON (eine Zahl ist zu groß).");
    }
}

bool jsonNestingWithin(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // Fails at the first bracket past the limit: with limit 2, "[[[" fails at the third.
            if (++depth > limit) {
                return false;
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

}  // namespace velmora::support
