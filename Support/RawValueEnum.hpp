#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace velmora::support {

// The one pattern for enumerations whose cases have a text form (their "raw value"). An enumeration opts in
// with a specialisation that names the type (for error texts) and lists every case with its text, in
// declared order; that order is the order of allCases():
//
//   enum class AutostartDomain { user, system };
//   template <>
//   struct velmora::support::RawValueTraits<AutostartDomain> {
//       static constexpr std::string_view typeName = "AutostartDomain";
//       static constexpr std::array cases{
//           std::pair{AutostartDomain::user, std::string_view{"user"}},
//           std::pair{AutostartDomain::system, std::string_view{"system"}},
//       };
//   };
//
// The specialisation must be visible wherever rawValue, parseRawValue or the JSON coding of the type is
// used, so it belongs in the header that declares the enumeration, written at global scope with the
// qualified name as above (or inside namespace velmora::support), never inside another namespace. Parsing
// compares bytes exactly: letter case matters.
template <class E>
struct RawValueTraits;

template <class E>
concept RawValueEnum = std::is_enum_v<E> && requires {
    { RawValueTraits<E>::typeName } -> std::convertible_to<std::string_view>;
    RawValueTraits<E>::cases.size();
    { RawValueTraits<E>::cases[0].first } -> std::convertible_to<E>;
    { RawValueTraits<E>::cases[0].second } -> std::convertible_to<std::string_view>;
};

template <RawValueEnum E>
constexpr std::string_view rawValue(E value) {
    for (const auto& [candidate, text] : RawValueTraits<E>::cases) {
        if (candidate == value) {
            return text;
        }
    }
    // Only a cast from an integer can produce a value outside the listed cases.
    throw std::logic_error("Wert außerhalb der Fälle von " + std::string(RawValueTraits<E>::typeName));
}

template <RawValueEnum E>
constexpr std::optional<E> parseRawValue(std::string_view text) {
    for (const auto& [candidate, candidateText] : RawValueTraits<E>::cases) {
        if (candidateText == text) {
            return candidate;
        }
    }
    return std::nullopt;
}

template <RawValueEnum E>
constexpr auto allCases() {
    constexpr std::size_t count = RawValueTraits<E>::cases.size();
    std::array<E, count> result{};
    for (std::size_t i = 0; i < count; ++i) {
        result[i] = RawValueTraits<E>::cases[i].first;
    }
    return result;
}

}  // namespace velmora::support
