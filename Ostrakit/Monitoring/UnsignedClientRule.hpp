#pragma once

#include <memory>
#include <vector>

#include "Ostrakit/Monitoring/RiskRule.hpp"

namespace ostrakit {

// Unsigned or ad hoc signed code that holds a permission in force (allowed or limited) or owns an
// autostart item; high. Grant findings come first, then item findings. Neither the presence nor the
// Apple tests count: a missing client still counts by the signing recorded for it.
class UnsignedClientRule final : public RiskRule {
  public:
    using RiskRule::evaluate;
    std::vector<RiskFinding> evaluate(const Snapshot& snapshot) const override;
};

}  // namespace ostrakit
