#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "Ostrakit/Monitoring/RiskFinding.hpp"

namespace ostrakit {

// Findings held once and shared by every copy: the inputs of the presentation and the snapshots built
// from them read the same list instead of each keeping its own. Made from a list (taking it over), it
// reads like one; never changed afterwards.
class SharedFindings {
  public:
    SharedFindings() = default;
    // Not explicit: wherever a list of findings stood, it still may.
    SharedFindings(std::vector<RiskFinding> findings)
        : findings_(std::make_shared<const std::vector<RiskFinding>>(std::move(findings))) {}

    const std::vector<RiskFinding>& get() const { return findings_ ? *findings_ : none(); }
    operator const std::vector<RiskFinding>&() const { return get(); }
    // Null for no findings made yet.
    const std::shared_ptr<const std::vector<RiskFinding>>& shared() const { return findings_; }

    bool empty() const { return get().empty(); }
    std::size_t size() const { return get().size(); }
    auto begin() const { return get().begin(); }
    auto end() const { return get().end(); }

    // By content; one pointer comparison when both share the list.
    friend bool operator==(const SharedFindings& a, const SharedFindings& b) {
        return a.findings_ == b.findings_ || a.get() == b.get();
    }

  private:
    static const std::vector<RiskFinding>& none() {
        static const std::vector<RiskFinding> empty;
        return empty;
    }

    std::shared_ptr<const std::vector<RiskFinding>> findings_;
};

}  // namespace ostrakit
