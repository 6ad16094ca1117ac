#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "Ostrakit/AppMetadata/AppDetailsLoader.hpp"
#include "Ostrakit/Monitoring/RiskFinding.hpp"
#include "Ostrakit/Records/InstalledApp.hpp"
#include "Support/Calendar.hpp"
#include "Support/Date.hpp"

namespace ostrakit {

// One line of the installed-apps list with its texts prepared.
struct InstalledAppRow {
    InstalledApp app;
    AppUsageDetails details;
    // The application's highest finding severity; none without findings.
    std::optional<RiskFinding::Severity> severity;
    // "<version> · <origin> · <architecture>", the version only when there is one.
    std::string subtitle;
    // The size, or "–" while unknown.
    std::string sizeText;
    // "Zuletzt benutzt heute", … or "Zuletzt benutzt: unbekannt".
    std::string lastUsedText;
    // The whole row as one sentence for assistive technologies.
    std::string accessibilityLabel;

    InstalledAppRow() = default;
    InstalledAppRow(InstalledApp app, AppUsageDetails details, std::optional<RiskFinding::Severity> severity,
                    velmora::support::Date now, const velmora::support::Calendar& calendar);

    // The application's path.
    const std::string& id() const { return app.path; }

    friend bool operator==(const InstalledAppRow&, const InstalledAppRow&) = default;
};

}  // namespace ostrakit

template <>
struct std::hash<ostrakit::InstalledAppRow> {
    std::size_t operator()(const ostrakit::InstalledAppRow& value) const;
};
