/*
 * Compares, formats, hashes and JSON-codes installed-application records and their team-change
 * notes. hasChanged compares a newer record with an older one in steps: plain fields first, then
 * effective team, signature kind and architecture, each of the last three only when both sides
 * know it. versionText and effectiveTeamID derive display values from stored fields, and
 * identity() turns a record into the AppIdentity other records refer to. Encoding and decoding key
 * on field names and leave absent optionals out.
 */
#include "Ostrakit/Records/InstalledApp.hpp"

#include "Support/Hasher.hpp"

namespace ostrakit {

bool InstalledApp::hasChanged(const InstalledApp& older) const {
    // Versions and link target compare exactly, so a value that appears or disappears counts: an
    // absent shortVersion against "1.2" is a change.
    if (shortVersion != older.shortVersion || buildVersion != older.buildVersion ||
        symlinkTarget != older.symlinkTarget) {
        return true;
    }
    const auto team = effectiveTeamID();
    const auto olderTeam = older.effectiveTeamID();
    // A team missing on either side is no change; "ABC" against "XYZ" is.
    if (team && olderTeam && *team != *olderTeam) {
        return true;
    }
    // An unknown kind on either side, as a link record has, never counts.
    if (signing.kind != SigningInfo::Kind::unknown && older.signing.kind != SigningInfo::Kind::unknown &&
        signing.kind != older.signing.kind) {
        return true;
    }
    return architecture != AppArchitecture::unknown && older.architecture != AppArchitecture::unknown &&
           architecture != older.architecture;
}

std::optional<std::string> InstalledApp::versionText() const {
    // Without a short version the build alone is returned, and it may also be absent.
    if (!shortVersion) {
        return buildVersion;
    }
    // Short "1.2" and build "45" give "1.2 (45)"; equal values or no build give just "1.2".
    if (buildVersion && *buildVersion != *shortVersion) {
        return *shortVersion + " (" + *buildVersion + ")";
    }
    return shortVersion;
}

std::optional<std::string> InstalledApp::effectiveTeamID() const {
    // The current signing's team takes precedence; lastKnownTeamID is used only while the signing
    // names none.
    return signing.teamID ? signing.teamID : lastKnownTeamID;
}

AppIdentity InstalledApp::identity() const {
    // presence is set to present whatever the record's other fields say.
    return AppIdentity{
        .bundleID = bundleID,
        .path = path,
        .displayName = name,
        .signing = signing,
        .presence = Presence::present,
    };
}

}  // namespace ostrakit

std::size_t std::hash<ostrakit::TeamIDChange>::operator()(const ostrakit::TeamIDChange& value) const {
    return velmora::support::Hasher{}.add(value.previousTeamID).add(value.detectedAt).value();
}

std::size_t std::hash<ostrakit::InstalledApp>::operator()(const ostrakit::InstalledApp& value) const {
    // Covers every field, like operator==, so unlike hasChanged it tells apart records that differ
    // only in name, origin or fingerprint.
    return velmora::support::Hasher{}
        .add(value.path)
        .add(value.bundleID)
        .add(value.name)
        .add(value.shortVersion)
        .add(value.buildVersion)
        .add(value.location)
        .add(value.origin)
        .add(value.signing)
        .add(value.architecture)
        .add(value.teamIDChange)
        .add(value.lastKnownTeamID)
        .add(value.symlinkTarget)
        .add(value.executableFingerprint)
        .add(value.signingLimitation)
        .value();
}

namespace velmora::support {

using ostrakit::InstalledApp;
using ostrakit::TeamIDChange;

Json JsonCoding<TeamIDChange>::encode(const TeamIDChange& value) {
    JsonObjectEncoder out;
    out.encode("previousTeamID", value.previousTeamID).encode("detectedAt", value.detectedAt);
    return std::move(out).finish();
}

TeamIDChange JsonCoding<TeamIDChange>::decode(const JsonDecoder& decoder) {
    const JsonKeyedDecoder object = decoder.object();
    return TeamIDChange{
        .previousTeamID = object.decode<std::string>("previousTeamID"),
        .detectedAt = object.decode<Date>("detectedAt"),
    };
}

Json JsonCoding<InstalledApp>::encode(const InstalledApp& value) {
    JsonObjectEncoder out;
    out.encode("path", value.path)
        .encodeIfPresent("bundleID", value.bundleID)
        .encode("name", value.name)
        .encodeIfPresent("shortVersion", value.shortVersion)
        .encodeIfPresent("buildVersion", value.buildVersion)
        .encode("location", value.location)
        .encode("origin", value.origin)
        .encode("signing", value.signing)
        .encode("architecture", value.architecture)
        .encodeIfPresent("teamIDChange", value.teamIDChange)
        .encodeIfPresent("lastKnownTeamID", value.lastKnownTeamID)
        .encodeIfPresent("symlinkTarget", value.symlinkTarget)
        .encodeIfPresent("executableFingerprint", value.executableFingerprint)
        .encodeIfPresent("signingLimitation", value.signingLimitation);
    return std::move(out).finish();
}

InstalledApp JsonCoding<InstalledApp>::decode(const JsonDecoder& decoder) {
    const JsonKeyedDecoder object = decoder.object();
    // path, name, location, origin, signing and architecture are required and have no fallback;
    // only the optional fields may be missing.
    return InstalledApp{
        .path = object.decode<std::string>("path"),
        .bundleID = object.decodeIfPresent<std::string>("bundleID"),
        .name = object.decode<std::string>("name"),
        .shortVersion = object.decodeIfPresent<std::string>("shortVersion"),
        .buildVersion = object.decodeIfPresent<std::string>("buildVersion"),
        .location = object.decode<ostrakit::AppLocation>("location"),
        .origin = object.decode<ostrakit::AppOrigin>("origin"),
        .signing = object.decode<ostrakit::SigningInfo>("signing"),
        .architecture = object.decode<ostrakit::AppArchitecture>("architecture"),
        .teamIDChange = object.decodeIfPresent<TeamIDChange>("teamIDChange"),
        .lastKnownTeamID = object.decodeIfPresent<std::string>("lastKnownTeamID"),
        .symlinkTarget = object.decodeIfPresent<std::string>("symlinkTarget"),
        .executableFingerprint = object.decodeIfPresent<ostrakit::FileFingerprint>("executableFingerprint"),
        .signingLimitation = object.decodeIfPresent<ostrakit::SigningLimitation>("signingLimitation"),
    };
}

}  // namespace velmora::support
