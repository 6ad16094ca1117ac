#pragma once

#include <memory>
#include <vector>

#include "Ostrakit/Monitoring/RiskRule.hpp"
#include "Ostrakit/Records/AppleComponent.hpp"

namespace ostrakit {

// A sensitive permission in force, held by present software that is not Apple's and whose Developer ID
// or unknown signature is not confirmed as notarised; low.
class SensitiveNonNotarizedRule final : public RiskRule {
  public:
    using RiskRule::evaluate;
    explicit SensitiveNonNotarizedRule(std::shared_ptr<const velmora::platform::SystemRoot> root);
    std::vector<RiskFinding> evaluate(const Snapshot& snapshot) const override;

  private:
    AppleComponent apple_;
};

}  // namespace ostrakit
