/*
 * Builds snapshots, derives the sources they cover, compares them by content and encodes them as
 * JSON. The constructor falls back to contentSources when no baseline is given. hasSameContent
 * combines failedSources, the baseline and an identifier-by-identifier comparison per record kind
 * built on recordsByID. Encoding runs the installed applications through ApplicationsEncoding,
 * whose threads start when it is constructed and are joined by finish or by its destructor.
 * Decoding turns absent optional lists into empty ones before calling the constructor.
 */
#include "Ostrakit/Records/Snapshot.hpp"

#include <algorithm>
#include <future>
#include <iterator>
#include <system_error>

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
    // This reads the members, not the parameters of the same names, which the initialiser list has
    // already moved from. Only nullopt falls back to the content sources; an explicitly empty set
    // is kept as given.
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
    // Checks and applications add one fixed source per list, and only when the list has at least
    // one record.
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
    // Equal map sizes plus every one of my identifiers found in theirs means the identifier sets
    // are equal, so no reverse walk is needed.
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
    // The two set comparisons come first, so differing failures or baselines return before any
    // identifier map is built.
    return failedSources() == other.failedSources() && baselineSources == other.baselineSources &&
           sameRecords(grants, other.grants) && sameRecords(autostartItems, other.autostartItems) &&
           sameRecords(securityChecks, other.securityChecks) &&
           sameRecords(installedApps, other.installedApps);
}

}  // namespace ostrakit

std::size_t std::hash<ostrakit::Snapshot>::operator()(const ostrakit::Snapshot& value) const {
    // Hashes every field, takenAt and list order included, in step with operator== rather than
    // hasSameContent.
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

namespace {

// The applications are most of a large Mac's document, and a snapshot is stored right after its scan
// while the user waits for its result: a long list is encoded in parts, all but the first on threads of
// their own, beside the rest of the document, and joined in its order. That is the same array as
// encoding one application after another, and a failure is that of the first application that fails.
class ApplicationsEncoding {
  public:
    explicit ApplicationsEncoding(const std::vector<InstalledApp>& apps) : apps_(apps) {
        // A list of up to 256 applications is not split; parts_ stays 0 and finish encodes it on
        // the calling thread.
        if (apps.size() <= partSize) {
            return;
        }
        // Parts are ceil(size / 256), capped at 4, and perPart_ spreads the applications evenly.
        // For example, 600 applications give min(4, 3) = 3 parts of 200, and 2000 give min(4, 8) =
        // 4 parts of 500.
        parts_ = std::min(maxParts, (apps.size() + partSize - 1) / partSize);
        perPart_ = (apps.size() + parts_ - 1) / parts_;
        for (std::size_t part = 1; part < parts_; ++part) {
            try {
                // Part 0 is left for the caller. The lambda captures this, so the object must not
                // move while parts run; the deleted copy operations also suppress moves.
                later_.push_back(std::async(std::launch::async, [this, part] { return encodePart(part); }));
            } catch (const std::system_error&) {
                // No thread to be had: the parts not started are encoded by the caller.
                break;
            }
        }
    }
    // Every part is waited for, whatever throws: the threads read the caller's applications.
    ~ApplicationsEncoding() {
        for (auto& part : later_) {
            // A future whose result finish has already taken with get() is no longer valid and is
            // skipped.
            if (part.valid()) {
                part.wait();
            }
        }
    }
    ApplicationsEncoding(const ApplicationsEncoding&) = delete;
    ApplicationsEncoding& operator=(const ApplicationsEncoding&) = delete;

    Json finish() {
        if (parts_ == 0) {
            return encodeJson(apps_);
        }
        std::vector<std::vector<Json>> parts;
        parts.reserve(parts_);
        parts.push_back(encodePart(0));
        for (std::size_t part = 1; part < parts_; ++part) {
            // later_[part - 1] is the future of part. Parts past later_.size() never got a thread
            // and are encoded here, in order. get() rethrows whatever that part's encoding threw.
            parts.push_back(part <= later_.size() ? later_[part - 1].get() : encodePart(part));
        }
        Json array = Json::array();
        auto& elements = array.get_ref<Json::array_t&>();
        elements.reserve(apps_.size());
        for (auto& part : parts) {
            std::move(part.begin(), part.end(), std::back_inserter(elements));
        }
        return array;
    }

  private:
    static constexpr std::size_t partSize = 256;
    static constexpr std::size_t maxParts = 4;

    // Part k covers indices k * perPart_ up to but not including min(size, (k + 1) * perPart_).
    // With 600 applications and perPart_ 200, part 2 covers 400 to 599.
    std::vector<Json> encodePart(std::size_t part) const {
        const std::size_t begin = part * perPart_;
        const std::size_t end = std::min(apps_.size(), begin + perPart_);
        std::vector<Json> encoded;
        encoded.reserve(end - begin);
        for (std::size_t index = begin; index < end; ++index) {
            encoded.push_back(encodeJson(apps_[index]));
        }
        return encoded;
    }

    const std::vector<InstalledApp>& apps_;
    // None for a list encoded in one go.
    std::size_t parts_ = 0;
    std::size_t perPart_ = 0;
    // Futures for parts 1 onward, in order. The list is shorter than parts_ - 1 when a thread
    // could not be started.
    std::vector<std::future<std::vector<Json>>> later_;
};

}  // namespace

Json JsonCoding<Snapshot>::encode(const Snapshot& value) {
    // Constructed before the other keys are encoded, so the worker parts run while this thread
    // encodes grants, checks and errors.
    ApplicationsEncoding apps(value.installedApps);
    JsonObjectEncoder out;
    out.encode("takenAt", value.takenAt)
        .encode("grants", value.grants)
        .encode("autostartItems", value.autostartItems)
        .encode("securityChecks", value.securityChecks)
        // Keeps the list's place among the keys; its elements are put in below.
        .encode("installedApps", std::vector<InstalledApp>{})
        .encode("sourceErrors", value.sourceErrors)
        .encode("sourceLimitations", value.sourceLimitations)
        .encode("baselineSources", value.baselineSources);
    Json document = std::move(out).finish();
    // Replaces the empty placeholder with the joined array, waiting here for any part still
    // running.
    document["installedApps"] = apps.finish();
    return document;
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
    // The absent lists become empty vectors. baselineSources stays an optional, so a missing
    // baseline is recomputed by the constructor from the records decoded here.
    return Snapshot(takenAt, std::move(grants), std::move(autostartItems),
                    std::move(securityChecks).value_or(std::vector<SecurityCheck>{}),
                    std::move(installedApps).value_or(std::vector<InstalledApp>{}), std::move(sourceErrors),
                    std::move(sourceLimitations).value_or(std::vector<SourceLimitation>{}),
                    std::move(baselineSources));
}

}  // namespace velmora::support
