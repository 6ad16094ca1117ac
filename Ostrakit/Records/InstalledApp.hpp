#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Ostrakit/Foundation/FileFingerprint.hpp"
#include "Ostrakit/Records/AppArchitecture.hpp"
#include "Ostrakit/Records/AppIdentity.hpp"
#include "Ostrakit/Records/AppOrigin.hpp"
#include "Ostrakit/Records/SigningInfo.hpp"
#include "Ostrakit/Records/SigningLimitation.hpp"
#include "Ostrakit/Records/SourceID.hpp"
#include "Support/Date.hpp"
#include "Support/JsonCoding.hpp"
#include "Support/RawValueEnum.hpp"

namespace ostrakit {

// Which application folder an application was found in.
enum class AppLocation {
    applications,      // below "/Applications"
    userApplications,  // below "~/Applications"
    other,
};

// The most recent change of the signing team seen for one path.
struct TeamIDChange {
    // The effective team identifier before the change.
    std::string previousTeamID;
    // The time of the snapshot that detected it.
    velmora::support::Date detectedAt;

    friend bool operator==(const TeamIDChange&, const TeamIDChange&) = default;
};

// One application bundle, or one symbolic link to a bundle, in the scanned application folders.
// A record of a link describes the link: no bundle identifier, versions, fingerprint or signing limitation;
// its signing is SigningInfo::unknown, its architecture unknown, its origin unverified. The struct itself
// enforces none of this; the scan and the carry-forward keep it.
struct InstalledApp {
    std::string path;
    std::optional<std::string> bundleID;
    std::string name;
    std::optional<std::string> shortVersion;
    std::optional<std::string> buildVersion;
    AppLocation location = AppLocation::other;
    AppOrigin origin;
    SigningInfo signing;
    AppArchitecture architecture = AppArchitecture::unknown;
    std::optional<TeamIDChange> teamIDChange;
    // A team known from earlier scans, kept while the current signing names none.
    std::optional<std::string> lastKnownTeamID;
    std::optional<std::string> symlinkTarget;
    std::optional<FileFingerprint> executableFingerprint;
    std::optional<SigningLimitation> signingLimitation;

    // The record identifier: the path, unchanged.
    const std::string& id() const { return path; }
    // The InventoryRecord requirement (named sourceID because AutostartItem stores a field "source").
    SourceID sourceID() const { return SourceID::apps(); }

    // Versions, link target, effective team, and signature kind and architecture where neither side is
    // unknown. A scan whose signature came out unknown is therefore no change by itself. Symmetric.
    bool hasChanged(const InstalledApp& older) const;
    bool hasNotableChange(const InstalledApp& older) const { return hasChanged(older); }

    // "1.2 (45)" when the build differs from the short version, else whichever of the two exists.
    std::optional<std::string> versionText() const;
    // The signature's team, else the last known one.
    std::optional<std::string> effectiveTeamID() const;
    AppIdentity identity() const;

    friend bool operator==(const InstalledApp&, const InstalledApp&) = default;
};

}  // namespace ostrakit

template <>
struct velmora::support::RawValueTraits<ostrakit::AppLocation> {
    static constexpr std::string_view typeName = "AppLocation";
    static constexpr std::array cases{
        std::pair{ostrakit::AppLocation::applications, std::string_view{"applications"}},
        std::pair{ostrakit::AppLocation::userApplications, std::string_view{"userApplications"}},
        std::pair{ostrakit::AppLocation::other, std::string_view{"other"}},
    };
};

template <>
struct std::hash<ostrakit::TeamIDChange> {
    std::size_t operator()(const ostrakit::TeamIDChange& value) const;
};

template <>
struct std::hash<ostrakit::InstalledApp> {
    std::size_t operator()(const ostrakit::InstalledApp& value) const;
};

template <>
struct velmora::support::JsonCoding<ostrakit::TeamIDChange> {
    static Json encode(const ostrakit::TeamIDChange& value);
    static ostrakit::TeamIDChange decode(const JsonDecoder& decoder);
};

// Keys are the field names; the eight optional fields are left out when absent and read a null as absent.
// No defaults, no other key names.
template <>
struct velmora::support::JsonCoding<ostrakit::InstalledApp> {
    static Json encode(const ostrakit::InstalledApp& value);
    static ostrakit::InstalledApp decode(const JsonDecoder& decoder);
};
