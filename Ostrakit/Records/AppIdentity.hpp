#pragma once

#include <functional>
#include <optional>
#include <string>

#include "Ostrakit/Records/Presence.hpp"
#include "Ostrakit/Records/SigningInfo.hpp"

namespace ostrakit {

// The application behind another record: the client of a permission grant, the owner of an autostart item.
struct AppIdentity {
    std::optional<std::string> bundleID;
    std::optional<std::string> path;
    // Never empty of meaning: for an app known only by its bundle identifier, that identifier.
    std::string displayName;
    SigningInfo signing;
    Presence presence = Presence::unknown;

    friend bool operator==(const AppIdentity&, const AppIdentity&) = default;
};

}  // namespace ostrakit

template <>
struct std::hash<ostrakit::AppIdentity> {
    std::size_t operator()(const ostrakit::AppIdentity& value) const;
};

// Stored as {"bundleID"?, "path"?, "displayName", "signing", "presence"}. Identities stored before
// presence existed carry a Boolean "exists" instead, read only when "presence" is absent or null.
template <>
struct velmora::support::JsonCoding<ostrakit::AppIdentity> {
    static Json encode(const ostrakit::AppIdentity& value);
    static ostrakit::AppIdentity decode(const JsonDecoder& decoder);
};
