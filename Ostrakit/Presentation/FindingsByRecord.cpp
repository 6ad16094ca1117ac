/*
 * Indexes a shared findings list by record identifier, in counting-sort form. Each distinct
 * identifier gets a slot, in order of first appearance. offsets_ marks where each slot's run
 * starts in positions_, and positions_ holds list indexes. of, highest and recordIDs all read
 * through positionsOf.
 */
#include "Ostrakit/Presentation/FindingsByRecord.hpp"

namespace ostrakit {

FindingsByRecord::FindingsByRecord(std::shared_ptr<const std::vector<RiskFinding>> findings)
    : findings_(std::move(findings)) {
    // A null or empty list leaves slots_ unset, which positionsOf treats as no record found.
    if (!findings_ || findings_->empty()) {
        return;
    }
    const std::vector<RiskFinding>& list = *findings_;
    slots_.emplace(list.size());
    std::vector<std::uint32_t> slotOf;
    slotOf.reserve(list.size());
    for (const RiskFinding& finding : list) {
        // records_ is the slot offered to a new identifier. A repeated identifier gets its
        // existing slot back, with added false.
        const auto [slot, added] = slots_->tryEmplace(finding.recordID, records_);
        slotOf.push_back(static_cast<std::uint32_t>(slot));
        records_ += added ? 1 : 0;
    }
    // Grouped by record in list order, then each record's few findings ordered by severity in place,
    // stably.
    offsets_.assign(records_ + 1, 0);
    for (const std::uint32_t slot : slotOf) {
        ++offsets_[slot + 1];
    }
    for (std::size_t slot = 0; slot < records_; ++slot) {
        offsets_[slot + 1] += offsets_[slot];
    }
    positions_.resize(list.size());
    // next starts at each slot's first offset. Filling in list order leaves each run in list order
    // before the sort.
    std::vector<std::uint32_t> next(offsets_.begin(), offsets_.end() - 1);
    for (std::uint32_t at = 0; at < slotOf.size(); ++at) {
        positions_[next[slotOf[at]]++] = at;
    }
    for (std::size_t slot = 0; slot < records_; ++slot) {
        std::uint32_t* first = positions_.data() + offsets_[slot];
        const std::size_t count = offsets_[slot + 1] - offsets_[slot];
        // Insertion sort moves an entry left only past strictly lower severities. Equal severities
        // therefore keep list order, and the most severe finding comes first.
        for (std::size_t at = 1; at < count; ++at) {
            const std::uint32_t position = first[at];
            std::size_t to = at;
            for (; to > 0 && list[first[to - 1]].severity < list[position].severity; --to) {
                first[to] = first[to - 1];
            }
            first[to] = position;
        }
    }
}

std::pair<const std::uint32_t*, std::size_t> FindingsByRecord::positionsOf(std::string_view recordID) const {
    if (!slots_) {
        return {nullptr, 0};
    }
    const auto slot = slots_->find(recordID);
    if (!slot) {
        return {nullptr, 0};
    }
    return {positions_.data() + offsets_[*slot], offsets_[*slot + 1] - offsets_[*slot]};
}

std::vector<RiskFinding> FindingsByRecord::of(std::string_view recordID) const {
    const auto [positions, count] = positionsOf(recordID);
    std::vector<RiskFinding> result;
    result.reserve(count);
    for (std::size_t at = 0; at < count; ++at) {
        result.push_back((*findings_)[positions[at]]);
    }
    return result;
}

std::optional<RiskFinding::Severity> FindingsByRecord::highest(std::string_view recordID) const {
    const auto [positions, count] = positionsOf(recordID);
    if (count == 0) {
        return std::nullopt;
    }
    return (*findings_)[positions[0]].severity;
}

std::vector<std::string_view> FindingsByRecord::recordIDs() const {
    std::vector<std::string_view> ids;
    ids.reserve(records_);
    for (std::size_t slot = 0; slot < records_; ++slot) {
        // Any position in a slot's run belongs to that record, so the first one yields its
        // identifier.
        ids.push_back((*findings_)[positions_[offsets_[slot]]].recordID);
    }
    return ids;
}

bool operator==(const FindingsByRecord& a, const FindingsByRecord& b) {
    if (a.records_ != b.records_) {
        return false;
    }
    // With equal record counts, every record of a must match b's findings one for one. That leaves
    // b no other records.
    if (a.findings_ == b.findings_) {
        return true;
    }
    for (const std::string_view id : a.recordIDs()) {
        const auto [mine, count] = a.positionsOf(id);
        const auto [theirs, theirCount] = b.positionsOf(id);
        if (count != theirCount) {
            return false;
        }
        for (std::size_t at = 0; at < count; ++at) {
            if ((*a.findings_)[mine[at]] != (*b.findings_)[theirs[at]]) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace ostrakit
