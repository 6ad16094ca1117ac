/*
 * Two passes feed one list of high unsignedClient findings. The first covers grants in force whose
 * client is unsigned or ad hoc, keyed by the grant's id. The second covers autostart items whose
 * owning app is unsigned or ad hoc, keyed by the item's id.
 */
#include "Ostrakit/Monitoring/UnsignedClientRule.hpp"
#include "Support/IsolatedText.hpp"

namespace ostrakit {

namespace {

// Shared by both passes, so grants and owners are judged by the same two kinds; Developer ID,
// unknown and any other kind pass.
bool isUnsignedOrAdHoc(const SigningInfo& signing) {
    return signing.kind == SigningInfo::Kind::adHoc || signing.kind == SigningInfo::Kind::unsigned_;
}

}  // namespace

std::vector<RiskFinding> UnsignedClientRule::evaluate(const Snapshot& snapshot) const {
    std::vector<RiskFinding> findings;
    for (const PermissionGrant& grant : snapshot.grants) {
        // isGranted decides whether a grant is in force; a grant that is not in force yields
        // nothing, however its client is signed.
        if (grant.authValue.isGranted() && isUnsignedOrAdHoc(grant.client.signing)) {
            findings.push_back(
                {RiskFinding::Rule::unsignedClient, RiskFinding::Severity::high, grant.id(),
                 velmora::support::isolatedText(grant.client.displayName) + " ist nicht signiert"});
        }
    }
    for (const AutostartItem& item : snapshot.autostartItems) {
        // An item with no owner yields nothing here; UnsignedProgramRule looks only at such items,
        // and only the owner's signing is checked.
        if (item.owner && isUnsignedOrAdHoc(item.owner->signing)) {
            findings.push_back(
                {RiskFinding::Rule::unsignedClient, RiskFinding::Severity::high, item.id(),
                 "Zugehörige App von " + velmora::support::isolatedText(item.label) + " ist nicht signiert"});
        }
    }
    return findings;
}

}  // namespace ostrakit
