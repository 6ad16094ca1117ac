/*
 * Keeps severities by place in a combined list of grants followed by autostart items. entries_
 * holds only flagged places, in rising order. at binary-searches that order, and highest scans it.
 * kept renumbers it for a chosen subset. byRecordID turns places back into identifiers, given the
 * same two lists.
 */
#include "Ostrakit/Presentation/GroupSeverities.hpp"

#include <algorithm>

#include "Support/Hasher.hpp"

namespace ostrakit {

GroupSeverities::GroupSeverities(const SeverityIndex& index, const std::vector<SharedGrant>& grants,
                                 const std::vector<SharedAutostartItem>& items) {
    if (index.isEmpty()) {
        return;
    }
    // Places count every grant and item, flagged or not, so grant i is place i and item j is place
    // grants.size() + j. Pushing in this order keeps the entries sorted, which at and kept rely
    // on.
    std::uint32_t place = 0;
    for (const PermissionGrant& grant : grants) {
        if (const auto severity = index.severity(grant.id())) {
            entries_.push_back(Entry{place, *severity});
        }
        ++place;
    }
    for (const AutostartItem& item : items) {
        if (const auto severity = index.severity(item.id())) {
            entries_.push_back(Entry{place, *severity});
        }
        ++place;
    }
}

std::optional<RiskFinding::Severity> GroupSeverities::at(std::size_t place) const {
    const auto found =
        std::lower_bound(entries_.begin(), entries_.end(), place,
                         [](const Entry& entry, std::size_t wanted) { return entry.place < wanted; });
    if (found == entries_.end() || found->place != place) {
        return std::nullopt;
    }
    return found->severity;
}

std::optional<RiskFinding::Severity> GroupSeverities::highest() const {
    std::optional<RiskFinding::Severity> result;
    for (const Entry& entry : entries_) {
        if (!result || *result < entry.severity) {
            result = entry.severity;
        }
    }
    return result;
}

GroupSeverities GroupSeverities::kept(const std::vector<std::size_t>& places) const {
    std::vector<Entry> entries;
    auto next = entries_.begin();
    // Walks places and entries together, and places must rise for every match to be found. For
    // example, places [2,5] with entries at 2 and 4 keep one entry, renumbered to place 0.
    for (std::size_t at = 0; at < places.size() && next != entries_.end(); ++at) {
        while (next != entries_.end() && next->place < places[at]) {
            ++next;
        }
        if (next != entries_.end() && next->place == places[at]) {
            entries.push_back(Entry{static_cast<std::uint32_t>(at), next->severity});
        }
    }
    return GroupSeverities(std::move(entries));
}

SeverityIndex GroupSeverities::byRecordID(const std::vector<SharedGrant>& grants,
                                          const std::vector<SharedAutostartItem>& items) const {
    SeverityIndex index;
    for (const Entry& entry : entries_) {
        // Places below grants.size() are grants and the rest are items. The lists must be the ones
        // the places were made from.
        index.byRecordID.insert_or_assign(entry.place < grants.size()
                                              ? grants[entry.place]->id()
                                              : items[entry.place - grants.size()]->id(),
                                          entry.severity);
    }
    return index;
}

}  // namespace ostrakit

std::size_t std::hash<ostrakit::GroupSeverities>::operator()(const ostrakit::GroupSeverities& value) const {
    velmora::support::Hasher hasher;
    hasher.add(value.count());
    for (const ostrakit::GroupSeverities::Entry& entry : value.entries()) {
        hasher.add(static_cast<std::size_t>(entry.place)).add(static_cast<int>(entry.severity));
    }
    return hasher.value();
}
