#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Ostrakit/Monitoring/RiskFinding.hpp"

namespace ostrakit {

// "niedrig", "mittel", "hoch".
std::string_view severityText(RiskFinding::Severity severity);

// The highest finding severity of each record, by record identifier. Records without findings have no
// entry, so "is it flagged" is one look-up and views never walk the findings.
struct SeverityIndex {
    // Looks texts up as they are, without a copy made for the look-up.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };

    std::unordered_map<std::string, RiskFinding::Severity, TextHash, std::equal_to<>> byRecordID;

    SeverityIndex() = default;
    explicit SeverityIndex(const std::vector<RiskFinding>& findings);

    // The record's entry; absent when it has none.
    std::optional<RiskFinding::Severity> severity(std::string_view recordID) const;
    // The greatest of all entries; absent for an empty index.
    std::optional<RiskFinding::Severity> highest() const;
    bool isEmpty() const { return byRecordID.empty(); }

    friend bool operator==(const SeverityIndex&, const SeverityIndex&) = default;
};

}  // namespace ostrakit

template <>
struct std::hash<ostrakit::SeverityIndex> {
    std::size_t operator()(const ostrakit::SeverityIndex& value) const;
};
