#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Ostrakit/Actions/RemovalPlan.hpp"
#include "Ostrakit/Leftovers/LeftoverCandidate.hpp"
#include "Ostrakit/Presentation/LeftoverSection.hpp"
#include "Ostrakit/Records/ActionPolicy.hpp"
#include "Ostrakit/Records/AutostartItem.hpp"
#include "Ostrakit/Records/PermissionGrant.hpp"

namespace ostrakit {

// "Nicht durchsucht (keine Leserechte): ~/Library/Caches, …"; none for no locations.
std::optional<std::string> unreadableNote(const std::vector<std::string>& locations, std::string_view home);

// The one summary of the removal sheet and the cleanup page: "Ausgewählt: " and the counts, or "Nichts
// ausgewählt". Identifiers that match nothing are ignored.
std::string selectionSummary(const RemovalSelection& selection, const std::vector<LeftoverSection>& sections,
                             const std::vector<PermissionGrant>& grants,
                             const std::vector<AutostartItem>& autostartItems);

// The first page of the removal sheet: what the application left in the Library by kind, the grants
// that would be reset and the autostart items that would be removed, and what starts ticked.
struct RemovalReview {
    std::vector<LeftoverSection> sections;
    std::vector<PermissionGrant> grants;
    std::vector<AutostartItem> autostartItems;
    std::optional<std::string> unreadableNote;
    // Safe files, and the grants and items the policy allows.
    RemovalSelection initialSelection;

    RemovalReview(const LeftoverScanResult& scan, std::vector<PermissionGrant> grants,
                  std::vector<AutostartItem> autostartItems, std::string_view home,
                  const ActionPolicy& policy);

    // "Ausgewählt: 2 Objekte (12 MB), 1 Berechtigung, 1 Autostart-Eintrag", or "Nichts ausgewählt".
    std::string selectionSummary(const RemovalSelection& selection) const;

    friend bool operator==(const RemovalReview&, const RemovalReview&) = default;
};

}  // namespace ostrakit

template <>
struct std::hash<ostrakit::RemovalReview> {
    std::size_t operator()(const ostrakit::RemovalReview& value) const;
};
