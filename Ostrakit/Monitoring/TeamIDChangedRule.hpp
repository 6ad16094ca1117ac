#pragma once

#include <memory>
#include <vector>

#include "Ostrakit/Monitoring/RiskRule.hpp"

namespace ostrakit {

// An application whose signing team changed at most 30 days before the scan; high.
class TeamIDChangedRule final : public RiskRule {
  public:
    using RiskRule::evaluate;
    std::vector<RiskFinding> evaluate(const Snapshot& snapshot) const override;

    // 30 days of 86,400 s; a change exactly this old still counts, and so does one dated after the scan.
    static constexpr double window = 2'592'000;
};

}  // namespace ostrakit
