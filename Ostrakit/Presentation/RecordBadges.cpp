/*
 * Builds row badges from three sets fixed at construction: the record identifiers added within the
 * new window, the findings' severity index, and the identifiers with cleanup hints. An instance's
 * badges() looks one identifier up in each in turn, while combinedBadges() merges the badges of
 * several identifiers into at most one per kind. The static badges() builds a whole throwaway
 * RecordBadges for a single look-up. The hashes of both types are defined here, with the set hash
 * not depending on iteration order.
 */
#include "Ostrakit/Presentation/RecordBadges.hpp"

#include <utility>

#include "Support/Hasher.hpp"

namespace ostrakit {

std::string_view RecordBadge::title() const {
    if (is<New>()) {
        return "neu";
    }
    if (is<Review>()) {
        return "prüfen";
    }
    // Only the Cleanup case reaches this return.
    return "aufräumen";
}

// New and Cleanup are both neutral; only a review's severity changes the tone.
PresentationTone RecordBadge::tone() const {
    if (const auto* review = std::get_if<Review>(&value)) {
        return review->severity == RiskFinding::Severity::high ? PresentationTone::critical
                                                               : PresentationTone::warning;
    }
    return PresentationTone::neutral;
}

std::optional<std::string_view> RecordBadge::systemImage() const {
    const auto* review = std::get_if<Review>(&value);
    if (review == nullptr) {
        return std::nullopt;
    }
    // Low and medium have their own symbols; high breaks out and uses the exclamation-mark
    // octagon, unlike the cross octagon of the critical tone.
    switch (review->severity) {
        case RiskFinding::Severity::low:
            return "info.circle.fill";
        case RiskFinding::Severity::medium:
            return "exclamationmark.triangle.fill";
        case RiskFinding::Severity::high:
            break;
    }
    return "exclamationmark.octagon.fill";
}

std::string RecordBadge::accessibilityText() const {
    if (const auto* review = std::get_if<Review>(&value)) {
        return "prüfen, Schweregrad " + std::string(severityText(review->severity));
    }
    return std::string(title());
}

std::unordered_set<std::string> RecordBadges::newRecordIDsOf(const std::vector<HistoryEvent>& events,
                                                             velmora::support::Date now) {
    // With the >= below, an addition detected exactly 604800 seconds before now still counts as
    // new; one detected a second earlier does not.
    const velmora::support::Date cutOff = now.addingSeconds(-newWindow);
    std::unordered_set<std::string> ids;
    for (const HistoryEvent& event : events) {
        if (event.event.kind() == ChangeEvent::Kind::added && event.event.detectedAt() >= cutOff) {
            // Several additions of one record leave a single identifier in the set.
            ids.insert(event.event.subject().recordID());
        }
    }
    return ids;
}

RecordBadges::RecordBadges(const std::vector<RiskFinding>& findings, const std::vector<HistoryEvent>& events,
                           const std::vector<CleanupHint>& cleanupHints, velmora::support::Date now)
    : RecordBadges(SeverityIndex(findings), events, cleanupHints, now) {}

RecordBadges::RecordBadges(SeverityIndex severities, const std::vector<HistoryEvent>& events,
                           const std::vector<CleanupHint>& cleanupHints, velmora::support::Date now)
    : newRecordIDs(newRecordIDsOf(events, now)), severities(std::move(severities)) {
    // Several hints for one record leave one identifier in the set.
    for (const CleanupHint& hint : cleanupHints) {
        cleanupRecordIDs.insert(hint.recordID);
    }
}

std::vector<RecordBadge> RecordBadges::badges(std::string_view recordID) const {
    std::vector<RecordBadge> result;
    // The sets hold std::string keys with the default, non-transparent hash, so the view is copied
    // once and reused for all three look-ups.
    const std::string id(recordID);
    if (newRecordIDs.contains(id)) {
        result.push_back(RecordBadge::makeNew());
    }
    if (const auto severity = severities.severity(id)) {
        result.push_back(RecordBadge::review(*severity));
    }
    if (cleanupRecordIDs.contains(id)) {
        result.push_back(RecordBadge::cleanup());
    }
    return result;
}

std::vector<RecordBadge> RecordBadges::combinedBadges(const std::vector<std::string>& recordIDs) const {
    bool anyNew = false;
    bool anyCleanup = false;
    std::optional<RiskFinding::Severity> highest;
    for (const std::string& id : recordIDs) {
        // Each record's own badges are reused, so the three rules of badges() apply per identifier
        // before merging.
        for (const RecordBadge& badge : badges(id)) {
            if (badge.is<RecordBadge::New>()) {
                anyNew = true;
            } else if (const auto* review = std::get_if<RecordBadge::Review>(&badge.value)) {
                // Severities compare in enum order, low below medium below high: records with a
                // low and a high review give one high review badge.
                if (!highest || review->severity > *highest) {
                    highest = review->severity;
                }
            } else {
                // Anything neither New nor Review is Cleanup.
                anyCleanup = true;
            }
        }
    }
    std::vector<RecordBadge> result;
    if (anyNew) {
        result.push_back(RecordBadge::makeNew());
    }
    if (highest) {
        result.push_back(RecordBadge::review(*highest));
    }
    if (anyCleanup) {
        result.push_back(RecordBadge::cleanup());
    }
    return result;
}

std::vector<RecordBadge> RecordBadges::badges(std::string_view recordID, const std::vector<RiskFinding>& findings,
                                              const std::vector<HistoryEvent>& events,
                                              const std::vector<CleanupHint>& cleanupHints,
                                              velmora::support::Date now) {
    // All three sets are built from the full inputs on each call, so repeated look-ups should go
    // through one instance.
    return RecordBadges(findings, events, cleanupHints, now).badges(recordID);
}

}  // namespace ostrakit

namespace {

// Summing is commutative, so two equal sets give the same hash whatever their bucket order;
// unsigned overflow wraps, which is defined.
std::size_t unorderedHash(const std::unordered_set<std::string>& ids) {
    std::size_t sum = 0;
    for (const std::string& id : ids) {
        sum += std::hash<std::string>{}(id);
    }
    return velmora::support::Hasher{}.add(ids.size()).add(sum).value();
}

}  // namespace

std::size_t std::hash<ostrakit::RecordBadge>::operator()(const ostrakit::RecordBadge& value) const {
    velmora::support::Hasher hasher;
    // The variant index separates the three cases; only a review adds its severity.
    hasher.add(value.value.index());
    if (const auto* review = std::get_if<ostrakit::RecordBadge::Review>(&value.value)) {
        hasher.add(static_cast<int>(review->severity));
    }
    return hasher.value();
}

std::size_t std::hash<ostrakit::RecordBadges>::operator()(const ostrakit::RecordBadges& value) const {
    return velmora::support::Hasher{}
        .add(unorderedHash(value.newRecordIDs))
        .add(std::hash<ostrakit::SeverityIndex>{}(value.severities))
        .add(unorderedHash(value.cleanupRecordIDs))
        .value();
}
