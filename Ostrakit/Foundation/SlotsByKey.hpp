#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrakit {

// Slots by text key in one flat table instead of a node per key: a scan has keys by the thousand. The
// keys are views of texts that outlive the table. Room for twice the most keys it will hold, so it never
// fills and never grows.
class SlotsByKey {
  public:
    explicit SlotsByKey(std::size_t mostKeys) {
        entries_.resize(std::bit_ceil(std::max<std::size_t>(16, 2 * mostKeys)));
    }

    // The key's slot and false; for a new key, `next` (then the key's slot) and true.
    std::pair<std::size_t, bool> tryEmplace(std::string_view key, std::size_t next) {
        const std::size_t mask = entries_.size() - 1;
        const std::size_t hash = std::hash<std::string_view>{}(key);
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            Entry& entry = entries_[at];
            if (entry.slot == none) {
                entry = Entry{key, static_cast<std::uint32_t>(hash), static_cast<std::uint32_t>(next)};
                return {next, true};
            }
            if (entry.hash == static_cast<std::uint32_t>(hash) && entry.key == key) {
                return {entry.slot, false};
            }
        }
    }

    // The key's slot; none for a key it does not hold.
    std::optional<std::size_t> find(std::string_view key) const {
        const std::size_t mask = entries_.size() - 1;
        const std::size_t hash = std::hash<std::string_view>{}(key);
        for (std::size_t at = hash & mask; entries_[at].slot != none; at = (at + 1) & mask) {
            if (entries_[at].hash == static_cast<std::uint32_t>(hash) && entries_[at].key == key) {
                return entries_[at].slot;
            }
        }
        return std::nullopt;
    }
    bool contains(std::string_view key) const { return find(key).has_value(); }

  private:
    // Small entries keep the table of a large scan in one ordinary heap block.
    static constexpr std::uint32_t none = UINT32_MAX;
    struct Entry {
        std::string_view key;
        std::uint32_t hash = 0;
        std::uint32_t slot = none;
    };
    std::vector<Entry> entries_;
};

}  // namespace ostrakit
