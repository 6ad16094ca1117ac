#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "Ostrakit/Records/AutostartItem.hpp"
#include "Ostrakit/Records/InstalledApp.hpp"
#include "Ostrakit/Records/InventoryRecord.hpp"
#include "Ostrakit/Records/PermissionGrant.hpp"
#include "Ostrakit/Records/SecurityCheck.hpp"
#include "Ostrakit/Records/SourceError.hpp"
#include "Ostrakit/Records/SourceID.hpp"
#include "Ostrakit/Records/SourceLimitation.hpp"
#include "Support/Date.hpp"
#include "Support/JsonCoding.hpp"

namespace ostrakit {

struct SecurityPolicy;

// The result of one scan. Lists keep the order in which they were filled (sources in the coordinator's
// order, each source's records as delivered, carried-forward records at the end); nothing here sorts.
//
// Equality compares every field, the lists in order; hasSameContent() is the comparison that decides
// whether a scan found anything new.
struct Snapshot {
    // When the scan started.
    velmora::support::Date takenAt;
    std::vector<PermissionGrant> grants;
    std::vector<AutostartItem> autostartItems;
    std::vector<SecurityCheck> securityChecks;
    std::vector<InstalledApp> installedApps;
    std::vector<SourceError> sourceErrors;
    std::vector<SourceLimitation> sourceLimitations;
    // Sources whose records are known: the previous baseline plus every source that succeeded now. The
    // change detection reports a record as added only when its source is in the previous baseline.
    std::set<SourceID> baselineSources;

    Snapshot() = default;
    // Without a baseline the snapshot takes the sources that delivered at least one record.
    Snapshot(velmora::support::Date takenAt, std::vector<PermissionGrant> grants,
             std::vector<AutostartItem> autostartItems, std::vector<SecurityCheck> securityChecks,
             std::vector<InstalledApp> installedApps, std::vector<SourceError> sourceErrors,
             std::vector<SourceLimitation> sourceLimitations,
             std::optional<std::set<SourceID>> baselineSources = std::nullopt);

    // The sources of the records: a grant's by its scope, an item's stored source, "security.posture"
    // for any check, "apps" for any application.
    static std::set<SourceID> contentSources(const std::vector<PermissionGrant>& grants,
                                             const std::vector<AutostartItem>& autostartItems,
                                             const std::vector<SecurityCheck>& securityChecks,
                                             const std::vector<InstalledApp>& installedApps);

    // The sources of the entries of sourceErrors.
    std::set<SourceID> failedSources() const;

    // Records by identifier; when an identifier repeats, the first record wins. The map points into the
    // list, which must outlive it.
    template <InventoryRecord R>
    static std::unordered_map<std::string, const R*> recordsByID(const std::vector<R>& records) {
        std::unordered_map<std::string, const R*> byID;
        byID.reserve(records.size());
        for (const R& record : records) {
            byID.try_emplace(std::string(record.id()), &record);
        }
        return byID;
    }
    template <InventoryRecord R>
    static std::unordered_map<std::string, const R*> recordsByID(const std::vector<R>&& records) = delete;

    // Same failed sources, same baseline, and for each kind of record the same identifiers with no
    // change by the record's change test (this snapshot's record newer, the other's older). Ignores
    // takenAt, the wording of errors, limitations, list order, later duplicates of an identifier and
    // fields the change tests do not look at.
    bool hasSameContent(const Snapshot& other) const;

    // ---- Carry-forward for a new scan ----
    //
    // Each takes the previous snapshot (nullptr when there is none, and then returns *this unchanged)
    // and leaves both snapshots as they are; called on a snapshot about to go (an rvalue), each changes
    // and hands on that snapshot instead of a copy. The scan coordinator applies them in this order, each to
    // the result of the one before and each with the same previous snapshot:
    //   carryingForwardFailedSources, carryingForwardApps, carryingForwardSecurityChecks,
    //   carryingForwardAppHistory.

    // The previous records of every failed source that this scan lacks, appended after the new ones;
    // the failure stays reported.
    Snapshot carryingForwardFailedSources(const Snapshot* previous) const&;
    Snapshot carryingForwardFailedSources(const Snapshot* previous) &&;
    // Previous applications below a folder the apps source read only in part, that this scan lacks.
    Snapshot carryingForwardApps(const std::vector<std::string>& incompleteFolders,
                                 const Snapshot* previous) const&;
    Snapshot carryingForwardApps(const std::vector<std::string>& incompleteFolders,
                                 const Snapshot* previous) &&;
    // Unknown checks keep the previous facts and state (as lastKnownState); pending updates keep their
    // first-seen dates; every read check is rated anew by the policy at `now`.
    Snapshot carryingForwardSecurityChecks(const Snapshot* previous, const SecurityPolicy& policy,
                                           velmora::support::Date now) const&;
    Snapshot carryingForwardSecurityChecks(const Snapshot* previous, const SecurityPolicy& policy,
                                           velmora::support::Date now) &&;
    // Each application keeps its signing history from the previous application at the same path: a
    // verified signature while the executable stays the same, the mark of a changed executable, the
    // last known team and the record of a team change.
    Snapshot carryingForwardAppHistory(const Snapshot* previous) const&;
    Snapshot carryingForwardAppHistory(const Snapshot* previous) &&;

    friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

}  // namespace ostrakit

template <>
struct std::hash<ostrakit::Snapshot> {
    std::size_t operator()(const ostrakit::Snapshot& value) const;
};

// One object with all eight keys written. Read: "takenAt", "grants", "autostartItems" and "sourceErrors"
// are required; "securityChecks", "installedApps" and "sourceLimitations" missing or null are empty;
// "baselineSources" missing or null is the content sources of the decoded records.
template <>
struct velmora::support::JsonCoding<ostrakit::Snapshot> {
    static Json encode(const ostrakit::Snapshot& value);
    static ostrakit::Snapshot decode(const JsonDecoder& decoder);
};
