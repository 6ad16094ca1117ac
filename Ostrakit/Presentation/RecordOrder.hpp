#pragma once

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Ostrakit/Monitoring/RiskFinding.hpp"

namespace ostrakit {

// The order of a name among names as the file browser sorts them, without asking the collator for
// every name: an ASCII name has a key made from a table (asciiFinderSortKey), which orders ASCII names
// exactly as the collator does. A name whose folded form (case and diacritics away) is ASCII has the
// table key of that form: where names are folded before they are compared it is exact, otherwise it
// still orders the name among others by their base letters, which the collator compares before any
// accent. The collator's key is made only when the table keys cannot decide, and then kept. So
// comparing two names gives the collator's order, and most lists never reach the collator.
class NameSortKey {
  public:
    // `name` must outlive the key. With `folded`, the name is first folded (case and diacritics away),
    // as RecordOrder::nameKey does; without, it is taken as it stands (finderSortKey).
    NameSortKey(std::string_view name, bool folded);

    // Negative, zero or positive like strcmp.
    int compare(const NameSortKey& other) const;

  private:
    const std::string& collated() const;

    std::string_view name_;
    bool folded_ = false;
    // The table key, and whether it decides equality too (else only an order of base letters).
    std::optional<std::string> ascii_;
    bool exact_ = false;
    mutable std::optional<std::string> collated_;
};

// The one ordering of grouped lists, for records and for groups: flagged first by severity (high,
// medium, low, none), then by display name ignoring case and diacritics with digit runs by value, then
// by identifier in plain byte order. The identifier makes the order total, so equal input always gives
// the same list.
struct RecordOrderKey {
    int severityWeight = 0;
    // The display name's key; it belongs to a RecordOrder's remembered keys, which outlive the sort.
    const NameSortKey* name = nullptr;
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
        if (const int byName = a.name->compare(*b.name); byName != 0) {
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

    // The name's key (in the order of nameKey), remembered per name for one ordering pass: names repeat
    // (a client's grants, a service's). The name is remembered where it lies, not copied: it must stay
    // there as long as this RecordOrder lives (a record's own text, a catalogue's).
    const NameSortKey& cachedNameKey(std::string_view name);
    // Room for this many names without growing.
    void reserve(std::size_t names) { keys_.reserve(names); }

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
    // Node-based: a key stays where it is while others are added.
    std::unordered_map<std::string_view, NameSortKey> keys_;
};

}  // namespace ostrakit
