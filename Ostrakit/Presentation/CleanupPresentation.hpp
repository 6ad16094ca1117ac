#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Ostrakit/Actions/RemovalPlan.hpp"
#include "Ostrakit/Leftovers/OrphanScanResult.hpp"
#include "Ostrakit/Presentation/LeftoverSection.hpp"

namespace ostrakit {

// The cleanup page: what removed applications left behind, grouped by the identifier that owned the
// files, their autostart items and grants, notes on how complete the search was, and what starts ticked.
struct CleanupPresentation {
    struct Group {
        std::string identifier;
        std::vector<LeftoverSection> sections;
        std::string sizeText;
        // Some row of the group does not start ticked.
        bool isUncertain = false;

        const std::string& id() const { return identifier; }
        friend bool operator==(const Group&, const Group&) = default;
    };

    std::vector<Group> groups;
    std::vector<AutostartItem> autostartItems;
    std::vector<PermissionGrant> grants;
    std::optional<std::string> grantsNote;
    std::optional<std::string> coverageNote;
    std::optional<std::string> unreadableNote;
    // Every safe file (none when the search was incomplete) and every autostart item; never a grant
    // (the executor still applies the policy to what is ticked).
    RemovalSelection initialSelection;

    CleanupPresentation(const OrphanScanResult& result, std::string_view home);

    // No groups, autostart items or grants; the notes do not count.
    bool isEmpty() const { return groups.empty() && autostartItems.empty() && grants.empty(); }
    // Counts files and autostart items only; grants cannot be removed here.
    std::string selectionSummary(const RemovalSelection& selection) const;

    friend bool operator==(const CleanupPresentation&, const CleanupPresentation&) = default;
};

}  // namespace ostrakit

template <>
struct std::hash<ostrakit::CleanupPresentation::Group> {
    std::size_t operator()(const ostrakit::CleanupPresentation::Group& value) const;
};

template <>
struct std::hash<ostrakit::CleanupPresentation> {
    std::size_t operator()(const ostrakit::CleanupPresentation& value) const;
};
