#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Ostrakit/AppMetadata/AppDetailsLoader.hpp"
#include "Ostrakit/Monitoring/RiskFinding.hpp"
#include "Ostrakit/Presentation/PresentationTone.hpp"
#include "Ostrakit/Records/AutostartItem.hpp"
#include "Ostrakit/Records/InstalledApp.hpp"
#include "Ostrakit/Records/PermissionGrant.hpp"
#include "Support/Calendar.hpp"
#include "Support/Date.hpp"

namespace ostrakit {

// The detail pane of one installed application: labelled facts, the shortened path, the signing note,
// and its findings, grants and autostart items.
struct InstalledAppDetail {
    struct Fact {
        // Unique within one detail; the fact's identity.
        std::string label;
        std::string value;
        // None for a plain value.
        std::optional<PresentationTone> tone;

        const std::string& id() const { return label; }
        // "<label>: <value>"
        std::string accessibilityLabel() const { return label + ": " + value; }

        friend bool operator==(const Fact&, const Fact&) = default;
    };

    InstalledApp app;
    std::vector<Fact> facts;
    // The path with the home folder written as "~".
    std::string pathText;
    std::optional<std::string> signingNote;
    std::vector<RiskFinding> findings;
    std::vector<PermissionGrant> grants;
    std::vector<AutostartItem> autostartItems;

    // The detail of an application; `details` is none while its size and last use are being loaded.
    // `home`: the running user's home folder.
    static InstalledAppDetail make(const InstalledApp& app, const std::optional<AppUsageDetails>& details,
                                   std::vector<RiskFinding> findings, std::vector<PermissionGrant> grants,
                                   std::vector<AutostartItem> autostartItems, velmora::support::Date now,
                                   const velmora::support::Calendar& calendar, std::string_view home);

    // The fact with this label, if any.
    const Fact* fact(std::string_view label) const;

    friend bool operator==(const InstalledAppDetail&, const InstalledAppDetail&) = default;
};

}  // namespace ostrakit

template <>
struct std::hash<ostrakit::InstalledAppDetail::Fact> {
    std::size_t operator()(const ostrakit::InstalledAppDetail::Fact& value) const;
};

template <>
struct std::hash<ostrakit::InstalledAppDetail> {
    std::size_t operator()(const ostrakit::InstalledAppDetail& value) const;
};
