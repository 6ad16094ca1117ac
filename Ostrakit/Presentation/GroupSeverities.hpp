#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "Ostrakit/Monitoring/RiskFinding.hpp"
#include "Ostrakit/Presentation/SeverityIndex.hpp"
#include "Ostrakit/Records/SharedRecords.hpp"

namespace ostrakit {

// The highest finding severities of a group's own records by their place in the group: its grants
// first, then its autostart items, in the group's order. Only flagged records have an entry, so the
// many groups without findings keep nothing, and no record identifier is copied.
class GroupSeverities {
  public:
    struct Entry {
        std::uint32_t place = 0;
        RiskFinding::Severity severity = RiskFinding::Severity::low;

        friend bool operator==(const Entry&, const Entry&) = default;
    };

    GroupSeverities() = default;
    // The index's entries of the records in their places.
    GroupSeverities(const SeverityIndex& index, const std::vector<SharedGrant>& grants,
                    const std::vector<SharedAutostartItem>& items);
    // Entries in ascending place order.
    explicit GroupSeverities(std::vector<Entry> entries) : entries_(std::move(entries)) {}

    // The severity of the record in the place; none when it is not flagged.
    std::optional<RiskFinding::Severity> at(std::size_t place) const;
    // The greatest of all entries; none without entries.
    std::optional<RiskFinding::Severity> highest() const;
    // Flagged records.
    std::size_t count() const { return entries_.size(); }
    bool isEmpty() const { return entries_.empty(); }
    const std::vector<Entry>& entries() const { return entries_; }
    // The entries of the places kept (ascending), each renumbered to its position among them.
    GroupSeverities kept(const std::vector<std::size_t>& places) const;
    // The entries keyed by the identifiers of the group's records: what a group's hash stands on, so
    // that it does not depend on the order of the records.
    SeverityIndex byRecordID(const std::vector<SharedGrant>& grants,
                             const std::vector<SharedAutostartItem>& items) const;

    friend bool operator==(const GroupSeverities&, const GroupSeverities&) = default;

  private:
    std::vector<Entry> entries_;
};

}  // namespace ostrakit

template <>
struct std::hash<ostrakit::GroupSeverities> {
    std::size_t operator()(const ostrakit::GroupSeverities& value) const;
};
