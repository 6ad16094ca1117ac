#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Ostrakit/Monitoring/RiskFinding.hpp"
#include "Ostrakit/Presentation/GroupSeverities.hpp"
#include "Ostrakit/Presentation/SeverityIndex.hpp"
#include "Ostrakit/Records/SharedRecords.hpp"

namespace ostrakit {

// Shared records with their identifiers and highest severities, each worked out once for a pass that
// groups and orders the same records several times (by app, by service, by kind). Position i of a list
// belongs to position i of the records. Refers to the records and the index it was made from, which
// must outlive it.
struct IndexedRecords {
    const SharedRecords& records;
    const SeverityIndex& index;
    // Views of one text that holds them all.
    std::vector<std::string_view> grantIDs;
    std::vector<std::optional<RiskFinding::Severity>> grantSeverities;
    std::vector<std::string_view> itemIDs;
    std::vector<std::optional<RiskFinding::Severity>> itemSeverities;

    IndexedRecords(const SharedRecords& records, const SeverityIndex& index);
    IndexedRecords(const IndexedRecords&) = delete;
    IndexedRecords& operator=(const IndexedRecords&) = delete;

    // The severities of the records at the positions, as a group of these records (the grants first)
    // keeps them.
    GroupSeverities severitiesOf(const std::size_t* grants, std::size_t grantCount, const std::size_t* items,
                                 std::size_t itemCount) const;

  private:
    std::string idText_;
};

}  // namespace ostrakit
