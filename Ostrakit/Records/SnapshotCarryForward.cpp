// The four operations by which a new snapshot takes over from the previous one what its scan could not
// see. Declared in Snapshot.hpp.

#include <algorithm>
#include <map>
#include <unordered_set>

#include "Ostrakit/Records/SecurityPolicy.hpp"
#include "Ostrakit/Records/Snapshot.hpp"

namespace ostrakit {

using velmora::support::Date;

namespace {

// Appends the previous records of the failed sources whose identifiers the new list lacks. The
// identifiers are collected before the walk, so a repeated identifier of the previous list comes over
// twice, as it was.
template <InventoryRecord R>
void appendRecordsOfFailedSources(std::vector<R>& records, const std::vector<R>& previousRecords,
                                  const std::set<SourceID>& failed) {
    // Presence is judged by identifier alone, so a new record hides a previous one with the same
    // identifier even when the two come from different sources.
    std::unordered_set<std::string> present;
    for (const R& record : records) {
        present.insert(std::string(record.id()));
    }
    for (const R& record : previousRecords) {
        // Only records of sources that failed now come over. A record that a successful source no
        // longer delivers stays dropped.
        if (failed.contains(record.sourceID()) && !present.contains(std::string(record.id()))) {
            records.push_back(record);
        }
    }
}

}  // namespace

Snapshot Snapshot::carryingForwardFailedSources(const Snapshot* previous) const& {
    return Snapshot(*this).carryingForwardFailedSources(previous);
}

Snapshot Snapshot::carryingForwardFailedSources(const Snapshot* previous) && {
    // Taken before *this is moved into result, since the moved-from lists are left unspecified.
    const std::set<SourceID> failed = failedSources();
    Snapshot result = std::move(*this);
    if (previous == nullptr || failed.empty()) {
        return result;
    }
    appendRecordsOfFailedSources(result.grants, previous->grants, failed);
    appendRecordsOfFailedSources(result.autostartItems, previous->autostartItems, failed);
    appendRecordsOfFailedSources(result.securityChecks, previous->securityChecks, failed);
    appendRecordsOfFailedSources(result.installedApps, previous->installedApps, failed);
    return result;
}

Snapshot Snapshot::carryingForwardApps(const std::vector<std::string>& incompleteFolders,
                                       const Snapshot* previous) const& {
    return Snapshot(*this).carryingForwardApps(incompleteFolders, previous);
}

Snapshot Snapshot::carryingForwardApps(const std::vector<std::string>& incompleteFolders,
                                       const Snapshot* previous) && {
    Snapshot result = std::move(*this);
    if (previous == nullptr || incompleteFolders.empty()) {
        return result;
    }
    std::unordered_set<std::string> present;
    // Here presence is judged by path: a previous application at a path this scan found is never
    // carried, whatever its contents.
    for (const InstalledApp& app : result.installedApps) {
        present.insert(app.path);
    }
    // With the separator appended, a folder matches only what lies inside it: not a sibling whose name
    // merely begins the same ("/ApplicationsOld"), and not the folder itself.
    std::vector<std::string> prefixes;
    prefixes.reserve(incompleteFolders.size());
    for (const std::string& folder : incompleteFolders) {
        // For example, "/Volumes/Tools" becomes "/Volumes/Tools/", which matches
        // "/Volumes/Tools/Foo.app"; a folder already ending in "/" is used unchanged.
        prefixes.push_back(folder.ends_with('/') ? folder : folder + '/');
    }
    for (const InstalledApp& app : previous->installedApps) {
        if (present.contains(app.path)) {
            continue;
        }
        // Being inside any one incomplete folder is enough. Previous applications outside all of
        // them are left out even when this scan lacks them.
        if (std::any_of(prefixes.begin(), prefixes.end(),
                        [&](const std::string& prefix) { return app.path.starts_with(prefix); })) {
            result.installedApps.push_back(app);
        }
    }
    return result;
}

namespace {

// Pending updates seen before keep the earliest date they were first seen; the list, the updates' other
// values and the last check are the new ones.
void mergeFirstSeenDates(SecurityFacts::PendingUpdates& updates,
                         const SecurityFacts::PendingUpdates& earlier) {
    // Updates are matched by identifier, and an update seen only now keeps its own date. For
    // example, first seen on day 5 before and on day 9 now gives day 5.
    for (PendingUpdate& update : updates.updates) {
        for (const PendingUpdate& seen : earlier.updates) {
            if (seen.identifier == update.identifier && seen.firstSeenAt < update.firstSeenAt) {
                update.firstSeenAt = seen.firstSeenAt;
            }
        }
    }
}

}  // namespace

Snapshot Snapshot::carryingForwardSecurityChecks(const Snapshot* previous, const SecurityPolicy& policy,
                                                 Date now) const& {
    return Snapshot(*this).carryingForwardSecurityChecks(previous, policy, now);
}

Snapshot Snapshot::carryingForwardSecurityChecks(const Snapshot* previous, const SecurityPolicy& policy,
                                                 Date now) && {
    Snapshot result = std::move(*this);
    // Without a previous snapshot there is nothing to carry, and the source rated its checks with the same
    // policy a moment ago.
    if (previous == nullptr || result.securityChecks.empty()) {
        return result;
    }
    // The earlier check is the first previous check of the same kind; kind is the only key.
    std::map<SecurityCheckKind, const SecurityCheck*> previousByKind;
    for (const SecurityCheck& check : previous->securityChecks) {
        previousByKind.try_emplace(check.kind(), &check);
    }
    for (SecurityCheck& check : result.securityChecks) {
        const auto found = previousByKind.find(check.kind());
        const SecurityCheck* earlier = found == previousByKind.end() ? nullptr : found->second;
        if (check.state == SecurityState::unknown) {
            // Facts the new check carries are kept, and only a check without facts takes the
            // earlier ones. An unknown check is not rated again.
            if (!check.facts() && earlier != nullptr) {
                check.setFacts(earlier->facts());
            }
            // Always overwritten: set to nullopt when the previous snapshot has no check of this
            // kind.
            check.lastKnownState = earlier != nullptr ? earlier->effectiveState() : std::nullopt;
        } else if (check.facts()) {
            // The facts are copied out, merged and set back, so the policy rates the facts with
            // the merged first-seen dates.
            SecurityFacts facts = *check.facts();
            if (auto* updates = std::get_if<SecurityFacts::PendingUpdates>(&facts.value)) {
                if (earlier != nullptr && earlier->facts()) {
                    if (const auto* earlierUpdates = earlier->facts()->as<SecurityFacts::PendingUpdates>()) {
                        mergeFirstSeenDates(*updates, *earlierUpdates);
                    }
                }
            }
            // A known check without facts skips this branch and keeps the state the source gave
            // it.
            check.state = policy.state(facts, now);
            check.setFacts(std::move(facts));
        }
    }
    return result;
}

namespace {

using Kind = SigningInfo::Kind;

void mergeHistory(InstalledApp& app, const InstalledApp& earlier, Date earlierTakenAt, Date takenAt) {
    // When either record is a symbolic link, nothing is taken over, not even the team history.
    if (app.symlinkTarget || earlier.symlinkTarget) {
        return;
    }
    // A missing fingerprint on either side counts as unchanged.
    const bool executableUnchanged = !app.executableFingerprint || !earlier.executableFingerprint ||
                                     app.executableFingerprint->matches(*earlier.executableFingerprint);
    const bool unknownNow = app.signing.kind == Kind::unknown;
    const bool earlierChangedSinceCheck =
        earlier.signingLimitation && earlier.signingLimitation->is<SigningLimitation::ChangedSinceCheck>();

    if (executableUnchanged) {
        // A scan that names another team than before must not inherit the old team's signature.
        const bool sameTeamOrNone =
            !app.signing.teamID || (earlier.signing.teamID && *earlier.signing.teamID == *app.signing.teamID);
        // An earlier signature without a team is never inherited once this scan names a team,
        // because sameTeamOrNone is then false.
        if (unknownNow && earlier.signing.kind != Kind::unknown && sameTeamOrNone) {
            app.signing = earlier.signing;
            // verifiedAt keeps pointing at the snapshot that really inspected the signature. An
            // earlier carried-forward date is passed on instead of the earlier takenAt, so over
            // three scans the third still names the first.
            Date verifiedAt = earlierTakenAt;
            if (earlier.signingLimitation) {
                if (const auto* carried =
                        std::get_if<SigningLimitation::CarriedForward>(&earlier.signingLimitation->value)) {
                    verifiedAt = carried->verifiedAt;
                }
            }
            app.signingLimitation = SigningLimitation::CarriedForward{verifiedAt};
        } else if (unknownNow && earlierChangedSinceCheck) {
            app.signingLimitation = SigningLimitation::ChangedSinceCheck{};
        }
        if (app.architecture == AppArchitecture::unknown) {
            app.architecture = earlier.architecture;
        }
        if (app.origin.is<AppOrigin::Unverified>()) {
            app.origin = earlier.origin;
        }
    } else if (unknownNow && (earlier.signing.kind != Kind::unknown || earlierChangedSinceCheck)) {
        app.signingLimitation = SigningLimitation::ChangedSinceCheck{};
    }

    const std::optional<std::string> oldTeam = earlier.effectiveTeamID();
    const std::optional<std::string>& newTeam = app.signing.teamID;
    // For example, earlier effective team A and now B records the change at this scan's time and
    // drops any last known team. With no team now, the earlier change record stays and A becomes
    // lastKnownTeamID.
    if (oldTeam && newTeam && *oldTeam != *newTeam) {
        app.teamIDChange = TeamIDChange{*oldTeam, takenAt};
        app.lastKnownTeamID = std::nullopt;
    } else {
        app.teamIDChange = earlier.teamIDChange;
        app.lastKnownTeamID = newTeam ? std::nullopt : oldTeam;
    }
}

}  // namespace

Snapshot Snapshot::carryingForwardAppHistory(const Snapshot* previous) const& {
    return Snapshot(*this).carryingForwardAppHistory(previous);
}

Snapshot Snapshot::carryingForwardAppHistory(const Snapshot* previous) && {
    Snapshot result = std::move(*this);
    if (previous == nullptr || result.installedApps.empty()) {
        return result;
    }
    // The map is keyed by the records' id() and looked up with app.path; the first earlier record
    // for a key wins.
    const auto earlierByPath = recordsByID(previous->installedApps);
    for (InstalledApp& app : result.installedApps) {
        const auto found = earlierByPath.find(app.path);
        if (found != earlierByPath.end()) {
            // The previous takenAt is the verification time of a signature first carried now; this
            // scan's takenAt dates a team change.
            mergeHistory(app, *found->second, previous->takenAt, result.takenAt);
        }
    }
    return result;
}

}  // namespace ostrakit
