/*
 * Turns deep signature verdicts into findings for three kinds of subject: granted sensitive
 * permissions, the apps that own autostart items, and installed apps that are not links.
 * forEachSubject is the one walk that evaluate, subjects and verificationTargets share, so all
 * three see the same subjects, paths and message prefixes. Only subjects that are present, have a
 * path, are signed beyond ad hoc and are not Apple software are visited. Verdicts are looked up by
 * path.
 */
#include "Ostrakit/Monitoring/InvalidSignatureRule.hpp"

#include <string_view>
#include <unordered_set>
#include <utility>

#include "Ostrakit/Records/PermissionCatalog.hpp"
#include "Support/IsolatedText.hpp"

namespace ostrakit {

InvalidSignatureRule::InvalidSignatureRule(std::shared_ptr<const velmora::platform::SystemRoot> root)
    : apple_(std::move(root)) {}

// Calls visit with the record, the path to verify, the prefix for signature messages, the prefix
// for special-file messages and the isolated name; grants come first, then autostart items, then
// apps.
template <class Visit>
void InvalidSignatureRule::forEachSubject(const Snapshot& snapshot, Visit&& visit) const {
    for (const PermissionGrant& grant : snapshot.grants) {
        if (grant.authValue.isGranted() && PermissionCatalog::service(grant.service).isSensitive &&
            isWorthVerifying(grant.client)) {
            // isWorthVerifying has already required the path to be set, and so it is for the
            // dereference below as well.
            visit(grant, *grant.client.path, "Signatur von ", "",
                  velmora::support::isolatedText(grant.client.displayName));
        }
    }
    for (const AutostartItem& item : snapshot.autostartItems) {
        if (item.owner && isWorthVerifying(*item.owner)) {
            visit(item, *item.owner->path, "Signatur der zugehörigen App von ", "Zugehörige App von ",
                  velmora::support::isolatedText(item.label));
        }
    }
    for (const InstalledApp& app : snapshot.installedApps) {
        if (app.symlinkTarget) {
            continue;
        }
        // An installed app has no presence of its own; it is wrapped as present so the shared test
        // applies to it.
        const AppIdentity identity{app.bundleID, app.path, app.name, app.signing, Presence::present};
        if (isWorthVerifying(identity)) {
            visit(app, app.path, "Signatur von ", "", velmora::support::isolatedText(app.name));
        }
    }
}

// Without verdicts this rule finds nothing; the two-argument overload does the work.
std::vector<RiskFinding> InvalidSignatureRule::evaluate(const Snapshot&) const {
    return {};
}

std::vector<RiskFinding> InvalidSignatureRule::evaluate(const Snapshot& snapshot,
                                                        const SignatureVerdicts& verdicts) const {
    std::vector<RiskFinding> findings;
    // With no verdicts the subjects are not walked at all.
    if (verdicts.empty()) {
        return findings;
    }
    // The names are made only for a subject with a finding.
    forEachSubject(snapshot, [&](const auto& record, const std::string& path,
                                 std::string_view signaturePrefix, std::string_view subjectPrefix,
                                 const std::string& name) {
        const auto found = verdicts.find(path);
        if (found == verdicts.end()) {
            return;
        }
        const DeepSignatureVerdict& verdict = found->second;
        // An invalid signature is high and carries the verdict's reason, or an empty text when
        // there is none. Special files are medium, since the signature cannot be checked. Valid
        // and unverifiable verdicts give no finding.
        switch (verdict.kind()) {
            case DeepSignatureVerdict::Kind::invalid:
                findings.push_back({RiskFinding::Rule::invalidSignature, RiskFinding::Severity::high,
                                    record.id(),
                                    std::string(signaturePrefix) + name + " ist ungültig oder verändert: " +
                                        velmora::support::isolatedText(verdict.reason().value_or(""))});
                break;
            case DeepSignatureVerdict::Kind::containsSpecialFiles:
                findings.push_back(
                    {RiskFinding::Rule::specialFiles, RiskFinding::Severity::medium, record.id(),
                     std::string(subjectPrefix) + name +
                         " enthält Sonderdateien (FIFO, Socket oder Gerät) \u2013 Signatur nicht prüfbar"});
                break;
            case DeepSignatureVerdict::Kind::valid:
            case DeepSignatureVerdict::Kind::unverifiable:
                break;
        }
    });
    return findings;
}

// True exactly for the two kinds that evaluate turns into findings.
bool InvalidSignatureRule::canFindFrom(const DeepSignatureVerdict& verdict) const {
    return verdict.kind() == DeepSignatureVerdict::Kind::invalid ||
           verdict.kind() == DeepSignatureVerdict::Kind::containsSpecialFiles;
}

bool InvalidSignatureRule::isWorthVerifying(const AppIdentity& identity) const {
    const auto kind = identity.signing.kind;
    // The cheap signing tests run first; the Apple test runs last.
    return identity.presence == Presence::present && identity.path && kind != SigningInfo::Kind::adHoc &&
           kind != SigningInfo::Kind::unsigned_ && !apple_.isAppleSoftware(identity);
}

std::vector<InvalidSignatureRule::Subject> InvalidSignatureRule::subjects(const Snapshot& snapshot) const {
    std::vector<Subject> result;
    forEachSubject(
        snapshot, [&](const auto& record, const std::string& path, std::string_view signaturePrefix,
                      std::string_view subjectPrefix, const std::string& name) {
            result.push_back(
                {record.id(), path, std::string(signaturePrefix) + name, std::string(subjectPrefix) + name});
        });
    return result;
}

std::vector<std::string> InvalidSignatureRule::verificationTargets(const Snapshot& snapshot) const {
    // Asked after every scan, before its result goes out: only the paths are made.
    std::vector<std::string> targets;
    // The views point into the snapshot's paths, so a path reached twice, such as by one app's
    // grant and its autostart item, is verified only once.
    std::unordered_set<std::string_view> seen;
    forEachSubject(snapshot, [&](const auto&, const std::string& path, std::string_view, std::string_view,
                                 const std::string&) {
        if (seen.insert(path).second) {
            targets.push_back(path);
        }
    });
    return targets;
}

}  // namespace ostrakit
