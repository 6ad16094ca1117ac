/*
 * Reports one low-severity finding for each installed app built only for Intel, keyed by its path,
 * with its name isolated inside the message.
 */
#include "Ostrakit/Monitoring/IntelOnlyRule.hpp"
#include "Support/IsolatedText.hpp"

namespace ostrakit {

std::vector<RiskFinding> IntelOnlyRule::evaluate(const Snapshot& snapshot) const {
    std::vector<RiskFinding> findings;
    for (const InstalledApp& app : snapshot.installedApps) {
        if (app.architecture == AppArchitecture::intel) {
            findings.push_back(
                {RiskFinding::Rule::intelOnly, RiskFinding::Severity::low, app.path,
                 velmora::support::isolatedText(app.name) + " läuft nur über Rosetta (Intel)"});
        }
    }
    return findings;
}

}  // namespace ostrakit
