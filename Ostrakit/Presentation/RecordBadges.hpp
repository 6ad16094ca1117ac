#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

#include "Ostrakit/History/HistoryEvent.hpp"
#include "Ostrakit/Monitoring/CleanupHints.hpp"
#include "Ostrakit/Monitoring/RiskFinding.hpp"
#include "Ostrakit/Presentation/PresentationTone.hpp"
#include "Ostrakit/Presentation/SeverityIndex.hpp"
#include "Support/Date.hpp"

namespace ostrakit {

// One small mark of a list row: "neu", "prüfen" with the severity, or "aufräumen".
struct RecordBadge {
    struct New {
        friend bool operator==(const New&, const New&) = default;
    };
    struct Review {
        RiskFinding::Severity severity = RiskFinding::Severity::low;
        friend bool operator==(const Review&, const Review&) = default;
    };
    struct Cleanup {
        friend bool operator==(const Cleanup&, const Cleanup&) = default;
    };
    std::variant<New, Review, Cleanup> value;

    static RecordBadge makeNew() { return {New{}}; }
    static RecordBadge review(RiskFinding::Severity severity) { return {Review{severity}}; }
    static RecordBadge cleanup() { return {Cleanup{}}; }

    template <class Case>
    bool is() const {
        return std::holds_alternative<Case>(value);
    }

    // "neu", "prüfen", "aufräumen".
    std::string_view title() const;
    // neutral; critical for a high review, warning for a low or medium one.
    PresentationTone tone() const;
    // Only a review badge has a symbol.
    std::optional<std::string_view> systemImage() const;
    // "neu", "prüfen, Schweregrad <severity>", "aufräumen".
    std::string accessibilityText() const;

    friend bool operator==(const RecordBadge&, const RecordBadge&) = default;
};

// The badges of every record of one snapshot, by record identifier.
struct RecordBadges {
    // Seven days: a record added within them is new.
    static constexpr double newWindow = 604800.0;

    std::unordered_set<std::string> newRecordIDs;
    SeverityIndex severities;
    std::unordered_set<std::string> cleanupRecordIDs;

    RecordBadges() = default;
    RecordBadges(const std::vector<RiskFinding>& findings, const std::vector<HistoryEvent>& events,
                 const std::vector<CleanupHint>& cleanupHints, velmora::support::Date now);
    // The same with the findings' severity index already built.
    RecordBadges(SeverityIndex severities, const std::vector<HistoryEvent>& events,
                 const std::vector<CleanupHint>& cleanupHints, velmora::support::Date now);

    // At most three, in the order new, review, cleanup.
    std::vector<RecordBadge> badges(std::string_view recordID) const;
    // What a group row shows for several records: new when any is new, review with the highest
    // severity among them, cleanup when any has a hint; each at most once, in that order.
    std::vector<RecordBadge> combinedBadges(const std::vector<std::string>& recordIDs) const;
    static std::vector<RecordBadge> badges(std::string_view recordID, const std::vector<RiskFinding>& findings,
                                           const std::vector<HistoryEvent>& events,
                                           const std::vector<CleanupHint>& cleanupHints,
                                           velmora::support::Date now);

    // The identifiers of the records that events mark as new at `now`: added at or after now minus the
    // window, the subject after the change (else before it). Removals and modifications mark nothing.
    static std::unordered_set<std::string> newRecordIDsOf(const std::vector<HistoryEvent>& events,
                                                          velmora::support::Date now);

    friend bool operator==(const RecordBadges&, const RecordBadges&) = default;
};

}  // namespace ostrakit

template <>
struct std::hash<ostrakit::RecordBadge> {
    std::size_t operator()(const ostrakit::RecordBadge& value) const;
};

template <>
struct std::hash<ostrakit::RecordBadges> {
    std::size_t operator()(const ostrakit::RecordBadges& value) const;
};
