/*
 * Works out, once per pass, each grant's and autostart item's identifier and severity, and cuts a
 * group's severities from them. The constructor writes all identifiers into one owned string,
 * notes where each one ends, and only then makes views between consecutive ends. Severities are
 * looked up in the index through those views. severitiesOf numbers a group's grants from zero and
 * its items after them, keeping flagged records only.
 */
#include "Ostrakit/Presentation/IndexedRecords.hpp"

namespace ostrakit {

namespace {

// Appends the records' identifiers to `text` and notes where each ends.
template <class Shared>
void appendIDs(const std::vector<Shared>& records, std::string& text, std::vector<std::size_t>& ends) {
    for (const Shared& record : records) {
        record->appendID(text);
        ends.push_back(text.size());
    }
}

// Each view runs from `start` to its record's end, and the next view starts where it stopped. Ends
// {3, 7} from start 0 give the views [0,3) and [3,7).
void viewIDs(const std::string& text, const std::vector<std::size_t>& ends, std::size_t first, std::size_t count,
             std::size_t start, std::vector<std::string_view>& ids) {
    ids.reserve(count);
    for (std::size_t at = first; at < first + count; ++at) {
        ids.emplace_back(text.data() + start, ends[at] - start);
        start = ends[at];
    }
}

// The entries of the records at the positions, numbered on from `place`.
void keep(std::vector<GroupSeverities::Entry>& into, std::uint32_t place, const std::size_t* positions,
          std::size_t count, const std::vector<std::optional<RiskFinding::Severity>>& severities) {
    // `place` advances for every position, flagged or not, so an entry's place is the record's
    // position in the group. Severities none and high from place 0 give one entry, at place 1.
    for (std::size_t at = 0; at < count; ++at, ++place) {
        if (const auto severity = severities[positions[at]]) {
            into.push_back(GroupSeverities::Entry{place, *severity});
        }
    }
}

}  // namespace

IndexedRecords::IndexedRecords(const SharedRecords& records, const SeverityIndex& index)
    : records(records), index(index) {
    // One text for all identifiers: a few allocations for the pass instead of one per record.
    std::vector<std::size_t> ends;
    ends.reserve(records.grants.size() + records.autostartItems.size());
    idText_.reserve(48 * ends.capacity());
    appendIDs(records.grants, idText_, ends);
    // Views are made only after the last append, because an append can reallocate the text and
    // move its characters.
    appendIDs(records.autostartItems, idText_, ends);
    const std::size_t grantCount = records.grants.size();
    viewIDs(idText_, ends, 0, grantCount, 0, grantIDs);
    // The item views begin where the last grant's identifier ends, or at 0 when there are no
    // grants.
    viewIDs(idText_, ends, grantCount, records.autostartItems.size(), grantCount > 0 ? ends[grantCount - 1] : 0,
            itemIDs);
    grantSeverities.reserve(grantIDs.size());
    for (const std::string_view id : grantIDs) {
        grantSeverities.push_back(index.severity(id));
    }
    itemSeverities.reserve(itemIDs.size());
    for (const std::string_view id : itemIDs) {
        itemSeverities.push_back(index.severity(id));
    }
}

GroupSeverities IndexedRecords::severitiesOf(const std::size_t* grants, std::size_t grantCount,
                                             const std::size_t* items, std::size_t itemCount) const {
    // With an empty index, no record can be flagged, so the lookup is skipped.
    if (index.isEmpty()) {
        return {};
    }
    std::vector<GroupSeverities::Entry> entries;
    keep(entries, 0, grants, grantCount, grantSeverities);
    // Items are numbered after all of the group's grants, matching the grants-first order that
    // GroupSeverities uses.
    keep(entries, static_cast<std::uint32_t>(grantCount), items, itemCount, itemSeverities);
    return GroupSeverities(std::move(entries));
}

}  // namespace ostrakit
