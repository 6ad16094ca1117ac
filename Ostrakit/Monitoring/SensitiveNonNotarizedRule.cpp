/*
 * Walks the snapshot's grants in order and yields at most one low sensitiveNonNotarized finding
 * per grant, keyed by the grant's id. The cheap field tests on presence, grant state and signing
 * come first. Only grants that pass them reach the catalog's sensitivity lookup and the Apple
 * test.
 */
#include "Ostrakit/Monitoring/SensitiveNonNotarizedRule.hpp"

#include <utility>

#include "Ostrakit/Records/PermissionCatalog.hpp"
#include "Support/IsolatedText.hpp"

namespace ostrakit {

SensitiveNonNotarizedRule::SensitiveNonNotarizedRule(
    std::shared_ptr<const velmora::platform::SystemRoot> root)
    : apple_(std::move(root)) {}

std::vector<RiskFinding> SensitiveNonNotarizedRule::evaluate(const Snapshot& snapshot) const {
    std::vector<RiskFinding> findings;
    for (const PermissionGrant& grant : snapshot.grants) {
        const SigningInfo& signing = grant.client.signing;
        // Only Developer ID and unknown signatures can be unconfirmed; every other kind is left
        // out here, whatever its notarisation flag.
        const bool unconfirmed =
            (signing.kind == SigningInfo::Kind::developerID || signing.kind == SigningInfo::Kind::unknown) &&
            !signing.isNotarized;
        if (grant.client.presence != Presence::present || !grant.authValue.isGranted() || !unconfirmed) {
            continue;
        }
        // The service lookup and the Apple test run only for grants that already passed the field
        // tests.
        const PermissionService service = PermissionCatalog::service(grant.service);
        if (!service.isSensitive || apple_.isAppleComponent(grant)) {
            continue;
        }
        // The client's name goes through isolatedText before it is joined into the message; the
        // service's display name comes from the catalog and is joined as it is.
        findings.push_back({RiskFinding::Rule::sensitiveNonNotarized, RiskFinding::Severity::low, grant.id(),
                            velmora::support::isolatedText(grant.client.displayName) + " hat " +
                                service.displayName + ", ist aber nicht als notarisiert bestätigt"});
    }
    return findings;
}

}  // namespace ostrakit
