/*
 * Keeps a change event's kind, its record before and after the change, and the time it was
 * detected. It also encodes and decodes the event as JSON and hashes it. The constructor requires
 * at least one of the two records. The decoder checks that rule itself, so stored data without a
 * record fails as corrupted data and never reaches the constructor's abort.
 */
#include "Ostrakit/History/ChangeEvent.hpp"

#include <cstdio>
#include <cstdlib>

#include "Support/Hasher.hpp"

namespace ostrakit {

ChangeEvent::ChangeEvent(Kind kind, std::optional<ChangeSubject> before, std::optional<ChangeSubject> after,
                         velmora::support::Date detectedAt)
    : kind_(kind), before_(std::move(before)), after_(std::move(after)), detectedAt_(detectedAt) {
    if (!before_ && !after_) {
        // Every producer passes a subject and decoding checks for one itself: reaching this is a bug,
        // and an event without a subject would break every reader further on.
        std::fputs("ChangeEvent ohne before und after\n", stderr);
        std::abort();
    }
}

}  // namespace ostrakit

// Combines all four fields, including the detection time, so two events with the same change but
// different times hash apart.
std::size_t std::hash<ostrakit::ChangeEvent>::operator()(const ostrakit::ChangeEvent& value) const {
    return velmora::support::Hasher{}
        .add(value.kind())
        .add(value.before())
        .add(value.after())
        .add(value.detectedAt())
        .value();
}

namespace velmora::support {

using ostrakit::ChangeEvent;
using ostrakit::ChangeSubject;

Json JsonCoding<ChangeEvent>::encode(const ChangeEvent& value) {
    JsonObjectEncoder out;
    // An absent side is left out of the object rather than written as null, matching
    // decodeIfPresent when read back.
    out.encode("kind", value.kind())
        .encodeIfPresent("before", value.before())
        .encodeIfPresent("after", value.after())
        .encode("detectedAt", value.detectedAt());
    return out.finish();
}

ChangeEvent JsonCoding<ChangeEvent>::decode(const JsonDecoder& decoder) {
    const JsonKeyedDecoder object = decoder.object();
    auto before = object.decodeIfPresent<ChangeSubject>("before");
    auto after = object.decodeIfPresent<ChangeSubject>("after");
    // Checked before kind and detectedAt are read, so a record-less event reports this corruption
    // rather than a later missing key.
    if (!before && !after) {
        decoder.throwDataCorrupted(std::string(ostrakit::changeEventWithoutSubjectDescription));
    }
    const auto kind = object.decode<ChangeEvent::Kind>("kind");
    const auto detectedAt = object.decode<Date>("detectedAt");
    return ChangeEvent(kind, std::move(before), std::move(after), detectedAt);
}

}  // namespace velmora::support
