/*
 * Walks the installed apps once and gives at most one unsignedApp finding per app, keyed by its
 * path. Unsigned apps are medium, and ad hoc apps are low when they came from Homebrew and medium
 * otherwise. Every other signing kind yields nothing.
 */
#include "Ostrakit/Monitoring/UnsignedAppRule.hpp"
#include "Support/IsolatedText.hpp"

namespace ostrakit {

std::vector<RiskFinding> UnsignedAppRule::evaluate(const Snapshot& snapshot) const {
    std::vector<RiskFinding> findings;
    for (const InstalledApp& app : snapshot.installedApps) {
        // The two kinds exclude each other, so the order only chooses which message is built.
        if (app.signing.kind == SigningInfo::Kind::unsigned_) {
            findings.push_back({RiskFinding::Rule::unsignedApp, RiskFinding::Severity::medium, app.path,
                                velmora::support::isolatedText(app.name) + " ist nicht signiert"});
        } else if (app.signing.kind == SigningInfo::Kind::adHoc) {
            // A cask comes through Homebrew's reviewed cask list, some provenance a bare download lacks.
            const auto severity = app.origin.is<AppOrigin::Homebrew>() ? RiskFinding::Severity::low
                                                                       : RiskFinding::Severity::medium;
            // Both cases share the unsignedApp rule; when the severity is medium, only the text
            // tells them apart.
            findings.push_back({RiskFinding::Rule::unsignedApp, severity, app.path,
                                velmora::support::isolatedText(app.name) + " ist nur ad hoc signiert"});
        }
    }
    return findings;
}

}  // namespace ostrakit
