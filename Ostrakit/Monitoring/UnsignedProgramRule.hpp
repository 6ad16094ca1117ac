#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "Ostrakit/Monitoring/RiskRule.hpp"
#include "Ostrakit/Records/AppleComponent.hpp"

namespace ostrakit {

// The programs that autostart items start when no application owns the item (owned items belong to
// UnsignedClientRule): ad hoc signed and unsigned programs, scripts and how far their interpreter can be
// trusted, and items that carry an Apple label from outside Apple's locations. A candidate is an item
// without owner that launches an interpreter or whose program is not Apple's by signing and path.
class UnsignedProgramRule final : public RiskRule {
  public:
    using RiskRule::evaluate;

    explicit UnsignedProgramRule(std::shared_ptr<const velmora::platform::SystemRoot> root);

    std::vector<RiskFinding> evaluate(const Snapshot& snapshot) const override;

  private:
    std::optional<RiskFinding> finding(const AutostartItem& item) const;
    // An Apple label on a property list outside the system and Xcode locations.
    bool impersonatesApple(const AutostartItem& item) const;

    AppleComponent apple_;
};

}  // namespace ostrakit
