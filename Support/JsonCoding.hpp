#pragma once

#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Support/Date.hpp"
#include "Support/RawValueEnum.hpp"

// The one rule set by which stored records become JSON and back. It follows the Mac platform's keyed
// coding, so that a document stored on a Mac reads the same here and the other way round:
//
//   platform keyed container                here
//   container.encode(x, forKey: .k)         JsonObjectEncoder::encode("k", x)
//   container.encodeIfPresent(x, ...)       JsonObjectEncoder::encodeIfPresent("k", x)
//   container.decode(T.self, forKey: .k)    JsonKeyedDecoder::decode<T>("k")
//   container.decodeIfPresent(T.self, ...)  JsonKeyedDecoder::decodeIfPresent<T>("k")
//   enum with associated values             encodeEnumCase / decodeEnumCase(s)
//   DecodingError                           DecodingError (same four kinds, coding path, description)
//
// A type becomes codable by specialising JsonCoding<T> with `static Json encode(const T&)` and
// `static T decode(const JsonDecoder&)`. Texts, flags, integers, doubles, Date, raw-value enumerations
// (RawValueEnum.hpp), vectors and sets of codable types are codable already.

namespace velmora::support {

using Json = nlohmann::ordered_json;

// Keys from the document's root to the value concerned; an element of an array is named "Index N",
// as the platform's decoder names it.
using CodingPath = std::vector<std::string>;

std::string codingPathText(const CodingPath& path);

class DecodingError : public std::exception {
  public:
    enum class Kind { typeMismatch, valueNotFound, keyNotFound, dataCorrupted };

    DecodingError(Kind kind, CodingPath codingPath, std::string debugDescription);

    Kind kind() const noexcept { return kind_; }
    const CodingPath& codingPath() const noexcept { return codingPath_; }
    const std::string& debugDescription() const noexcept { return debugDescription_; }
    const char* what() const noexcept override { return debugDescription_.c_str(); }

    // The description prefixed with the coding path, for log lines: "signing.kind: …".
    std::string describe() const;

  private:
    Kind kind_;
    CodingPath codingPath_;
    std::string debugDescription_;
};

// Encoding fails only for a number that JSON cannot carry (NaN, infinity); writing null in its place
// would turn a whole stored snapshot unreadable on the next load.
class EncodingError : public std::exception {
  public:
    enum class Kind { invalidValue };

    EncodingError(Kind kind, std::string debugDescription);

    Kind kind() const noexcept { return kind_; }
    const std::string& debugDescription() const noexcept { return debugDescription_; }
    const char* what() const noexcept override { return debugDescription_.c_str(); }

  private:
    Kind kind_;
    std::string debugDescription_;
};

// The exact text of the platform's decoder for an associated-value enumeration object that does not
// name exactly one known case; stored data and tests compare it verbatim.
inline constexpr std::string_view invalidEnumCaseCountDescription =
    "Invalid number of keys found, expected one.";

// The key under which an unlabelled associated value is stored.
inline constexpr std::string_view unlabelledValueKey = "_0";

template <class T>
struct JsonCoding;

template <class T>
Json encodeJson(const T& value) {
    return JsonCoding<T>::encode(value);
}

// A whole number is written without a fraction (60, not 60.0); any other finite value is written so that
// reading it back gives the same double. Throws EncodingError for NaN and infinity.
Json encodeNumber(double value);
inline Json encodeDate(Date date) {
    return encodeNumber(date.secondsSinceReferenceDate);
}

class JsonKeyedDecoder;

// One value of a document being decoded, with the path that leads to it.
class JsonDecoder {
  public:
    explicit JsonDecoder(const Json& value, CodingPath codingPath = {});

    const Json& json() const noexcept { return *value_; }
    const CodingPath& codingPath() const noexcept { return codingPath_; }
    bool isNull() const noexcept { return value_->is_null(); }

    template <class T>
    T decode() const {
        return JsonCoding<T>::decode(*this);
    }

    // Each of these fails with valueNotFound for null and typeMismatch for another kind of value.
    bool decodeBool() const;
    std::string decodeString() const;
    double decodeDouble() const;  // any JSON number
    Date decodeDate() const { return Date{decodeDouble()}; }
    template <std::integral I>
    I decodeInteger() const;  // a number with an integral value that fits I, else dataCorrupted
    JsonKeyedDecoder object() const;
    std::size_t arrayCount() const;                // checks that the value is an array
    JsonDecoder element(std::size_t index) const;  // of an array already checked by arrayCount()

    [[noreturn]] void throwTypeMismatch(std::string_view expected) const;
    [[noreturn]] void throwDataCorrupted(std::string description) const;

  private:
    [[noreturn]] void throwIntegerOutOfRange() const;
    void requireNotNull(std::string_view expected) const;

    const Json* value_;
    CodingPath codingPath_;
};

// A JSON object being decoded. Keys not asked for are ignored.
class JsonKeyedDecoder {
  public:
    JsonKeyedDecoder(const Json& object, CodingPath codingPath);

    const Json& json() const noexcept { return *object_; }
    const CodingPath& codingPath() const noexcept { return codingPath_; }

    // Whether the key is there at all, even with null.
    bool contains(std::string_view key) const;
    // Whether the key is there with a value other than null.
    bool hasValue(std::string_view key) const;

    // The value under a key that must be there: keyNotFound when it is missing. A null passes through,
    // so that decoding it as anything gives valueNotFound.
    JsonDecoder value(std::string_view key) const;
    JsonKeyedDecoder nestedObject(std::string_view key) const { return value(key).object(); }

    template <class T>
    T decode(std::string_view key) const {
        return value(key).template decode<T>();
    }

    // A missing key and null both read as absent.
    template <class T>
    std::optional<T> decodeIfPresent(std::string_view key) const {
        if (!hasValue(key)) {
            return std::nullopt;
        }
        return value(key).template decode<T>();
    }

    // A data-corruption error located at the key, for checks a type makes beyond the shape of its values.
    [[noreturn]] void throwDataCorrupted(std::string_view key, std::string description) const;

  private:
    const Json* find(std::string_view key) const;

    const Json* object_;
    CodingPath codingPath_;
};

// Builds one stored object; keys appear in the order they are written.
class JsonObjectEncoder {
  public:
    template <class T>
    JsonObjectEncoder& encode(std::string_view key, const T& value) {
        object_[std::string(key)] = encodeJson(value);
        return *this;
    }

    // An absent value leaves its key out.
    template <class T>
    JsonObjectEncoder& encodeIfPresent(std::string_view key, const std::optional<T>& value) {
        if (value) {
            encode(key, *value);
        }
        return *this;
    }

    const Json& json() const noexcept { return object_; }
    // Hands the object over; the encoder holds an empty object afterwards.
    Json finish() { return std::exchange(object_, Json::object()); }

  private:
    Json object_ = Json::object();
};

// ---- Enumerations with associated values ----
//
// Stored as {"caseName": {label: value, …}}: an unlabelled value under "_0", a case without values as {}.

Json encodeEnumCase(std::string_view caseName, Json associatedValues = Json::object());

struct DecodedEnumCase {
    std::size_t index;        // position of the case in the list of case names given
    std::string_view name;    // that case name
    JsonKeyedDecoder values;  // the object of its associated values
};

// Finds the one case that a stored enumeration object names. Only keys that are case names count; none
// or more than one of them fails with typeMismatch and invalidEnumCaseCountDescription at the object's
// path. The value under the case key must be an object.
DecodedEnumCase decodeEnumCase(const JsonDecoder& decoder, std::span<const std::string_view> caseNames);

template <class T>
struct EnumCaseDecoder {
    std::string_view name;
    std::function<T(const JsonKeyedDecoder&)> decode;
};

// Decodes an associated-value enumeration by its cases:
//
//   return decodeEnumCases<AppOrigin>(decoder, {
//       {"appStore", [](const JsonKeyedDecoder&) { return AppOrigin{AppOrigin::AppStore{}}; }},
//       {"homebrew", [](const JsonKeyedDecoder& v) { return
//       AppOrigin{AppOrigin::Homebrew{v.decode<std::string>("cask")}}; }},
//   });
template <class T>
T decodeEnumCases(const JsonDecoder& decoder, std::initializer_list<EnumCaseDecoder<T>> cases) {
    std::vector<std::string_view> names;
    names.reserve(cases.size());
    for (const auto& c : cases) {
        names.push_back(c.name);
    }
    const DecodedEnumCase found = decodeEnumCase(decoder, names);
    return std::data(cases)[found.index].decode(found.values);
}

// ---- Documents ----

// Compact text without whitespace or key sorting. Bytes that are not UTF-8 (a path read from disk may
// hold such) are written as U+FFFD instead of failing the whole document.
std::string toJsonText(const Json& value);

// The platform encoder's pretty, sorted form: two spaces of indent per level, one member or element a
// line, `"key" : value`, object keys in ascending byte order, and "/" escaped as "\/" as that encoder
// writes it. Empty objects and arrays stay on one line. Non-UTF-8 bytes as in toJsonText.
std::string toSortedPrettyJsonText(const Json& value);

// Parses a stored document; text that is no JSON fails with dataCorrupted at the empty path.
Json parseJsonText(std::string_view text);

// Whether no array or object in `text` lies more than `limit` levels deep. Copying, comparing and
// writing a Json value recurse once per level, so text from outside is checked before it is parsed:
// a hundred thousand nested arrays would overflow the stack. Brackets inside strings do not count;
// text that is no JSON may pass, the parser refuses it then.
bool jsonNestingWithin(std::string_view text, std::size_t limit);

template <class T>
T decodeJson(const Json& value) {
    return JsonDecoder(value).decode<T>();
}

// ---- Codings of the basic types ----

template <>
struct JsonCoding<Json> {
    static Json encode(const Json& value) { return value; }
    static Json decode(const JsonDecoder& decoder) { return decoder.json(); }
};

template <>
struct JsonCoding<bool> {
    static Json encode(bool value) { return Json(value); }
    static bool decode(const JsonDecoder& decoder) { return decoder.decodeBool(); }
};

template <>
struct JsonCoding<std::string> {
    static Json encode(const std::string& value) { return Json(value); }
    static std::string decode(const JsonDecoder& decoder) { return decoder.decodeString(); }
};

template <std::integral I>
requires(!std::same_as<I, bool>) struct JsonCoding<I> {
    static Json encode(I value) { return Json(value); }
    static I decode(const JsonDecoder& decoder) { return decoder.decodeInteger<I>(); }
};

template <>
struct JsonCoding<double> {
    static Json encode(double value) { return encodeNumber(value); }
    static double decode(const JsonDecoder& decoder) { return decoder.decodeDouble(); }
};

template <>
struct JsonCoding<Date> {
    static Json encode(Date value) { return encodeDate(value); }
    static Date decode(const JsonDecoder& decoder) { return decoder.decodeDate(); }
};

template <RawValueEnum E>
struct JsonCoding<E> {
    static Json encode(E value) { return Json(std::string(rawValue(value))); }
    static E decode(const JsonDecoder& decoder) {
        const std::string text = decoder.decodeString();
        if (const auto value = parseRawValue<E>(text)) {
            return *value;
        }
        decoder.throwDataCorrupted("Ungültiger Wert \"" + text + "\" für " +
                                   std::string(RawValueTraits<E>::typeName) + ".");
    }
};

template <class T>
struct JsonCoding<std::vector<T>> {
    static Json encode(const std::vector<T>& values) {
        Json array = Json::array();
        for (const auto& value : values) {
            array.push_back(encodeJson(value));
        }
        return array;
    }
    static std::vector<T> decode(const JsonDecoder& decoder) {
        const std::size_t count = decoder.arrayCount();
        std::vector<T> values;
        values.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            values.push_back(decoder.element(i).template decode<T>());
        }
        return values;
    }
};

// A set is an array whose order carries no meaning; repeated elements read back as one.
template <class T, class Compare>
struct JsonCoding<std::set<T, Compare>> {
    static Json encode(const std::set<T, Compare>& values) {
        Json array = Json::array();
        for (const auto& value : values) {
            array.push_back(encodeJson(value));
        }
        return array;
    }
    static std::set<T, Compare> decode(const JsonDecoder& decoder) {
        const std::size_t count = decoder.arrayCount();
        std::set<T, Compare> values;
        for (std::size_t i = 0; i < count; ++i) {
            values.insert(decoder.element(i).template decode<T>());
        }
        return values;
    }
};

// ---- Integer decoding ----

template <std::integral I>
I JsonDecoder::decodeInteger() const {
    requireNotNull("ganze Zahl");
    const Json& v = *value_;
    if (v.is_number_unsigned()) {
        const auto n = v.get<std::uint64_t>();
        if (std::in_range<I>(n)) {
            return static_cast<I>(n);
        }
    } else if (v.is_number_integer()) {
        const auto n = v.get<std::int64_t>();
        if (std::in_range<I>(n)) {
            return static_cast<I>(n);
        }
    } else if (v.is_number_float()) {
        // A writer may have stored an integral count as 3.0; the value, not its spelling, decides.
        const double d = v.get<double>();
        constexpr double twoTo63 = 9223372036854775808.0;
        if (std::isfinite(d) && std::trunc(d) == d && d >= -twoTo63 && d < 2 * twoTo63) {
            if (d < 0) {
                const auto n = static_cast<std::int64_t>(d);
                if (std::in_range<I>(n)) {
                    return static_cast<I>(n);
                }
            } else {
                const auto n = static_cast<std::uint64_t>(d);
                if (std::in_range<I>(n)) {
                    return static_cast<I>(n);
                }
            }
        }
    } else {
        throwTypeMismatch("ganze Zahl");
    }
    throwIntegerOutOfRange();
}

}  // namespace velmora::support
