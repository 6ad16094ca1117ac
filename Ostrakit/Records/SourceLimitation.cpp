/*
 * Gives SourceLimitation a hash over source and message, the two fields its defaulted equality
 * compares, so equal values hash alike, and a JSON form as an object with "source" and "message"
 * keys.
 */
#include "Ostrakit/Records/SourceLimitation.hpp"

#include "Support/Hasher.hpp"

std::size_t std::hash<ostrakit::SourceLimitation>::operator()(const ostrakit::SourceLimitation& value) const {
    return velmora::support::Hasher{}.add(value.source).add(value.message).value();
}

namespace velmora::support {

Json JsonCoding<ostrakit::SourceLimitation>::encode(const ostrakit::SourceLimitation& value) {
    JsonObjectEncoder out;
    out.encode("source", value.source).encode("message", value.message);
    return std::move(out).finish();
}

ostrakit::SourceLimitation JsonCoding<ostrakit::SourceLimitation>::decode(const JsonDecoder& decoder) {
    // Both keys are read by name from the one object, in either stored order.
    const JsonKeyedDecoder object = decoder.object();
    return ostrakit::SourceLimitation{
        .source = object.decode<ostrakit::SourceID>("source"),
        .message = object.decode<std::string>("message"),
    };
}

}  // namespace velmora::support
