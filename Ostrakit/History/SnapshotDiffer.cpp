#include "Ostrakit/History/SnapshotDiffer.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "Support/TextUnicode.hpp"

namespace ostrakit {

namespace {

using velmora::support::Date;

// A previous record by the NFC form of its identifier, and whether a current record has the same.
template <InventoryRecord R>
struct PreviousRecord {
    const R* record;
    bool matched = false;
};

// One hash join and a sort of the few changes, not a sort of every identifier: most records are on both
// sides and unchanged, so the join is nearly all of the work.
template <InventoryRecord R>
void diffCollection(const std::vector<R>& previousRecords, const std::vector<R>& currentRecords,
                    const std::set<SourceID>& baseline, const std::set<SourceID>& failed, Date detectedAt,
                    std::vector<ChangeEvent>& events) {
    // The first record in list order with an identifier wins on either side.
    std::unordered_map<std::string, PreviousRecord<R>> previousByID;
    previousByID.reserve(previousRecords.size());
    for (const R& record : previousRecords) {
        previousByID.try_emplace(velmora::support::nfcNormalized(std::string(record.id())), PreviousRecord<R>{&record});
    }
    const auto subject = [](const R& record) { return ChangeSubject{ChangeSubject::Value{record}}; };

    std::vector<std::pair<std::string, ChangeEvent>> changes;
    std::unordered_set<std::string> added;
    for (const R& now : currentRecords) {
        std::string key = velmora::support::nfcNormalized(std::string(now.id()));
        const auto found = previousByID.find(key);
        if (found == previousByID.end()) {
            if (added.insert(key).second && baseline.contains(now.sourceID())) {
                changes.emplace_back(std::move(key),
                                     ChangeEvent(ChangeEvent::Kind::added, std::nullopt, subject(now), detectedAt));
            }
            continue;
        }
        if (found->second.matched) {
            continue;
        }
        found->second.matched = true;
        const R& old = *found->second.record;
        // Asked of the previous record: a check that was unknown with nothing known before it never
        // counts as modified, while one that was known and is now unknown does.
        if (old.hasNotableChange(now)) {
            changes.emplace_back(std::move(key),
                                 ChangeEvent(ChangeEvent::Kind::modified, subject(old), subject(now), detectedAt));
        }
    }
    for (const auto& [key, previous] : previousByID) {
        if (!previous.matched && !failed.contains(previous.record->sourceID())) {
            changes.emplace_back(key, ChangeEvent(ChangeEvent::Kind::removed, subject(*previous.record), std::nullopt,
                                                  detectedAt));
        }
    }
    // NFC forms compared by bytes: for UTF-8 the order of scalar values. Each identifier is there once.
    std::sort(changes.begin(), changes.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& change : changes) {
        events.push_back(std::move(change.second));
    }
}

}  // namespace

std::vector<ChangeEvent> SnapshotDiffer::diff(const std::optional<Snapshot>& previous,
                                              const Snapshot& current) const {
    return diff(previous ? &*previous : nullptr, current);
}

std::vector<ChangeEvent> SnapshotDiffer::diff(const Snapshot* previous, const Snapshot& current) const {
    std::vector<ChangeEvent> events;
    if (previous == nullptr) {
        return events;
    }
    const std::set<SourceID> failed = current.failedSources();
    const std::set<SourceID>& baseline = previous->baselineSources;
    const Date detectedAt = current.takenAt;
    diffCollection(previous->grants, current.grants, baseline, failed, detectedAt, events);
    diffCollection(previous->autostartItems, current.autostartItems, baseline, failed, detectedAt, events);
    diffCollection(previous->securityChecks, current.securityChecks, baseline, failed, detectedAt, events);
    diffCollection(previous->installedApps, current.installedApps, baseline, failed, detectedAt, events);
    return events;
}

}  // namespace ostrakit
