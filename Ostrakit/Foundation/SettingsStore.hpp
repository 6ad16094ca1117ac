#pragma once

#include "Platform/SettingsStore.hpp"

namespace ostrakit {

// The key-value store of persisted preferences, as the core names it; the platform's user defaults
// (velmora::platform::UserDefaults) conform to it.
using SettingsStore = velmora::platform::SettingsStore;

}  // namespace ostrakit
