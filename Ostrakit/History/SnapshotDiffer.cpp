#include "Ostrakit/History/SnapshotDiffer.hpp"

#include <map>
#include <set>
#include <string>
#include <unordered_map>

#include "Support/TextUnicode.hpp"

namespace ostrakit {

namespace {

using velmora::support::Date;

// Records by the NFC form of their identifier, the first in list order winning; the std::map keeps the
// NFC forms sorted by bytes, which for UTF-8 is the order of scalar values.
template <InventoryRecord R>
std::map<std::string, const R*> recordsByNormalizedID(const std::vector<R>& records) {
    std::map<std::string, const R*> byID;
    for (const R& record : records) {
        byID.try_emplace(velmora::support::nfcNormalized(std::string(record.id())), &record);
    }
    return byID;
}

template <InventoryRecord R>
void diffCollection(const std::vector<R>& previousRecords, const std::vector<R>& currentRecords,
                    const std::set<SourceID>& baseline, const std::set<SourceID>& failed, Date detectedAt,
                    std::vector<ChangeEvent>& events) {
    const auto previousByID = recordsByNormalizedID(previousRecords);
    const auto currentByID = recordsByNormalizedID(currentRecords);
    const auto subject = [](const R& record) { return ChangeSubject{ChangeSubject::Value{record}}; };

    // Both maps are sorted by the same key: walk them side by side so every identifier is visited once.
    auto p = previousByID.begin();
    auto c = currentByID.begin();
    while (p != previousByID.end() || c != currentByID.end()) {
        if (c == currentByID.end() || (p != previousByID.end() && p->first < c->first)) {
            const R& old = *p->second;
            if (!failed.contains(old.sourceID())) {
                events.emplace_back(ChangeEvent::Kind::removed, subject(old), std::nullopt, detectedAt);
            }
            ++p;
        } else if (p == previousByID.end() || c->first < p->first) {
            const R& added = *c->second;
            if (baseline.contains(added.sourceID())) {
                events.emplace_back(ChangeEvent::Kind::added, std::nullopt, subject(added), detectedAt);
            }
            ++c;
        } else {
            const R& old = *p->second;
            const R& now = *c->second;
            // Asked of the previous record: a check that was unknown with nothing known before it never
            // counts as modified, while one that was known and is now unknown does.
            if (old.hasNotableChange(now)) {
                events.emplace_back(ChangeEvent::Kind::modified, subject(old), subject(now), detectedAt);
            }
            ++p;
            ++c;
        }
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
