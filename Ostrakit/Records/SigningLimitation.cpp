/*
 * Hashing and JSON coding for SigningLimitation. The hash mixes the variant's case index with the
 * carried-forward date when there is one. Encoding writes each case as a one-key object named
 * after the case. Decoding hands the object to decodeEnumCases with one builder per case name.
 */
#include "Ostrakit/Records/SigningLimitation.hpp"

#include "Support/Hasher.hpp"

using ostrakit::SigningLimitation;

std::size_t std::hash<SigningLimitation>::operator()(const SigningLimitation& value) const {
    velmora::support::Hasher hasher;
    // The index alone tells the three cases apart (0 notChecked, 1 carriedForward, 2
    // changedSinceCheck). Only carriedForward has a value, so only its date is mixed in after the
    // index.
    hasher.add(value.value.index());
    if (const auto* carried = std::get_if<SigningLimitation::CarriedForward>(&value.value)) {
        hasher.add(carried->verifiedAt);
    }
    return hasher.value();
}

namespace velmora::support {

Json JsonCoding<SigningLimitation>::encode(const SigningLimitation& value) {
    return std::visit(
        [](const auto& c) -> Json {
            using Case = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<Case, SigningLimitation::NotChecked>) {
                return encodeEnumCase("notChecked");
            } else if constexpr (std::is_same_v<Case, SigningLimitation::CarriedForward>) {
                JsonObjectEncoder values;
                values.encode("verifiedAt", c.verifiedAt);
                // The carried-forward case is the only one with a payload: a values object holding
                // verifiedAt, which decode reads back with decode<Date>.
                return encodeEnumCase("carriedForward", std::move(values).finish());
            } else {
                return encodeEnumCase("changedSinceCheck");
            }
        },
        value.value);
}

SigningLimitation JsonCoding<SigningLimitation>::decode(const JsonDecoder& decoder) {
    return decodeEnumCases<SigningLimitation>(
        decoder,
        {
            {"notChecked",
             [](const JsonKeyedDecoder&) { return SigningLimitation{SigningLimitation::NotChecked{}}; }},
            {"carriedForward",
             [](const JsonKeyedDecoder& values) {
                 return SigningLimitation{
                     SigningLimitation::CarriedForward{values.decode<Date>("verifiedAt")}};
             }},
            {"changedSinceCheck",
             [](const JsonKeyedDecoder&) {
                 return SigningLimitation{SigningLimitation::ChangedSinceCheck{}};
             }},
        });
}

}  // namespace velmora::support
