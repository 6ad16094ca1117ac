#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "Ostrakit/Monitoring/RiskRule.hpp"
#include "Ostrakit/Records/AppleComponent.hpp"

namespace ostrakit {

// Applications found through a symbolic link; low. The message shows the target with the home folder
// as "~" and says whether it lies outside the application folders.
class SymlinkedAppRule final : public RiskRule {
  public:
    using RiskRule::evaluate;

    explicit SymlinkedAppRule(std::shared_ptr<const velmora::platform::SystemRoot> root);

    std::vector<RiskFinding> evaluate(const Snapshot& snapshot) const override;

    // Whether the target, exactly as stored (case-sensitive, not canonicalised), starts with the real
    // path plus "/" of /Applications or ~/Applications. The roots are resolved on every call, so a
    // /Applications that links to another volume counts by where it leads.
    bool isInsideAppFolders(std::string_view target) const;

  private:
    std::shared_ptr<const velmora::platform::SystemRoot> root_;
    AppleComponent apple_;
};

}  // namespace ostrakit
