/*
 * Turns a snapshot into medium-severity orphan findings in two passes, grants first and autostart
 * items second, each in list order. Anything the AppleComponent test claims is skipped. Grant
 * messages tell missing from probably missing, while item findings arise only for programs that
 * are missing.
 */
#include "Ostrakit/Monitoring/OrphanRule.hpp"

#include <utility>
#include "Support/IsolatedText.hpp"

namespace ostrakit {

OrphanRule::OrphanRule(std::shared_ptr<const velmora::platform::SystemRoot> root) : apple_(std::move(root)) {}

std::vector<RiskFinding> OrphanRule::evaluate(const Snapshot& snapshot) const {
    std::vector<RiskFinding> findings;
    for (const PermissionGrant& grant : snapshot.grants) {
        const Presence presence = grant.client.presence;
        // Only a grant in force whose client is missing or probably missing goes on; any other
        // presence is skipped.
        if (!grant.authValue.isGranted() ||
            (presence != Presence::missing && presence != Presence::probablyMissing)) {
            continue;
        }
        // The Apple test reads the disk, so it comes after the cheap tests.
        if (apple_.isAppleComponent(grant)) {
            continue;
        }
        // The finding is keyed by the grant's id(), and the display name passes through
        // isolatedText before it is joined into the German message.
        findings.push_back({RiskFinding::Rule::orphan, RiskFinding::Severity::medium, grant.id(),
                            velmora::support::isolatedText(grant.client.displayName) + " ist " +
                                (presence == Presence::missing ? "nicht mehr installiert"
                                                               : "vermutlich nicht mehr installiert")});
    }
    for (const AutostartItem& item : snapshot.autostartItems) {
        // A probably missing program yields nothing here. The && short-circuits, so the
        // disk-reading test runs only for programs that are missing.
        if (item.programPresence == Presence::missing && !apple_.isAppleComponent(item)) {
            findings.push_back({RiskFinding::Rule::orphan, RiskFinding::Severity::medium, item.id(),
                                "Programm von " + velmora::support::isolatedText(item.label) + " fehlt"});
        }
    }
    return findings;
}

}  // namespace ostrakit
