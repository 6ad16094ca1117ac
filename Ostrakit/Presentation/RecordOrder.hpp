#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Ostrakit/Monitoring/RiskFinding.hpp"

namespace ostrakit {

class RecordOrder;

// The order of a name among names as the file browser sorts them, without asking the collator for
// every name: an ASCII name has a key made from a table (asciiFinderSortKey), which orders ASCII names
// exactly as the collator does. A name whose folded form (case and diacritics away) is ASCII has the
// table key of that form: where names are folded before they are compared it is exact, otherwise it
// still orders the name among others by their base letters, which the collator compares before any
// accent. The collator's key is made only when the table keys cannot decide, and then kept. So
// comparing two names gives the collator's order, and most lists never reach the collator.
//
// A handle to the keys a RecordOrder keeps for one name: small, copied freely, valid while that
// RecordOrder lives. The table key does not depend on whether the name is folded, so the folded and the
// unfolded order of one name share it.
class NameSortKey {
  public:
    NameSortKey() = default;

    // Negative, zero or positive like strcmp. Both keys come from one RecordOrder. Sorting compares keys
    // many times over: the table keys are compared where they lie, without a look-up.
    int compare(const NameSortKey& other) const {
        if (hasTable_ && other.hasTable_) {
            // Most keys differ in their first eight bytes, which compare as one number.
            const int byTable = prefix_ != other.prefix_
                                    ? (prefix_ < other.prefix_ ? -1 : 1)
                                    : std::string_view(table_, tableLength_)
                                          .compare(std::string_view(other.table_, other.tableLength_));
            // The table key of a folded form decides equality only where names are folded.
            if (byTable != 0 || (exact_ && other.exact_)) {
                return byTable;
            }
        }
        return compareCollated(other);
    }

    friend bool operator==(const NameSortKey& a, const NameSortKey& b) {
        return a.order_ == b.order_ && a.entry_ == b.entry_ && a.folded_ == b.folded_;
    }

  private:
    friend class RecordOrder;

    int compareCollated(const NameSortKey& other) const;

    // Into the RecordOrder's table keys, which never move.
    const char* table_ = nullptr;
    // The table key's first eight bytes, most significant first, zeros after a shorter key (a table key
    // has no zero byte, so the order is kept).
    std::uint64_t prefix_ = 0;
    std::uint32_t tableLength_ = 0;
    std::uint32_t entry_ = 0;
    const RecordOrder* order_ = nullptr;
    bool folded_ = false;
    bool hasTable_ = false;
    bool exact_ = false;
};

// The one ordering of grouped lists, for records and for groups: flagged first by severity (high,
// medium, low, none), then by display name ignoring case and diacritics with digit runs by value, then
// by identifier in plain byte order. The identifier makes the order total, so equal input always gives
// the same list.
struct RecordOrderKey {
    int severityWeight = 0;
    // The display name's key; it belongs to a RecordOrder's remembered keys, which outlive the sort.
    NameSortKey name;
    // Points into a text that outlives the sort.
    std::string_view id;
};

inline int severityWeight(const std::optional<RiskFinding::Severity>& severity) {
    return severity ? static_cast<int>(*severity) : 0;
}

inline bool operator<(const RecordOrderKey& a, const RecordOrderKey& b) {
    if (a.severityWeight != b.severityWeight) {
        return a.severityWeight > b.severityWeight;
    }
    if (a.name != b.name) {
        if (const int byName = a.name.compare(b.name); byName != 0) {
            return byName < 0;
        }
    }
    return a.id < b.id;
}

class RecordOrder {
  public:
    // The collation key of a display name: case and diacritics folded away, digit runs by value, no
    // language's tailoring. Two names compare equal exactly when their keys are equal.
    static std::string nameKey(std::string_view name);

    RecordOrder() = default;
    // Its keys refer to it.
    RecordOrder(const RecordOrder&) = delete;
    RecordOrder& operator=(const RecordOrder&) = delete;

    // The name's key (in the order of nameKey), remembered per name for one ordering pass: names repeat
    // (a client's grants, a service's). The name is remembered where it lies, not copied: it must stay
    // there as long as this RecordOrder lives (a record's own text, a catalogue's).
    NameSortKey cachedNameKey(std::string_view name) { return keyOf(entryOf(name), true); }
    // The same for the order of the name as it stands, case and diacritics weighed (finderSortKey), as
    // the file browser lists names. Shares the table key with cachedNameKey for the same text.
    NameSortKey cachedFinderKey(std::string_view name) { return keyOf(entryOf(name), false); }
    // Room for this many names without growing.
    void reserve(std::size_t names);

    // Sorts by the keys, each computed once before sorting; elements with equal keys keep their order.
    template <class T, class KeyOf>
    static void sort(std::vector<T>& elements, KeyOf&& keyOf) {
        if (elements.size() < 2) {
            return;
        }
        std::vector<RecordOrderKey> keys;
        keys.reserve(elements.size());
        for (const T& element : elements) {
            keys.push_back(keyOf(element));
        }
        sortByKeys(elements, keys);
    }

    // Sorts the `count` positions at `first` by their keys, each computed once before sorting; positions
    // with equal keys keep their order.
    template <class KeyOf>
    static void sortPositions(std::size_t* first, std::size_t count, KeyOf&& keyOf) {
        if (count < 2) {
            return;
        }
        std::vector<RecordOrderKey> keys;
        keys.reserve(count);
        for (std::size_t at = 0; at < count; ++at) {
            keys.push_back(keyOf(first[at]));
        }
        std::vector<std::size_t> order(count);
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
        if (std::is_sorted(order.begin(), order.end())) {
            return;
        }
        const std::vector<std::size_t> positions(first, first + count);
        for (std::size_t at = 0; at < count; ++at) {
            first[at] = positions[order[at]];
        }
    }

    // The positions of the keys in their order; equal keys keep their order.
    static std::vector<std::size_t> orderOf(const std::vector<RecordOrderKey>& keys) {
        std::vector<std::size_t> order(keys.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
        return order;
    }

    // Sorts by the given keys, one for each element in its place; elements with equal keys keep their
    // order.
    template <class T>
    static void sortByKeys(std::vector<T>& elements, const std::vector<RecordOrderKey>& keys) {
        if (elements.size() < 2) {
            return;
        }
        std::vector<std::size_t> order(elements.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
        if (std::is_sorted(order.begin(), order.end())) {
            return;
        }
        std::vector<T> sorted;
        sorted.reserve(elements.size());
        for (const std::size_t index : order) {
            sorted.push_back(std::move(elements[index]));
        }
        elements = std::move(sorted);
    }

  private:
    friend class NameSortKey;

    // What is known of one name text. Table keys lie in blocks of their own, the collator's keys (rarely
    // made) in a list.
    struct Entry {
        std::string_view name;
        std::size_t hash = 0;
        const char* table = nullptr;
        std::uint32_t tableLength = 0;
        bool hasTable = false;
        // The table key is the name's own (an ASCII name), not its folded form's.
        bool tableOfName = false;
        // Into collated_, for the folded and for the unfolded order; none yet.
        mutable std::uint32_t collated[2] = {none, none};
    };
    static constexpr std::uint32_t none = UINT32_MAX;

    std::uint32_t entryOf(std::string_view name);
    NameSortKey keyOf(std::uint32_t at, bool folded) const;
    void growSlots();
    // A copy of the key that stays where it is while more are kept.
    const char* keep(std::string_view key);
    const std::string& collatedKey(const Entry& entry, bool folded) const;

    std::vector<Entry> entries_;
    // Open addressing over the entries, one more than the entry's position (0 is empty); at most half full.
    std::vector<std::uint32_t> slots_;
    std::vector<std::unique_ptr<char[]>> tableBlocks_;
    char* blockNext_ = nullptr;
    std::size_t blockRoom_ = 0;
    std::size_t blockSize_ = 4096;
    // Where each key is written first.
    std::string scratch_;
    // Keys stay where they are while others are added.
    mutable std::deque<std::string> collated_;
};

}  // namespace ostrakit
