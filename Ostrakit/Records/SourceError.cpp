/*
 * Gives SourceError a hash over source and message, the same fields its defaulted equality
 * compares, so equal errors hash alike, and a JSON form as an object keyed "source" and "message".
 */
#include "Ostrakit/Records/SourceError.hpp"

#include "Support/Hasher.hpp"

std::size_t std::hash<ostrakit::SourceError>::operator()(const ostrakit::SourceError& value) const {
    return velmora::support::Hasher{}.add(value.source).add(value.message).value();
}

namespace velmora::support {

Json JsonCoding<ostrakit::SourceError>::encode(const ostrakit::SourceError& value) {
    JsonObjectEncoder out;
    out.encode("source", value.source).encode("message", value.message);
    return std::move(out).finish();
}

ostrakit::SourceError JsonCoding<ostrakit::SourceError>::decode(const JsonDecoder& decoder) {
    // Both fields are read by key name from this one object, so key order in the stored text does
    // not matter.
    const JsonKeyedDecoder object = decoder.object();
    return ostrakit::SourceError{
        .source = object.decode<ostrakit::SourceID>("source"),
        .message = object.decode<std::string>("message"),
    };
}

}  // namespace velmora::support
