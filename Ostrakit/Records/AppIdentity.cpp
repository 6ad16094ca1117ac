/*
 * Hashing and JSON coding for AppIdentity. The hash takes all five fields, the same fields the
 * defaulted equality compares, so equal identities hash alike. Encoding writes bundleID and path
 * only when they are present. Decoding falls back from "presence" to the older Boolean "exists".
 */
#include "Ostrakit/Records/AppIdentity.hpp"

#include "Support/Hasher.hpp"

std::size_t std::hash<ostrakit::AppIdentity>::operator()(const ostrakit::AppIdentity& value) const {
    return velmora::support::Hasher{}
        .add(value.bundleID)
        .add(value.path)
        .add(value.displayName)
        .add(value.signing)
        .add(value.presence)
        .value();
}

namespace velmora::support {

Json JsonCoding<ostrakit::AppIdentity>::encode(const ostrakit::AppIdentity& value) {
    JsonObjectEncoder out;
    out.encodeIfPresent("bundleID", value.bundleID)
        .encodeIfPresent("path", value.path)
        .encode("displayName", value.displayName)
        .encode("signing", value.signing)
        .encode("presence", value.presence);
    return std::move(out).finish();
}

ostrakit::AppIdentity JsonCoding<ostrakit::AppIdentity>::decode(const JsonDecoder& decoder) {
    const JsonKeyedDecoder object = decoder.object();
    // This presence is only a placeholder; both branches below overwrite it, so a decoded identity
    // never keeps it.
    ostrakit::AppIdentity identity{
        .bundleID = object.decodeIfPresent<std::string>("bundleID"),
        .path = object.decodeIfPresent<std::string>("path"),
        .displayName = object.decode<std::string>("displayName"),
        .signing = object.decode<ostrakit::SigningInfo>("signing"),
        .presence = ostrakit::Presence::unknown,
    };
    if (const auto presence = object.decodeIfPresent<ostrakit::Presence>("presence")) {
        identity.presence = *presence;
    } else {
        // Reached only when "presence" is absent or null, so an old record becomes present or
        // missing and never unknown.
        identity.presence =
            object.decode<bool>("exists") ? ostrakit::Presence::present : ostrakit::Presence::missing;
    }
    return identity;
}

}  // namespace velmora::support
