#pragma once

#include <cstddef>
#include <functional>

#include "Ostrakit/Presentation/InventoryFilter.hpp"

namespace velmora::app {

// The filter of a list of permission grants or autostart items: state, scope and whether only flagged
// records are shown. Active when any field differs from the default (all, all, off).
struct ListFilter {
    ostrakit::GrantStateFilter state = ostrakit::GrantStateFilter::all;
    ostrakit::ScopeFilter scope = ostrakit::ScopeFilter::all;
    bool onlyFlagged = false;

    bool isActive() const { return !(*this == ListFilter{}); }
    // Only the "Nur auffällige" switch is on.
    bool isOnlyFlagged() const {
        return *this == ListFilter{ostrakit::GrantStateFilter::all, ostrakit::ScopeFilter::all, true};
    }

    friend bool operator==(const ListFilter&, const ListFilter&) = default;
};

}  // namespace velmora::app

template <>
struct std::hash<velmora::app::ListFilter> {
    std::size_t operator()(const velmora::app::ListFilter& filter) const noexcept {
        std::size_t seed = std::hash<int>{}(static_cast<int>(filter.state));
        seed = seed * 31 + std::hash<int>{}(static_cast<int>(filter.scope));
        return seed * 31 + std::hash<bool>{}(filter.onlyFlagged);
    }
};
