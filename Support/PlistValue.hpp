#pragma once

#include <compare>
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Support/Date.hpp"

namespace velmora::support {

enum class PlistFormat { xml, binary };

class PlistError : public std::runtime_error {
  public:
    enum class Kind {
        // Not a property list in either format, or nested deeper than we follow.
        malformed,
        // Larger than libplist can take (its lengths are 32-bit).
        tooLarge,
        // A string or key with a NUL byte: libplist would cut it short without a word.
        unrepresentable,
    };

    PlistError(Kind kind, std::string message) : std::runtime_error(std::move(message)), kind_(kind) {}
    Kind kind() const { return kind_; }

  private:
    Kind kind_;
};

// One property-list value as libplist 2.2 reads and writes it, without libplist types leaking out.
//
// Integers: plists store up to 64 bits, signed, and binary plists also carry unsigned values above
// INT64_MAX. Such a value is kept as unsigned (integer() is then absent, unsignedInteger() present),
// so it survives a round trip instead of turning negative.
// UIDs (keyed-archiver references) exist only in binary plists; in XML libplist writes them as the
// usual {"CF$UID": n} dictionary, which reads back as a dictionary.
// A default-constructed value is an empty dictionary, the usual root of a plist.
class PlistValue {
  public:
    using Array = std::vector<PlistValue>;
    using Dictionary = std::map<std::string, PlistValue>;
    using Data = std::vector<std::uint8_t>;
    struct Uid {
        std::uint64_t value = 0;
        friend bool operator==(const Uid&, const Uid&) = default;
    };

    enum class Kind { boolean, integer, real, string, data, date, array, dictionary, uid };

    // Nesting deeper than this is refused as malformed; nothing real comes close.
    static constexpr int maxDepth = 512;

    PlistValue() : storage_(Dictionary{}) {}
    PlistValue(bool value) : storage_(value) {}
    template <std::integral T>
    requires(!std::same_as<T, bool>) PlistValue(T value) {
        if constexpr (std::is_signed_v<T>) {
            storage_ = static_cast<std::int64_t>(value);
        } else {
            setUnsigned(static_cast<std::uint64_t>(value));
        }
    }
    PlistValue(double value) : storage_(value) {}
    PlistValue(std::string value) : storage_(std::move(value)) {}
    PlistValue(std::string_view value) : storage_(std::string(value)) {}
    PlistValue(const char* value) : storage_(std::string(value)) {}
    PlistValue(Data value) : storage_(std::move(value)) {}
    PlistValue(Date value) : storage_(value) {}
    PlistValue(Array value) : storage_(std::move(value)) {}
    PlistValue(Dictionary value) : storage_(std::move(value)) {}
    PlistValue(Uid value) : storage_(value) {}

    PlistValue(const PlistValue&) = default;
    PlistValue(PlistValue&&) = default;
    PlistValue& operator=(const PlistValue&) = default;
    PlistValue& operator=(PlistValue&&) = default;
    // Takes nested arrays and dictionaries apart one level at a time, so a value nested as deep as a
    // plist may be is freed on any stack, in any build.
    ~PlistValue();

    Kind kind() const;
    bool isBoolean() const { return kind() == Kind::boolean; }
    bool isInteger() const { return kind() == Kind::integer; }
    bool isReal() const { return kind() == Kind::real; }
    bool isString() const { return kind() == Kind::string; }
    bool isData() const { return kind() == Kind::data; }
    bool isDate() const { return kind() == Kind::date; }
    bool isArray() const { return kind() == Kind::array; }
    bool isDictionary() const { return kind() == Kind::dictionary; }
    bool isUid() const { return kind() == Kind::uid; }

    // Each accessor answers only for its own case; a string "1" is no integer.
    std::optional<bool> boolean() const;
    // Absent for unsigned values above INT64_MAX.
    std::optional<std::int64_t> integer() const;
    // Absent for negative integers.
    std::optional<std::uint64_t> unsignedInteger() const;
    std::optional<double> real() const;
    // An integer or a real as a double; plists written by hand mix the two freely.
    std::optional<double> number() const;
    const std::string* string() const;
    const Data* data() const;
    std::optional<Date> date() const;
    const Array* array() const;
    Array* array();
    const Dictionary* dictionary() const;
    Dictionary* dictionary();
    std::optional<std::uint64_t> uid() const;

    // The value under a key of a dictionary; null when this is no dictionary or the key is missing.
    const PlistValue* get(std::string_view key) const;
    // Shortcuts for the common "string/bool under a key" look-ups.
    const std::string* stringForKey(std::string_view key) const;
    std::optional<bool> booleanForKey(std::string_view key) const;

    // Reads XML or binary, told apart by the "bplist00" magic. An XML <integer> or <real> whose text
    // is no number is malformed (libplist alone would read it as 0). Throws PlistError.
    static PlistValue parse(std::string_view bytes, PlistFormat* formatOut = nullptr);
    static std::optional<PlistValue> tryParse(std::string_view bytes, PlistFormat* formatOut = nullptr);
    // Every format the platform reads another program's plist in: binary, XML, then the old text
    // format (OpenStepPlist). Absent when none of them takes the bytes.
    static std::optional<PlistValue> parseAnyFormat(std::string_view bytes);
    static PlistFormat detectFormat(std::string_view bytes);

    // Throws PlistError (unrepresentable) for strings or keys with a NUL byte.
    std::string serialize(PlistFormat format) const;

    // File helpers on host paths (see FileIO.hpp for the rules); throw FileAccessError or PlistError.
    static PlistValue readFromFile(const std::filesystem::path& path, std::size_t maxBytes,
                                   PlistFormat* formatOut = nullptr);
    void writeToFile(const std::filesystem::path& path, PlistFormat format) const;

    friend bool operator==(const PlistValue&, const PlistValue&) = default;

  private:
    void setUnsigned(std::uint64_t value) {
        if (value > static_cast<std::uint64_t>(INT64_MAX)) {
            storage_ = value;
        } else {
            storage_ = static_cast<std::int64_t>(value);
        }
    }

    // int64_t and uint64_t are both the integer case; uint64_t only ever holds values above INT64_MAX.
    std::variant<bool, std::int64_t, std::uint64_t, double, std::string, Data, Date, Array, Dictionary, Uid>
        storage_;
};

std::string_view kindName(PlistValue::Kind kind);

}  // namespace velmora::support
