/*
 * Builds the default rule list and runs every rule of an evaluator against one snapshot and one
 * set of verdicts, concatenating their findings in rule order. sort() then puts them into the
 * evaluator's order. It sorts a table of indices with NFC keys computed beforehand, so each
 * finding itself is moved only once, at the end. canFindFrom asks the rules whether a verdict
 * could matter to any of them.
 */
#include "Ostrakit/Monitoring/RiskEvaluator.hpp"

#include <algorithm>
#include <numeric>
#include <string>
#include <utility>

#include "Ostrakit/Monitoring/IntelOnlyRule.hpp"
#include "Ostrakit/Monitoring/InvalidSignatureRule.hpp"
#include "Ostrakit/Monitoring/OrphanRule.hpp"
#include "Ostrakit/Monitoring/SensitiveNonNotarizedRule.hpp"
#include "Ostrakit/Monitoring/SymlinkedAppRule.hpp"
#include "Ostrakit/Monitoring/TeamIDChangedRule.hpp"
#include "Ostrakit/Monitoring/UnsignedAppRule.hpp"
#include "Ostrakit/Monitoring/UnsignedClientRule.hpp"
#include "Ostrakit/Monitoring/UnsignedProgramRule.hpp"
#include "Support/TextUnicode.hpp"

namespace ostrakit {

std::vector<std::shared_ptr<const RiskRule>> RiskEvaluator::defaultRules(
    std::shared_ptr<const velmora::platform::SystemRoot> root) {
    // Only the five rules that test paths receive the root, and they share it.
    return {
        std::make_shared<UnsignedClientRule>(),
        std::make_shared<OrphanRule>(root),
        std::make_shared<SensitiveNonNotarizedRule>(root),
        std::make_shared<UnsignedProgramRule>(root),
        std::make_shared<InvalidSignatureRule>(root),
        std::make_shared<TeamIDChangedRule>(),
        std::make_shared<UnsignedAppRule>(),
        std::make_shared<IntelOnlyRule>(),
        std::make_shared<SymlinkedAppRule>(root),
    };
}

std::vector<RiskFinding> RiskEvaluator::evaluate(const Snapshot& snapshot,
                                                 const SignatureVerdicts& verdicts) const {
    std::vector<RiskFinding> findings;
    for (const auto& rule : rules) {
        // Each rule gets the verdicts; a rule without its own two-argument evaluate falls back to
        // evaluate(snapshot). The findings are moved onto the end, not copied.
        auto found = rule->evaluate(snapshot, verdicts);
        findings.insert(findings.end(), std::make_move_iterator(found.begin()),
                        std::make_move_iterator(found.end()));
    }
    // The concatenation order matters: stable_sort keeps it for findings that tie on all three
    // keys.
    sort(findings);
    return findings;
}

std::vector<RiskFinding> RiskEvaluator::evaluate(const Snapshot& snapshot) const {
    // An empty map, so a rule that reads verdicts finds none for any path.
    return evaluate(snapshot, SignatureVerdicts{});
}

bool RiskEvaluator::canFindFrom(const DeepSignatureVerdict& verdict) const {
    // False for an empty rule list; the search stops at the first rule that answers true.
    return std::any_of(rules.begin(), rules.end(),
                       [&](const auto& rule) { return rule->canFindFrom(verdict); });
}

void RiskEvaluator::sort(std::vector<RiskFinding>& findings) {
    // UTF-8 bytes compare in scalar-value order, so the NFC forms compare bytewise. They are made once
    // per finding rather than once per comparison.
    struct Keyed {
        std::string recordKey;
        std::size_t index;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(findings.size());
    for (std::size_t i = 0; i < findings.size(); ++i) {
        // Each key remembers its finding's position, which lets ties keep rule order and lets the
        // result be rebuilt.
        keyed.push_back({velmora::support::nfcNormalized(findings[i].recordID), i});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
        const RiskFinding& left = findings[a.index];
        const RiskFinding& right = findings[b.index];
        if (left.severity != right.severity) {
            // Compares the underlying values, so high (3) sorts before medium (2), which sorts
            // before low (1).
            return left.severity > right.severity;
        }
        if (a.recordKey != b.recordKey) {
            return a.recordKey < b.recordKey;
        }
        // For example, "orphan" sorts before "unsignedClient" because 'o' < 'u', although
        // unsignedClient is declared first.
        return velmora::support::rawValue(left.rule) < velmora::support::rawValue(right.rule);
    });
    std::vector<RiskFinding> sorted;
    sorted.reserve(findings.size());
    for (const Keyed& entry : keyed) {
        // Each finding is moved once into its new place; the moved-from originals are dropped when
        // findings is replaced below.
        sorted.push_back(std::move(findings[entry.index]));
    }
    findings = std::move(sorted);
}

}  // namespace ostrakit
