#include "Ostrakit/Monitoring/TeamIDChangedRule.hpp"

namespace ostrakit {

std::vector<RiskFinding> TeamIDChangedRule::evaluate(const Snapshot& snapshot) const {
    std::vector<RiskFinding> findings;
    for (const InstalledApp& app : snapshot.installedApps) {
        if (!app.teamIDChange || !app.signing.teamID) {
            continue;
        }
        const double age = snapshot.takenAt.secondsSinceReferenceDate -
                           app.teamIDChange->detectedAt.secondsSinceReferenceDate;
        if (age > window) {
            continue;
        }
        findings.push_back({RiskFinding::Rule::teamIDChanged, RiskFinding::Severity::high, app.path,
                            app.name + ": Entwickler-Team gewechselt (" + app.teamIDChange->previousTeamID +
                                " \u2192 " + *app.signing.teamID + ")"});
    }
    return findings;
}

}  // namespace ostrakit
