#pragma once

#include <functional>
#include <optional>
#include <string>

#include "Support/Date.hpp"
#include "Support/JsonCoding.hpp"

namespace ostrakit {

// One software update that waits to be installed.
struct PendingUpdate {
    // Also the record's identity.
    std::string identifier;
    std::string displayName;
    std::optional<std::string> displayVersion;
    // When it was first seen waiting; the carry-forward keeps the earliest date across scans.
    velmora::support::Date firstSeenAt;

    const std::string& id() const { return identifier; }

    friend bool operator==(const PendingUpdate&, const PendingUpdate&) = default;
};

}  // namespace ostrakit

template <>
struct std::hash<ostrakit::PendingUpdate> {
    std::size_t operator()(const ostrakit::PendingUpdate& value) const;
};

// Stored as {"identifier", "displayName", "displayVersion"?, "firstSeenAt"}.
template <>
struct velmora::support::JsonCoding<ostrakit::PendingUpdate> {
    static Json encode(const ostrakit::PendingUpdate& value);
    static ostrakit::PendingUpdate decode(const JsonDecoder& decoder);
};
