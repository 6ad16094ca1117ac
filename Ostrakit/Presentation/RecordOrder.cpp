#include "Ostrakit/Presentation/RecordOrder.hpp"

#include <algorithm>
#include <bit>
#include <functional>

#include "Support/TextComparison.hpp"

namespace ostrakit {

int NameSortKey::compare(const NameSortKey& other) const {
    const RecordOrder::Entry& mine = order_->entries_[entry_];
    const RecordOrder::Entry& theirs = other.order_->entries_[other.entry_];
    // Folding an ASCII name only lowers its case, which the table ignores already.
    if (mine.hasTable && theirs.hasTable) {
        const int byTable = order_->tableKey(mine).compare(other.order_->tableKey(theirs));
        // The table key of a folded form decides equality only where names are folded.
        const bool exact = (mine.tableOfName || folded_) && (theirs.tableOfName || other.folded_);
        if (byTable != 0 || exact) {
            return byTable;
        }
    }
    return order_->collatedKey(mine, folded_).compare(other.order_->collatedKey(theirs, other.folded_));
}

std::string RecordOrder::nameKey(std::string_view name) {
    // Folding first takes case and diacritics out; the collator then orders digit runs by value. On a
    // folded text no language's tailoring has anything left to act on.
    return velmora::support::finderSortKey(velmora::support::foldedIgnoringCaseAndDiacritics(name));
}

void RecordOrder::reserve(std::size_t names) {
    entries_.reserve(names);
    // Names are mostly short: their table keys are no longer.
    tables_.reserve(24 * names);
    if (slots_.size() < 2 * names) {
        entries_.reserve(names);
        slots_.assign(std::bit_ceil(std::max<std::size_t>(16, 2 * names)), 0);
        const std::size_t mask = slots_.size() - 1;
        for (std::uint32_t at = 0; at < entries_.size(); ++at) {
            std::size_t slot = entries_[at].hash & mask;
            while (slots_[slot] != 0) {
                slot = (slot + 1) & mask;
            }
            slots_[slot] = at + 1;
        }
    }
}

void RecordOrder::growSlots() {
    reserve(std::max<std::size_t>(16, 2 * entries_.size()));
}

std::uint32_t RecordOrder::entryOf(std::string_view name) {
    if (2 * (entries_.size() + 1) > slots_.size()) {
        growSlots();
    }
    const std::size_t hash = std::hash<std::string_view>{}(name);
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = hash & mask;
    for (; slots_[slot] != 0; slot = (slot + 1) & mask) {
        const Entry& entry = entries_[slots_[slot] - 1];
        if (entry.hash == hash && entry.name == name) {
            return slots_[slot] - 1;
        }
    }
    Entry entry;
    entry.name = name;
    entry.hash = hash;
    entry.tableBegin = static_cast<std::uint32_t>(tables_.size());
    entry.tableOfName = velmora::support::appendAsciiFinderSortKey(name, tables_);
    entry.hasTable = entry.tableOfName;
    if (!entry.hasTable &&
        std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
        // Folding keeps the base letters and drops what the collator weighs only after them (accents,
        // case), so the folded form's table key orders by the base letters; for folded names it is the
        // whole key.
        entry.hasTable = velmora::support::appendAsciiFinderSortKey(
            velmora::support::foldedIgnoringCaseAndDiacritics(name), tables_);
    }
    entry.tableLength = static_cast<std::uint32_t>(tables_.size()) - entry.tableBegin;
    const auto at = static_cast<std::uint32_t>(entries_.size());
    entries_.push_back(entry);
    slots_[slot] = at + 1;
    return at;
}

const std::string& RecordOrder::collatedKey(const Entry& entry, bool folded) const {
    std::uint32_t& at = entry.collated[folded ? 0 : 1];
    if (at == none) {
        at = static_cast<std::uint32_t>(collated_.size());
        collated_.push_back(folded ? nameKey(entry.name) : velmora::support::finderSortKey(entry.name));
    }
    return collated_[at];
}

}  // namespace ostrakit
