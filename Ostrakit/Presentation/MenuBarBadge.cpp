/*
 * Works out the menu-bar badge and its spoken label from an unread count. Up to nine unread
 * changes show as digits, more show as a dot, and none shows nothing. The hash mixes the variant's
 * index with the count so the cases stay apart.
 */
#include "Ostrakit/Presentation/MenuBarBadge.hpp"

#include "Support/Hasher.hpp"

namespace ostrakit {

MenuBarBadge::MenuBarBadge(std::int64_t unreadCount) {
    // Examples: 12 becomes a Dot, 3 becomes Count 3, and 0 or a negative count leaves the default
    // None.
    if (unreadCount > maximumCount) {
        value = Dot{};
    } else if (unreadCount >= 1) {
        // The count here is between 1 and 9, so narrowing it to int loses nothing.
        value = Count{static_cast<int>(unreadCount)};
    }
}

std::optional<std::string> MenuBarBadge::text() const {
    if (const auto* count = std::get_if<Count>(&value)) {
        return std::to_string(count->count);
    }
    return std::nullopt;
}

std::string MenuBarBadge::accessibilityLabel(std::int64_t unreadCount) {
    if (unreadCount < 1) {
        return "Velmora";
    }
    if (unreadCount == 1) {
        return "Velmora, 1 ungelesene Änderung";
    }
    return "Velmora, " + std::to_string(unreadCount) + " ungelesene Änderungen";
}

}  // namespace ostrakit

std::size_t std::hash<ostrakit::MenuBarBadge>::operator()(const ostrakit::MenuBarBadge& value) const {
    velmora::support::Hasher hasher;
    // The index alone tells None and Dot apart, since neither carries data.
    hasher.add(value.value.index());
    if (const auto* count = std::get_if<ostrakit::MenuBarBadge::Count>(&value.value)) {
        hasher.add(count->count);
    }
    return hasher.value();
}
