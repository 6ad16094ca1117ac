#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Support/JsonCoding.hpp"
#include "Support/RawValueEnum.hpp"

namespace ostrakit {

// One thing a risk rule found about one record: which rule, how serious, the record (by its record
// identifier) and a complete German message that names the record itself.
struct RiskFinding {
    // Raw values equal the case names. Declared in the order of the rule table, which is not the order
    // findings are sorted in: that compares the raw texts.
    enum class Rule {
        unsignedClient,
        orphan,
        sensitiveNonNotarized,
        unsignedProgram,
        invalidSignature,
        teamIDChanged,
        unsignedApp,
        intelOnly,
        symlinkedApp,
        specialFiles,
    };

    // Ordered low < medium < high; the raw values 1, 2, 3 are what is stored.
    enum class Severity : int { low = 1, medium = 2, high = 3 };

    Rule rule = Rule::unsignedClient;
    Severity severity = Severity::low;
    std::string recordID;
    std::string message;

    // The rule's raw value, "|", the record identifier: two findings of one rule on one record share it.
    std::string id() const;

    friend bool operator==(const RiskFinding&, const RiskFinding&) = default;
};

// Only 1, 2 and 3 are severities.
std::optional<RiskFinding::Severity> severityFromRawValue(std::int64_t rawValue);

}  // namespace ostrakit

template <>
struct velmora::support::RawValueTraits<ostrakit::RiskFinding::Rule> {
    using Rule = ostrakit::RiskFinding::Rule;
    static constexpr std::string_view typeName = "RiskFinding.Rule";
    static constexpr std::array cases{
        std::pair{Rule::unsignedClient, std::string_view{"unsignedClient"}},
        std::pair{Rule::orphan, std::string_view{"orphan"}},
        std::pair{Rule::sensitiveNonNotarized, std::string_view{"sensitiveNonNotarized"}},
        std::pair{Rule::unsignedProgram, std::string_view{"unsignedProgram"}},
        std::pair{Rule::invalidSignature, std::string_view{"invalidSignature"}},
        std::pair{Rule::teamIDChanged, std::string_view{"teamIDChanged"}},
        std::pair{Rule::unsignedApp, std::string_view{"unsignedApp"}},
        std::pair{Rule::intelOnly, std::string_view{"intelOnly"}},
        std::pair{Rule::symlinkedApp, std::string_view{"symlinkedApp"}},
        std::pair{Rule::specialFiles, std::string_view{"specialFiles"}},
    };
};

template <>
struct std::hash<ostrakit::RiskFinding> {
    std::size_t operator()(const ostrakit::RiskFinding& value) const;
};

// Stored as {"rule": raw text, "severity": 1…3, "recordID", "message"}; all four keys are required,
// others are ignored. A rule text outside the table or a severity outside 1…3 is data-corrupted.
template <>
struct velmora::support::JsonCoding<ostrakit::RiskFinding> {
    static Json encode(const ostrakit::RiskFinding& value);
    static ostrakit::RiskFinding decode(const JsonDecoder& decoder);
};
