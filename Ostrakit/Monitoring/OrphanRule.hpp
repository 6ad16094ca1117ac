#pragma once

#include <memory>
#include <vector>

#include "Ostrakit/Monitoring/RiskRule.hpp"
#include "Ostrakit/Records/AppleComponent.hpp"

namespace ostrakit {

// Permissions in force whose holder is gone (missing, or probably missing) and autostart items whose
// program is missing; medium. Apple components are left alone. Grant findings come first.
class OrphanRule final : public RiskRule {
  public:
    using RiskRule::evaluate;
    explicit OrphanRule(std::shared_ptr<const velmora::platform::SystemRoot> root);
    std::vector<RiskFinding> evaluate(const Snapshot& snapshot) const override;

  private:
    AppleComponent apple_;
};

}  // namespace ostrakit
