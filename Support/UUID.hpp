#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::support {

// A 128-bit universally unique identifier, as the platform's UUID: random ones are version 4, the text
// form is the upper-case 8-4-4-4-12 hex form ("E621E1F8-C36C-495A-93FC-0C247A3E6E5F").
struct UUID {
    std::array<std::uint8_t, 16> bytes{};

    // A fresh version-4 identifier from the kernel's random source.
    static UUID random();
    // Reads the 8-4-4-4-12 form in either letter case; anything else is no UUID.
    static std::optional<UUID> parse(std::string_view text);
    // Exactly 16 bytes, else no UUID.
    static std::optional<UUID> fromBytes(std::string_view bytes);

    std::string uuidString() const;

    friend auto operator<=>(const UUID&, const UUID&) = default;
};

}  // namespace velmora::support

template <>
struct std::hash<velmora::support::UUID> {
    std::size_t operator()(const velmora::support::UUID& value) const noexcept;
};
