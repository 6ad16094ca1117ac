#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "Support/Date.hpp"
#include "Support/RawValueEnum.hpp"

namespace velmora::support {

// Feeds the fields of a value record, in declared order, into one hash, for the std::hash
// specialisations of records. Optionals feed a presence marker first, so an absent value and a
// present empty one hash differently; raw-value enumerations feed their text; containers their size
// and then their elements. Equal values hash equally; the mixing is ours to change.
class Hasher {
  public:
    Hasher& add(bool value) { return mix(value ? 1u : 0u); }
    Hasher& add(std::string_view text) { return mix(std::hash<std::string_view>{}(text)); }
    Hasher& add(const std::string& text) { return add(std::string_view(text)); }
    Hasher& add(const char* text) { return add(std::string_view(text)); }
    Hasher& add(Date date) { return add(date.secondsSinceReferenceDate); }
    Hasher& add(double value) {
        // +0 and -0 compare equal, so they must hash equally.
        return mix(value == 0.0 ? 0u : std::hash<double>{}(value));
    }

    template <class T>
    requires std::is_integral_v<T> Hasher& add(T value) { return mix(static_cast<std::uint64_t>(value)); }

    template <RawValueEnum E>
    Hasher& add(E value) {
        return add(rawValue(value));
    }

    template <class T>
    Hasher& add(const std::optional<T>& value) {
        if (!value) {
            return mix(0u);
        }
        mix(1u);
        return add(*value);
    }

    template <class T>
    Hasher& add(const std::vector<T>& values) {
        mix(values.size());
        for (const auto& value : values) {
            add(value);
        }
        return *this;
    }

    template <class T>
    Hasher& add(const std::set<T>& values) {
        mix(values.size());
        for (const auto& value : values) {
            add(value);
        }
        return *this;
    }

    template <class K, class V>
    Hasher& add(const std::map<K, V>& values) {
        mix(values.size());
        for (const auto& [key, value] : values) {
            add(key);
            add(value);
        }
        return *this;
    }

    // Any other type: its own std::hash, as the record types provide.
    template <class T>
    requires(!std::is_integral_v<T> && !std::is_enum_v<T>) && requires(const T& v) { std::hash<T>{}(v); }
    Hasher& add(const T& value) { return mix(std::hash<T>{}(value)); }

    std::size_t value() const { return static_cast<std::size_t>(state_); }

  private:
    Hasher& mix(std::uint64_t value) {
        // The 64-bit finaliser of MurmurHash3 over the running state, so field order matters.
        std::uint64_t x = state_ ^ (value + 0x9E3779B97F4A7C15ull + (state_ << 6) + (state_ >> 2));
        x ^= x >> 33;
        x *= 0xFF51AFD7ED558CCDull;
        x ^= x >> 33;
        x *= 0xC4CEB53FE85C2A3Bull;
        x ^= x >> 33;
        state_ = x;
        return *this;
    }

    std::uint64_t state_ = 0x84222325CBF29CE4ull;
};

}  // namespace velmora::support
