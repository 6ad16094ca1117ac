/*
 * Hashes pending updates over all four fields and codes them as JSON objects keyed by field name,
 * writing displayVersion only when present and reading it as absent when missing.
 */
#include "Ostrakit/Records/PendingUpdate.hpp"

#include "Support/Hasher.hpp"

std::size_t std::hash<ostrakit::PendingUpdate>::operator()(const ostrakit::PendingUpdate& value) const {
    return velmora::support::Hasher{}
        .add(value.identifier)
        .add(value.displayName)
        .add(value.displayVersion)
        .add(value.firstSeenAt)
        .value();
}

namespace velmora::support {

Json JsonCoding<ostrakit::PendingUpdate>::encode(const ostrakit::PendingUpdate& value) {
    JsonObjectEncoder out;
    out.encode("identifier", value.identifier)
        .encode("displayName", value.displayName)
        .encodeIfPresent("displayVersion", value.displayVersion)
        .encode("firstSeenAt", value.firstSeenAt);
    return std::move(out).finish();
}

ostrakit::PendingUpdate JsonCoding<ostrakit::PendingUpdate>::decode(const JsonDecoder& decoder) {
    const JsonKeyedDecoder object = decoder.object();
    // identifier, displayName and firstSeenAt are required; firstSeenAt is read as stored, and
    // keeping the earliest date is left to callers.
    return ostrakit::PendingUpdate{
        .identifier = object.decode<std::string>("identifier"),
        .displayName = object.decode<std::string>("displayName"),
        .displayVersion = object.decodeIfPresent<std::string>("displayVersion"),
        .firstSeenAt = object.decode<Date>("firstSeenAt"),
    };
}

}  // namespace velmora::support
