/*
 * Builds a per-record map of the worst finding severity and answers look-ups on it. The
 * constructor folds the findings in; severity and highest only read the map. The hash combines
 * entries independently of map order, so equal maps hash alike.
 */
#include "Ostrakit/Presentation/SeverityIndex.hpp"

#include "Support/Hasher.hpp"

namespace ostrakit {

// high, and any value outside the enumeration, break out of the switch to the final "hoch".
std::string_view severityText(RiskFinding::Severity severity) {
    switch (severity) {
        case RiskFinding::Severity::low:
            return "niedrig";
        case RiskFinding::Severity::medium:
            return "mittel";
        case RiskFinding::Severity::high:
            break;
    }
    return "hoch";
}

SeverityIndex::SeverityIndex(const std::vector<RiskFinding>& findings) {
    byRecordID.reserve(findings.size());
    for (const RiskFinding& finding : findings) {
        // try_emplace stores the first severity; later findings for the same record only raise it
        // by Severity's ordering. For record "a", low, then high, then medium leaves high.
        const auto [entry, inserted] = byRecordID.try_emplace(finding.recordID, finding.severity);
        if (!inserted && entry->second < finding.severity) {
            entry->second = finding.severity;
        }
    }
}

std::optional<RiskFinding::Severity> SeverityIndex::severity(std::string_view recordID) const {
    if (byRecordID.empty()) {
        return std::nullopt;
    }
    const auto entry = byRecordID.find(recordID);
    if (entry == byRecordID.end()) {
        return std::nullopt;
    }
    return entry->second;
}

std::optional<RiskFinding::Severity> SeverityIndex::highest() const {
    std::optional<RiskFinding::Severity> result;
    for (const auto& [id, severity] : byRecordID) {
        if (!result || *result < severity) {
            result = severity;
        }
    }
    return result;
}

}  // namespace ostrakit

std::size_t std::hash<ostrakit::SeverityIndex>::operator()(const ostrakit::SeverityIndex& value) const {
    // The map has no order, so the entries are combined by a sum, which does not depend on one.
    std::size_t sum = 0;
    for (const auto& [id, severity] : value.byRecordID) {
        sum += velmora::support::Hasher{}.add(id).add(static_cast<int>(severity)).value();
    }
    // The entry count is mixed in with the sum of the per-entry hashes.
    return velmora::support::Hasher{}.add(value.byRecordID.size()).add(sum).value();
}
