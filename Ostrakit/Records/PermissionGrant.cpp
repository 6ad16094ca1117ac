/*
 * Builds permission-grant records, derives their text identifier and hash, and converts them to
 * and from JSON. withClientIDFromClient fills clientID from the resolved client when the database
 * row named none. id and appendID both write scope|service|clientID and an optional |target; id
 * reserves the length first. The hash and the JSON coder cover all seven fields.
 */
#include "Ostrakit/Records/PermissionGrant.hpp"

#include "Support/Hasher.hpp"

namespace ostrakit {

SourceID sourceIDOf(TCCScope scope) {
    // The system scope maps to the system source, and user, the only other case, maps to the user
    // source.
    return scope == TCCScope::system ? SourceID::tccSystem() : SourceID::tccUser();
}

PermissionGrant PermissionGrant::withClientIDFromClient(std::string service, AppIdentity client,
                                                        AuthValue authValue, TCCScope scope,
                                                        velmora::support::Date lastModified,
                                                        std::optional<std::string> target) {
    // Only presence is tested, so a present but empty bundle identifier still wins over a path. A
    // client with no bundle identifier but the path "/Applications/X.app" gets that path.
    std::string clientID = client.bundleID ? *client.bundleID
                           : client.path   ? *client.path
                                           : client.displayName;
    return PermissionGrant{
        .service = std::move(service),
        .client = std::move(client),
        .authValue = authValue,
        .scope = scope,
        .lastModified = lastModified,
        .clientID = std::move(clientID),
        .target = std::move(target),
    };
}

std::string PermissionGrant::id() const {
    std::string identifier;
    // One allocation for the whole identifier.
    identifier.reserve(velmora::support::rawValue(scope).size() + service.size() + clientID.size() + 3 +
                       (target ? target->size() : 0));
    // The reserve counts three separators. Without a target only two are written, so one byte is
    // spare: for example "user", 17 and 20 bytes reserve 44 for 43.
    appendID(identifier);
    return identifier;
}

void PermissionGrant::appendID(std::string& text) const {
    // The scope's raw value is "user" or "system", giving for example
    // "user|kTCCServiceCamera|com.example.app".
    text += velmora::support::rawValue(scope);
    text += '|';
    text += service;
    text += '|';
    text += clientID;
    // A grant without a target and one with an empty target get ids that differ by a trailing "|".
    if (target) {
        text += '|';
        text += *target;
    }
}

}  // namespace ostrakit

std::size_t std::hash<ostrakit::PermissionGrant>::operator()(const ostrakit::PermissionGrant& value) const {
    return velmora::support::Hasher{}
        .add(value.service)
        .add(value.client)
        .add(value.authValue)
        .add(value.scope)
        .add(value.lastModified)
        .add(value.clientID)
        .add(value.target)
        .value();
}

namespace velmora::support {

using ostrakit::PermissionGrant;

Json JsonCoding<PermissionGrant>::encode(const PermissionGrant& value) {
    JsonObjectEncoder out;
    // Every field but target is written each time. Target is left out when absent.
    out.encode("service", value.service)
        .encode("client", value.client)
        .encode("authValue", value.authValue)
        .encode("scope", value.scope)
        .encode("lastModified", value.lastModified)
        .encode("clientID", value.clientID)
        .encodeIfPresent("target", value.target);
    return std::move(out).finish();
}

PermissionGrant JsonCoding<PermissionGrant>::decode(const JsonDecoder& decoder) {
    const JsonKeyedDecoder object = decoder.object();
    // clientID is read as stored and is not derived again from the client.
    return PermissionGrant{
        .service = object.decode<std::string>("service"),
        .client = object.decode<ostrakit::AppIdentity>("client"),
        .authValue = object.decode<ostrakit::AuthValue>("authValue"),
        .scope = object.decode<ostrakit::TCCScope>("scope"),
        .lastModified = object.decode<Date>("lastModified"),
        .clientID = object.decode<std::string>("clientID"),
        .target = object.decodeIfPresent<std::string>("target"),
    };
}

}  // namespace velmora::support
