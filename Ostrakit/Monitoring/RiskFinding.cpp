/*
 * Gives findings their identity key, checks stored severities, hashes findings and codes them to
 * and from JSON, with the rule as its raw text and the severity as its integer. Decoding rejects
 * any severity without a named case as data-corrupted before the finding is built.
 */
#include "Ostrakit/Monitoring/RiskFinding.hpp"

#include "Support/Hasher.hpp"

namespace ostrakit {

std::string RiskFinding::id() const {
    // Severity and message play no part. A finding of rule orphan on "/Applications/X.app" gets
    // "orphan|/Applications/X.app" at any severity.
    return std::string(velmora::support::rawValue(rule)) + "|" + recordID;
}

std::optional<RiskFinding::Severity> severityFromRawValue(std::int64_t rawValue) {
    // Rejects 0, negatives and anything from 4 up, so a stored integer never becomes a Severity
    // value without a named case.
    if (rawValue < 1 || rawValue > 3) {
        return std::nullopt;
    }
    return static_cast<RiskFinding::Severity>(rawValue);
}

}  // namespace ostrakit

std::size_t std::hash<ostrakit::RiskFinding>::operator()(const ostrakit::RiskFinding& value) const {
    // The hash takes the same four fields that the defaulted operator== compares, so equal
    // findings hash alike.
    return velmora::support::Hasher{}
        .add(value.rule)
        .add(static_cast<int>(value.severity))
        .add(value.recordID)
        .add(value.message)
        .value();
}

namespace velmora::support {

Json JsonCoding<ostrakit::RiskFinding>::encode(const ostrakit::RiskFinding& value) {
    JsonObjectEncoder out;
    out.encode("rule", value.rule)
        .encode("severity", static_cast<int>(value.severity))
        .encode("recordID", value.recordID)
        .encode("message", value.message);
    return std::move(out).finish();
}

ostrakit::RiskFinding JsonCoding<ostrakit::RiskFinding>::decode(const JsonDecoder& decoder) {
    const JsonKeyedDecoder object = decoder.object();
    const auto rule = object.decode<ostrakit::RiskFinding::Rule>("rule");
    // Read as a 64-bit integer, so the whole stored number can be range-checked and quoted in the
    // error text.
    const auto severityValue = object.value("severity").decodeInteger<std::int64_t>();
    const auto severity = ostrakit::severityFromRawValue(severityValue);
    if (!severity) {
        object.throwDataCorrupted(
            "severity", "Ungültiger Wert " + std::to_string(severityValue) + " für RiskFinding.Severity.");
    }
    return ostrakit::RiskFinding{
        .rule = rule,
        .severity = *severity,
        .recordID = object.decode<std::string>("recordID"),
        .message = object.decode<std::string>("message"),
    };
}

}  // namespace velmora::support
