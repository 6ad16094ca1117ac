#pragma once

#include <memory>
#include <vector>

#include "Ostrakit/Monitoring/RiskFinding.hpp"
#include "Ostrakit/Monitoring/RiskRule.hpp"
#include "Ostrakit/Records/Snapshot.hpp"

namespace velmora::platform {
class SystemRoot;
}

namespace ostrakit {

// Runs rules in list order and sorts what they found: higher severity first, then by record identifier
// (Unicode scalar order of the NFC forms, so canonically equivalent identifiers sort together), then by
// the rule's raw text; findings equal in all three keep the rules' order. Nothing is merged or dropped.
// An immutable value, usable from any thread.
struct RiskEvaluator {
    std::vector<std::shared_ptr<const RiskRule>> rules;

    // The nine rules in their fixed order: unsigned client, orphan, sensitive but not notarised, unsigned
    // program, invalid signature, team change, unsigned app, Intel only, symlinked app. The path tests
    // of the rules look inside the given root.
    static std::vector<std::shared_ptr<const RiskRule>> defaultRules(
        std::shared_ptr<const velmora::platform::SystemRoot> root);

    std::vector<RiskFinding> evaluate(const Snapshot& snapshot, const SignatureVerdicts& verdicts) const;
    // Without verdicts the signature rule finds nothing.
    std::vector<RiskFinding> evaluate(const Snapshot& snapshot) const;
    // Whether any rule can find something in a verdict like this one.
    bool canFindFrom(const DeepSignatureVerdict& verdict) const;

    // The evaluator's order, for findings gathered elsewhere; stable.
    static void sort(std::vector<RiskFinding>& findings);
};

}  // namespace ostrakit
