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

// The one ordering of grouped lists, for records and for groups: flagged first by severity (high,
// medium, low, none), then by display name ignoring case and diacritics with digit runs by value, then
// by identifier in plain byte order. The identifier makes the order total, so equal input always gives
// the same list.
struct RecordOrderKey {
    int severityWeight = 0;
    // A collation key of the display name (RecordOrder::nameKey), compared bytewise. It points into a
    // RecordOrder's remembered keys, which outlive the sort.
    std::string_view name;
    std::string id;
};

inline int severityWeight(const std::optional<RiskFinding::Severity>& severity) {
    return severity ? static_cast<int>(*severity) : 0;
}

inline bool operator<(const RecordOrderKey& a, const RecordOrderKey& b) {
    if (a.severityWeight != b.severityWeight) {
        return a.severityWeight > b.severityWeight;
    }
    if (const int byName = a.name.compare(b.name); byName != 0) {
        return byName < 0;
    }
    return a.id < b.id;
}

class RecordOrder {
  public:
    // The collation key of a display name: case and diacritics folded away, digit runs by value, no
    // language's tailoring. Two names compare equal exactly when their keys are equal.
    static std::string nameKey(std::string_view name);

    // nameKey, remembered per name for one ordering pass: names repeat (a client's grants, a service's).
    const std::string& cachedNameKey(const std::string& name);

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
    std::unordered_map<std::string, std::string> keys_;
};

}  // namespace ostrakit
