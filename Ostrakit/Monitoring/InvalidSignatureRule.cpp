#include "Ostrakit/Monitoring/InvalidSignatureRule.hpp"

#include <set>
#include <utility>

#include "Ostrakit/Records/PermissionCatalog.hpp"

namespace ostrakit {

InvalidSignatureRule::InvalidSignatureRule(std::shared_ptr<const velmora::platform::SystemRoot> root)
    : apple_(std::move(root)) {}

std::vector<RiskFinding> InvalidSignatureRule::evaluate(const Snapshot&) const {
    return {};
}

std::vector<RiskFinding> InvalidSignatureRule::evaluate(const Snapshot& snapshot,
                                                        const SignatureVerdicts& verdicts) const {
    std::vector<RiskFinding> findings;
    if (verdicts.empty()) {
        return findings;
    }
    for (const Subject& subject : subjects(snapshot)) {
        const auto found = verdicts.find(subject.path);
        if (found == verdicts.end()) {
            continue;
        }
        const DeepSignatureVerdict& verdict = found->second;
        switch (verdict.kind()) {
            case DeepSignatureVerdict::Kind::invalid:
                findings.push_back({RiskFinding::Rule::invalidSignature, RiskFinding::Severity::high,
                                    subject.recordID,
                                    subject.signatureName +
                                        " ist ungültig oder verändert: " + verdict.reason().value_or("")});
                break;
            case DeepSignatureVerdict::Kind::containsSpecialFiles:
                findings.push_back(
                    {RiskFinding::Rule::specialFiles, RiskFinding::Severity::medium, subject.recordID,
                     subject.subjectName +
                         " enthält Sonderdateien (FIFO, Socket oder Gerät) \u2013 Signatur nicht prüfbar"});
                break;
            case DeepSignatureVerdict::Kind::valid:
            case DeepSignatureVerdict::Kind::unverifiable:
                break;
        }
    }
    return findings;
}

bool InvalidSignatureRule::canFindFrom(const DeepSignatureVerdict& verdict) const {
    return verdict.kind() == DeepSignatureVerdict::Kind::invalid ||
           verdict.kind() == DeepSignatureVerdict::Kind::containsSpecialFiles;
}

bool InvalidSignatureRule::isWorthVerifying(const AppIdentity& identity) const {
    const auto kind = identity.signing.kind;
    return identity.presence == Presence::present && identity.path && kind != SigningInfo::Kind::adHoc &&
           kind != SigningInfo::Kind::unsigned_ && !apple_.isAppleSoftware(identity);
}

std::vector<InvalidSignatureRule::Subject> InvalidSignatureRule::subjects(const Snapshot& snapshot) const {
    std::vector<Subject> result;
    for (const PermissionGrant& grant : snapshot.grants) {
        if (grant.authValue.isGranted() && PermissionCatalog::service(grant.service).isSensitive &&
            isWorthVerifying(grant.client)) {
            result.push_back({grant.id(), *grant.client.path, "Signatur von " + grant.client.displayName,
                              grant.client.displayName});
        }
    }
    for (const AutostartItem& item : snapshot.autostartItems) {
        if (item.owner && isWorthVerifying(*item.owner)) {
            result.push_back({item.id(), *item.owner->path, "Signatur der zugehörigen App von " + item.label,
                              "Zugehörige App von " + item.label});
        }
    }
    for (const InstalledApp& app : snapshot.installedApps) {
        if (app.symlinkTarget) {
            continue;
        }
        const AppIdentity identity{app.bundleID, app.path, app.name, app.signing, Presence::present};
        if (isWorthVerifying(identity)) {
            result.push_back({app.path, app.path, "Signatur von " + app.name, app.name});
        }
    }
    return result;
}

std::vector<std::string> InvalidSignatureRule::verificationTargets(const Snapshot& snapshot) const {
    std::vector<std::string> targets;
    std::set<std::string> seen;
    for (Subject& subject : subjects(snapshot)) {
        if (seen.insert(subject.path).second) {
            targets.push_back(std::move(subject.path));
        }
    }
    return targets;
}

}  // namespace ostrakit
