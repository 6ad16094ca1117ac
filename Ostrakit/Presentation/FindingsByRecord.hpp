#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "Ostrakit/Foundation/SlotsByKey.hpp"
#include "Ostrakit/Monitoring/RiskFinding.hpp"

namespace ostrakit {

// Each record's findings, most severe first, equal severities in the order of the list: a look-up by
// record identifier into a list of findings it shares, not copies. Never changed after it is made.
class FindingsByRecord {
  public:
    FindingsByRecord() = default;
    // Over the shared list (null for none).
    explicit FindingsByRecord(std::shared_ptr<const std::vector<RiskFinding>> findings);
    // Over a list of its own.
    explicit FindingsByRecord(std::vector<RiskFinding> findings)
        : FindingsByRecord(std::make_shared<const std::vector<RiskFinding>>(std::move(findings))) {}

    // The record's findings in order; empty when it has none.
    std::vector<RiskFinding> of(std::string_view recordID) const;
    // The severity of its first finding; none without findings.
    std::optional<RiskFinding::Severity> highest(std::string_view recordID) const;
    // The identifiers of the records with findings, in the order their first finding has in the list.
    std::vector<std::string_view> recordIDs() const;
    // Records with findings.
    std::size_t size() const { return records_; }
    bool empty() const { return records_ == 0; }

    // By each record's findings, whatever the order of the lists they were made from.
    friend bool operator==(const FindingsByRecord& a, const FindingsByRecord& b);

  private:
    // The positions of the record's findings in the list, in order.
    std::pair<const std::uint32_t*, std::size_t> positionsOf(std::string_view recordID) const;

    std::shared_ptr<const std::vector<RiskFinding>> findings_;
    std::size_t records_ = 0;
    // Record slots by identifier (views of the shared findings' own texts).
    std::optional<SlotsByKey> slots_;
    // The positions of slot s are positions_[offsets_[s]] up to positions_[offsets_[s + 1]].
    std::vector<std::uint32_t> offsets_;
    std::vector<std::uint32_t> positions_;
};

}  // namespace ostrakit
