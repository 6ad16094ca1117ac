#include "Ostrakit/Records/Snapshot.hpp"

#include "Support/Hasher.hpp"

namespace ostrakit {

Snapshot::Snapshot(velmora::support::Date takenAt, std::vector<PermissionGrant> grants,
                   std::vector<AutostartItem> autostartItems, std::vector<SecurityCheck> securityChecks,
                   std::vector<InstalledApp> installedApps, std::vector<SourceError> sourceErrors,
                   std::vector<SourceLimitation> sourceLimitations,
                   std::optional<std::set<SourceID>> baselineSources)
    : takenAt(takenAt),
      grants(std::move(grants)),
      autostartItems(std::move(autostartItems)),
      securityChecks(std::move(securityChecks)),
      installedApps(std::move(installedApps)),
      sourceErrors(std::move(sourceErrors)),
      sourceLimitations(std::move(sourceLimitations)) {
    this->baselineSources = baselineSources ? std::move(*baselineSources)
                                            : contentSources(this->grants, this->autostartItems,
                                                             this->securityChecks, this->installedApps);
}

std::set<SourceID> Snapshot::contentSources(const std::vector<PermissionGrant>& grants,
                                            const std::vector<AutostartItem>& autostartItems,
                                            const std::vector<SecurityCheck>& securityChecks,
                                            const std::vector<InstalledApp>& installedApps) {
    std::set<SourceID> sources;
    for (const PermissionGrant& grant : grants) {
        sources.insert(grant.sourceID());
    }
    for (const AutostartItem& item : autostartItems) {
        sources.insert(item.source);
    }
    if (!securityChecks.empty()) {
        sources.insert(SourceID::securityPosture());
    }
    if (!installedApps.empty()) {
        sources.insert(SourceID::apps());
    }
    return sources;
}

std::set<SourceID> Snapshot::failedSources() const {
    std::set<SourceID> sources;
    for (const SourceError& error : sourceErrors) {
        sources.insert(error.source);
    }
    return sources;
}

namespace {

template <InventoryRecord R>
bool sameRecords(const std::vector<R>& mine, const std::vector<R>& theirs) {
    const auto myRecords = Snapshot::recordsByID(mine);
    const auto theirRecords = Snapshot::recordsByID(theirs);
    if (myRecords.size() != theirRecords.size()) {
        return false;
    }
    for (const auto& [id, record] : myRecords) {
        const auto other = theirRecords.find(id);
        if (other == theirRecords.end() || record->hasChanged(*other->second)) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool Snapshot::hasSameContent(const Snapshot& other) const {
    return failedSources() == other.failedSources() && baselineSources == other.baselineSources &&
           sameRecords(grants, other.grants) && sameRecords(autostartItems, other.autostartItems) &&
           sameRecords(securityChecks, other.securityChecks) &&
           sameRecords(installedApps, other.installedApps);
}

}  // namespace ostrakit

std::size_t std::hash<ostrakit::Snapshot>::operator()(const ostrakit::Snapshot& value) const {
    return velmora::support::Hasher{}
        .add(value.takenAt)
        .add(value.grants)
        .add(value.autostartItems)
        .add(value.securityChecks)
        .add(value.installedApps)
        .add(value.sourceErrors)
        .add(value.sourceLimitations)
        .add(value.baselineSources)
        .value();
}

namespace velmora::support {

using ostrakit::AutostartItem;
using ostrakit::InstalledApp;
using ostrakit::PermissionGrant;
using ostrakit::SecurityCheck;
using ostrakit::Snapshot;
using ostrakit::SourceError;
using ostrakit::SourceID;
using ostrakit::SourceLimitation;

Json JsonCoding<Snapshot>::encode(const Snapshot& value) {
    JsonObjectEncoder out;
    out.encode("takenAt", value.takenAt)
        .encode("grants", value.grants)
        .encode("autostartItems", value.autostartItems)
        .encode("securityChecks", value.securityChecks)
        .encode("installedApps", value.installedApps)
        .encode("sourceErrors", value.sourceErrors)
        .encode("sourceLimitations", value.sourceLimitations)
        .encode("baselineSources", value.baselineSources);
    return std::move(out).finish();
}

Snapshot JsonCoding<Snapshot>::decode(const JsonDecoder& decoder) {
    const JsonKeyedDecoder object = decoder.object();
    const auto takenAt = object.decode<Date>("takenAt");
    auto grants = object.decode<std::vector<PermissionGrant>>("grants");
    auto autostartItems = object.decode<std::vector<AutostartItem>>("autostartItems");
    auto securityChecks = object.decodeIfPresent<std::vector<SecurityCheck>>("securityChecks");
    auto installedApps = object.decodeIfPresent<std::vector<InstalledApp>>("installedApps");
    auto sourceErrors = object.decode<std::vector<SourceError>>("sourceErrors");
    auto sourceLimitations = object.decodeIfPresent<std::vector<SourceLimitation>>("sourceLimitations");
    auto baselineSources = object.decodeIfPresent<std::set<SourceID>>("baselineSources");
    return Snapshot(takenAt, std::move(grants), std::move(autostartItems),
                    std::move(securityChecks).value_or(std::vector<SecurityCheck>{}),
                    std::move(installedApps).value_or(std::vector<InstalledApp>{}), std::move(sourceErrors),
                    std::move(sourceLimitations).value_or(std::vector<SourceLimitation>{}),
                    std::move(baselineSources));
}

}  // namespace velmora::support
