#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Ostrakit/Records/AppIdentity.hpp"
#include "Ostrakit/Records/AuthValue.hpp"
#include "Ostrakit/Records/SourceID.hpp"
#include "Support/Date.hpp"
#include "Support/JsonCoding.hpp"
#include "Support/RawValueEnum.hpp"

namespace ostrakit {

// Which permission database a row comes from.
enum class TCCScope { user, system };

// "tcc.user" or "tcc.system": the scan source that reads the scope's database.
SourceID sourceIDOf(TCCScope scope);

// One row of a privacy permission database: a service granted to, denied to or limited for one client.
struct PermissionGrant {
    // The database's service identifier, e.g. "kTCCServiceCamera".
    std::string service;
    AppIdentity client;
    AuthValue authValue;
    TCCScope scope = TCCScope::user;
    velmora::support::Date lastModified;
    // The client as the database names it: a bundle identifier or an absolute path.
    std::string clientID;
    // For automation grants, the application the client may control.
    std::optional<std::string> target;

    // For a client the database row did not name: its bundle identifier, else its path, else its display
    // name stands as the clientID.
    static PermissionGrant withClientIDFromClient(std::string service, AppIdentity client,
                                                  AuthValue authValue, TCCScope scope,
                                                  velmora::support::Date lastModified,
                                                  std::optional<std::string> target = std::nullopt);

    // scope|service|clientID, then |target when there is one (an empty target still adds "|").
    std::string id() const;
    // The same identifier appended to `text`: a pass over many records writes them into one text.
    void appendID(std::string& text) const;
    SourceID sourceID() const { return sourceIDOf(scope); }

    // Only the authorisation value counts: a new date or a new resolution of the client is no change.
    bool hasChanged(const PermissionGrant& older) const { return authValue != older.authValue; }
    bool hasNotableChange(const PermissionGrant& older) const { return hasChanged(older); }

    friend bool operator==(const PermissionGrant&, const PermissionGrant&) = default;
};

}  // namespace ostrakit

template <>
struct velmora::support::RawValueTraits<ostrakit::TCCScope> {
    static constexpr std::string_view typeName = "TCCScope";
    static constexpr std::array cases{
        std::pair{ostrakit::TCCScope::user, std::string_view{"user"}},
        std::pair{ostrakit::TCCScope::system, std::string_view{"system"}},
    };
};

template <>
struct std::hash<ostrakit::PermissionGrant> {
    std::size_t operator()(const ostrakit::PermissionGrant& value) const;
};

// Stored as {"service", "client", "authValue" (the bare code), "scope", "lastModified", "clientID",
// "target"?}; every key but "target" is required.
template <>
struct velmora::support::JsonCoding<ostrakit::PermissionGrant> {
    static Json encode(const ostrakit::PermissionGrant& value);
    static ostrakit::PermissionGrant decode(const JsonDecoder& decoder);
};
