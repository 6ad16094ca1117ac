#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "Ostrakit/Records/InstalledApp.hpp"

namespace ostrakit {

// Which installed application owns an identifier found in the Library. The list is ordered longest
// first, so the first match is the most specific owner: with com.foo.app and com.foo.app.pro
// installed, com.foo.app.pro.cache belongs to the second.
struct BundleIDOwnership {
    // Lower-cased, each with at least two labels and no empty one, without duplicates; longest first
    // (in characters), equal lengths in plain string order.
    std::vector<std::string> identifiers;

    BundleIDOwnership() = default;
    explicit BundleIDOwnership(const std::vector<std::string>& identifiers);
    // Every application with a bundle identifier, except Apple identifiers that are not a removable
    // Apple application (the system's own).
    BundleIDOwnership(const std::vector<InstalledApp>& apps, const std::set<std::string>& systemIdentifiers);

    // The first identifier that equals the given one (lower-cased) or, having at least three labels,
    // continues into it after a ".".
    //
    // Every identifier that can match is the given one or a prefix of it ending before a dot, and the
    // list puts the longer of two such prefixes first; so looking the prefixes up from the longest
    // down gives the list's first match without walking the list, which matters when a scan asks for
    // every entry of every location.
    std::optional<std::string> owner(std::string_view identifier) const;

    friend bool operator==(const BundleIDOwnership& a, const BundleIDOwnership& b) {
        return a.identifiers == b.identifiers;
    }

  private:
    std::unordered_set<std::string> lookup_;
};

}  // namespace ostrakit
