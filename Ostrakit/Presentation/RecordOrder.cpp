/*
 * Caches sort keys per name text for RecordOrder. entryOf interns each text in an open-addressing
 * table, makes its table key once (from the name, or from its folded form when only that is ASCII)
 * and copies it into blocks through keep. keyOf turns an entry into a NameSortKey with an
 * eight-byte prefix for fast comparison. The collator's key is made lazily, only when
 * compareCollated needs it, and kept.
 */
#include "Ostrakit/Presentation/RecordOrder.hpp"

#include <algorithm>
#include <bit>
#include <functional>

#include "Support/TextComparison.hpp"

namespace ostrakit {

// Reached only when a side lacks a table key or the table keys cannot decide; each side uses its
// own folded flag.
int NameSortKey::compareCollated(const NameSortKey& other) const {
    const RecordOrder::Entry& mine = order_->entries_[entry_];
    const RecordOrder::Entry& theirs = other.order_->entries_[other.entry_];
    return order_->collatedKey(mine, folded_).compare(other.order_->collatedKey(theirs, other.folded_));
}

std::string RecordOrder::nameKey(std::string_view name) {
    // Folding first takes case and diacritics out; the collator then orders digit runs by value. On a
    // folded text no language's tailoring has anything left to act on.
    return velmora::support::finderSortKey(velmora::support::foldedIgnoringCaseAndDiacritics(name));
}

// Blocks get 16 bytes per name; if the slot table is under twice the names it is rebuilt at a
// power of two of at least 16, so masking works. reserve(100) gives 256 slots.
void RecordOrder::reserve(std::size_t names) {
    entries_.reserve(names);
    // Names are mostly short: their table keys are no longer.
    blockSize_ = std::max(blockSize_, 16 * names);
    if (slots_.size() < 2 * names) {
        slots_.assign(std::bit_ceil(std::max<std::size_t>(16, 2 * names)), 0);
        const std::size_t mask = slots_.size() - 1;
        // Entries are reinserted by their stored hash; a slot holds position plus one because 0
        // marks it empty.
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
    // Keeps the table at most half full so a probe always reaches an empty slot; at 8 entries in
    // 16 slots, adding a ninth grows it to 32.
    if (2 * (entries_.size() + 1) > slots_.size()) {
        growSlots();
    }
    const std::size_t hash = std::hash<std::string_view>{}(name);
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = hash & mask;
    // The stored hash is compared first so texts are compared only on a likely match.
    for (; slots_[slot] != 0; slot = (slot + 1) & mask) {
        const Entry& entry = entries_[slots_[slot] - 1];
        if (entry.hash == hash && entry.name == name) {
            return slots_[slot] - 1;
        }
    }
    Entry entry;
    entry.name = name;
    entry.hash = hash;
    scratch_.clear();
    // The returned flag tells whether a table key was made from the name itself.
    entry.tableOfName = velmora::support::appendAsciiFinderSortKey(name, scratch_);
    entry.hasTable = entry.tableOfName;
    if (!entry.hasTable &&
        std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
        // Folding keeps the base letters and drops what the collator weighs only after them (accents,
        // case), so the folded form's table key orders by the base letters; for folded names it is the
        // whole key.
        entry.hasTable = velmora::support::appendAsciiFinderSortKey(
            velmora::support::foldedIgnoringCaseAndDiacritics(name), scratch_);
    }
    if (entry.hasTable) {
        // scratch_ is reused for the next name, so the key is copied into a block that does not
        // move.
        entry.table = keep(scratch_);
        entry.tableLength = static_cast<std::uint32_t>(scratch_.size());
    }
    const auto at = static_cast<std::uint32_t>(entries_.size());
    entries_.push_back(entry);
    // slot is the empty one where the probe stopped; the name is kept as a view into the caller's
    // text.
    slots_[slot] = at + 1;
    return at;
}

NameSortKey RecordOrder::keyOf(std::uint32_t at, bool folded) const {
    const Entry& entry = entries_[at];
    NameSortKey key;
    key.table_ = entry.table;
    // A three-byte key k0 k1 k2 becomes the number k0 k1 k2 00 00 00 00 00. The loop counter is
    // scoped to the loop, so entry_ below gets the parameter.
    for (std::uint32_t at = 0; at < 8; ++at) {
        key.prefix_ =
            (key.prefix_ << 8) | (at < entry.tableLength ? static_cast<unsigned char>(entry.table[at]) : 0U);
    }
    key.tableLength_ = entry.tableLength;
    key.entry_ = at;
    key.order_ = this;
    key.folded_ = folded;
    key.hasTable_ = entry.hasTable;
    // The table key alone decides equality when it is the name's own key, or when the comparison
    // is folded.
    key.exact_ = entry.hasTable && (entry.tableOfName || folded);
    return key;
}

const char* RecordOrder::keep(std::string_view key) {
    // A key that does not fit starts a new block and leaves the old block's rest unused; blocks
    // are never freed or moved while this lives.
    if (key.size() > blockRoom_) {
        const std::size_t size = std::max(blockSize_, key.size());
        blockNext_ = tableBlocks_.emplace_back(std::make_unique_for_overwrite<char[]>(size)).get();
        blockRoom_ = size;
    }
    char* const kept = blockNext_;
    std::copy(key.begin(), key.end(), kept);
    blockNext_ += key.size();
    blockRoom_ -= key.size();
    return kept;
}

const std::string& RecordOrder::collatedKey(const Entry& entry, bool folded) const {
    // Slot 0 is for the folded order, slot 1 for the unfolded; the deque keeps returned references
    // valid as keys are added.
    std::uint32_t& at = entry.collated[folded ? 0 : 1];
    if (at == none) {
        at = static_cast<std::uint32_t>(collated_.size());
        collated_.push_back(folded ? nameKey(entry.name) : velmora::support::finderSortKey(entry.name));
    }
    return collated_[at];
}

}  // namespace ostrakit
