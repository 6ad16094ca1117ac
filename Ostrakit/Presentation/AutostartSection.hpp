#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "Ostrakit/Presentation/GroupSeverities.hpp"
#include "Ostrakit/Presentation/SeverityIndex.hpp"
#include "Ostrakit/Records/AutostartItem.hpp"
#include "Ostrakit/Records/SharedRecords.hpp"

namespace ostrakit {

// The autostart items of one kind, with the severities of exactly these items.
struct AutostartSection {
    AutostartKind kind = AutostartKind::loginItem;
    // Shared with the other lists of the same snapshot.
    std::vector<SharedAutostartItem> items;
    GroupSeverities severities;

    AutostartSection() = default;
    // Keeps the order of the items it is given; keeps only the index entries of these items.
    AutostartSection(AutostartKind kind, std::vector<SharedAutostartItem> items, const SeverityIndex& severities);

    AutostartKind id() const { return kind; }
    // "Anmeldeobjekte", "LaunchAgents", "LaunchDaemons", "Hintergrundobjekte".
    std::string_view title() const;
    std::optional<RiskFinding::Severity> highestSeverity() const { return severities.highest(); }
    bool isFlagged() const { return highestSeverity().has_value(); }
    // The severity of the section's item with the identifier; none when it is not flagged or not here.
    std::optional<RiskFinding::Severity> severity(std::string_view recordID) const;

    friend bool operator==(const AutostartSection&, const AutostartSection&) = default;
};

}  // namespace ostrakit

template <>
struct std::hash<ostrakit::AutostartSection> {
    std::size_t operator()(const ostrakit::AutostartSection& value) const;
};
