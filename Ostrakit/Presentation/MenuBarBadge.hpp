#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace ostrakit {

// What the menu-bar item shows beside its icon for the unread changes.
struct MenuBarBadge {
    static constexpr int maximumCount = 9;

    struct None {
        friend bool operator==(const None&, const None&) = default;
    };
    struct Count {
        int count = 0;
        friend bool operator==(const Count&, const Count&) = default;
    };
    struct Dot {
        friend bool operator==(const Dot&, const Dot&) = default;
    };
    std::variant<None, Count, Dot> value;

    MenuBarBadge() = default;
    explicit MenuBarBadge(std::int64_t unreadCount);

    template <class Case>
    bool is() const {
        return std::holds_alternative<Case>(value);
    }
    // The digits of a count; none for no badge and for the dot.
    std::optional<std::string> text() const;
    // "Velmora", "Velmora, 1 ungelesene Änderung", "Velmora, <n> ungelesene Änderungen".
    static std::string accessibilityLabel(std::int64_t unreadCount);

    friend bool operator==(const MenuBarBadge&, const MenuBarBadge&) = default;
};

}  // namespace ostrakit

template <>
struct std::hash<ostrakit::MenuBarBadge> {
    std::size_t operator()(const ostrakit::MenuBarBadge& value) const;
};
