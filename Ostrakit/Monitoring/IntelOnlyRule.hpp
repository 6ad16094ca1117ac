#pragma once

#include <memory>
#include <vector>

#include "Ostrakit/Monitoring/RiskRule.hpp"

namespace ostrakit {

// Applications that run only through the Intel translation layer; low.
class IntelOnlyRule final : public RiskRule {
  public:
    using RiskRule::evaluate;
    std::vector<RiskFinding> evaluate(const Snapshot& snapshot) const override;
};

}  // namespace ostrakit
