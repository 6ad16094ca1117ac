/*
 * Flags, as high, each installed app whose recorded team change is recent relative to the
 * snapshot's time and that still has a current team ID, naming the old team and the new one.
 */
#include "Ostrakit/Monitoring/TeamIDChangedRule.hpp"
#include "Support/IsolatedText.hpp"

namespace ostrakit {

std::vector<RiskFinding> TeamIDChangedRule::evaluate(const Snapshot& snapshot) const {
    std::vector<RiskFinding> findings;
    for (const InstalledApp& app : snapshot.installedApps) {
        // A change without a current team ID yields nothing, since the message needs the new team.
        if (!app.teamIDChange || !app.signing.teamID) {
            continue;
        }
        // Age in seconds from detection to snapshot; a change detected 31 days earlier gives
        // 2,678,400, above window, and is skipped.
        const double age = snapshot.takenAt.secondsSinceReferenceDate -
                           app.teamIDChange->detectedAt.secondsSinceReferenceDate;
        if (age > window) {
            continue;
        }
        findings.push_back({RiskFinding::Rule::teamIDChanged, RiskFinding::Severity::high, app.path,
                            velmora::support::isolatedText(app.name) + ": Entwickler-Team gewechselt (" +
                                velmora::support::isolatedText(app.teamIDChange->previousTeamID) +
                                " \u2192 " + velmora::support::isolatedText(*app.signing.teamID) + ")"});
    }
    return findings;
}

}  // namespace ostrakit
