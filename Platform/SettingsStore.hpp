#pragma once

#include <optional>
#include <string_view>

#include "Support/PlistValue.hpp"

namespace velmora::platform {

// A key-value store of persisted preferences: the user defaults behind a seam, so the core can be
// given a store in memory for its tests.
//   object(forKey:)   → object(key)
//   set(_:forKey:)    → set(value, key)
class SettingsStore {
  public:
    virtual ~SettingsStore() = default;

    // The value stored under the key, absent when the key has none.
    virtual std::optional<support::PlistValue> object(std::string_view key) const = 0;
    // Stores the value under the key; an absent value removes the key.
    virtual void set(std::optional<support::PlistValue> value, std::string_view key) = 0;
};

}  // namespace velmora::platform
