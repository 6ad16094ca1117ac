#pragma once

#include <map>
#include <string>
#include <vector>

#include "Ostrakit/AppMetadata/DeepSignatureVerdict.hpp"
#include "Ostrakit/Monitoring/RiskFinding.hpp"
#include "Ostrakit/Records/Snapshot.hpp"

namespace ostrakit {

// Deep-signature verdicts by bundle path, exactly as the verification queue keeps them.
using SignatureVerdicts = std::map<std::string, DeepSignatureVerdict>;

// One risk rule. Rules keep nothing between calls and never fail; each returns its findings in the
// order of the snapshot's lists. Safe from any thread; the path tests may block briefly on the disk.
class RiskRule {
  public:
    virtual ~RiskRule() = default;

    virtual std::vector<RiskFinding> evaluate(const Snapshot& snapshot) const = 0;
    // A rule that does not look at verdicts answers with evaluate(snapshot).
    virtual std::vector<RiskFinding> evaluate(const Snapshot& snapshot,
                                              const SignatureVerdicts& verdicts) const {
        (void)verdicts;
        return evaluate(snapshot);
    }
    // Whether a verdict like this one can make the rule find anything; one that cannot finds the same
    // with it as without it. A rule that does not look at verdicts answers false.
    virtual bool canFindFrom(const DeepSignatureVerdict& verdict) const {
        (void)verdict;
        return false;
    }
};

}  // namespace ostrakit
