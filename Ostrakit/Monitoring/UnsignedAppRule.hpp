#pragma once

#include <memory>
#include <vector>

#include "Ostrakit/Monitoring/RiskRule.hpp"

namespace ostrakit {

// Applications that are unsigned (medium) or only ad hoc signed (medium, low for a Homebrew cask).
class UnsignedAppRule final : public RiskRule {
  public:
    using RiskRule::evaluate;
    std::vector<RiskFinding> evaluate(const Snapshot& snapshot) const override;
};

}  // namespace ostrakit
