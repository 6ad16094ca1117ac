#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Ostrakit/AppMetadata/AppDetailsLoader.hpp"
#include "Ostrakit/History/HistoryEvent.hpp"
#include "Ostrakit/Monitoring/CleanupHints.hpp"
#include "Ostrakit/Monitoring/RiskFinding.hpp"
#include "Ostrakit/Presentation/AppGroup.hpp"
#include "Ostrakit/Presentation/AutostartSection.hpp"
#include "Ostrakit/Presentation/DashboardMetrics.hpp"
#include "Ostrakit/Presentation/FindingsByRecord.hpp"
#include "Ostrakit/Presentation/InstalledAppDetail.hpp"
#include "Ostrakit/Presentation/PresentationInput.hpp"
#include "Ostrakit/Presentation/RecordBadges.hpp"
#include "Ostrakit/Presentation/SecurityOverview.hpp"
#include "Ostrakit/Presentation/ServiceGroup.hpp"
#include "Ostrakit/Records/AppLinks.hpp"
#include "Ostrakit/Records/InstalledApp.hpp"
#include "Ostrakit/Records/Snapshot.hpp"
#include "Support/Calendar.hpp"
#include "Support/Date.hpp"

namespace velmora::platform {
class SystemRoot;
}

namespace ostrakit {

// The part of the inventory the dashboard's findings tile opens.
enum class FlaggedArea { permissions, autostart, apps };

// What building a snapshot needs besides its input and the time: the system root for the Apple test of
// grant clients, and the calendar that counts days for the user.
struct PresentationContext {
    std::shared_ptr<const velmora::platform::SystemRoot> root;
    velmora::support::Calendar calendar;
};

// The one value every screen reads: grouped lists, badges, hints, metrics, the security overview, the
// installed applications in display order and the look-ups by record identifier. Built in one pass from
// a presentation input and never changed afterwards. Record identifiers are the records' id() texts (an
// application is its path).
struct PresentationSnapshot {
    std::vector<AppGroup> appGroups;
    std::vector<ServiceGroup> serviceGroups;
    std::vector<AutostartSection> autostartSections;
    RecordBadges badges;
    // In the order they were made.
    std::vector<CleanupHint> cleanupHints;
    DashboardMetrics metrics;
    SecurityOverview security;
    // Sorted by name as the file browser sorts (case ignored, numbers by value), then by path. Shared with
    // the input's snapshot.
    std::vector<SharedInstalledApp> installedApps;
    // The messages of the application scan's errors, then of its limitations.
    std::vector<std::string> appNotices;
    // Keyed by views of the paths of the installed applications above, which keep them alive.
    AppLinksByPathView appLinksByID;
    // Each record's findings, most severe first; equal severities in input order. Shares the input's
    // findings.
    FindingsByRecord findingsByRecordID;
    // The first hint of each record.
    std::unordered_map<std::string, CleanupHint> cleanupHintsByRecordID;

    static PresentationSnapshot make(const PresentationInput& input, velmora::support::Date now,
                                     const PresentationContext& context);
    static PresentationSnapshot make(const Snapshot& snapshot, const std::vector<RiskFinding>& findings,
                                     const std::vector<HistoryEvent>& events,
                                     const std::vector<HistoryEvent>& recentAdditions, velmora::support::Date now,
                                     const PresentationContext& context);

    // Empty when the record has none.
    std::vector<RiskFinding> findings(std::string_view recordID) const;
    const CleanupHint* cleanupHint(std::string_view recordID) const;
    // The record's highest severity (its first finding's).
    std::optional<RiskFinding::Severity> severity(std::string_view recordID) const;
    // The grants and autostart items of the application; empty lists when it has none.
    const AppLinks& links(const InstalledApp& app) const;
    InstalledAppDetail appDetail(const InstalledApp& app, const std::optional<AppUsageDetails>& details,
                                 velmora::support::Date now, const velmora::support::Calendar& calendar,
                                 std::string_view home) const;

    // Over the service groups, the autostart sections and the installed applications (not the app groups).
    std::optional<RiskFinding::Severity> highestSeverity() const;
    // The first area, in the order permissions, autostart, apps, with a medium or high finding; when no
    // record is flagged, the first with a low one; without findings the permissions.
    FlaggedArea highestSeverityByArea() const;

    friend bool operator==(const PresentationSnapshot&, const PresentationSnapshot&) = default;
};

}  // namespace ostrakit

template <>
struct velmora::support::RawValueTraits<ostrakit::FlaggedArea> {
    static constexpr std::string_view typeName = "FlaggedArea";
    static constexpr std::array cases{
        std::pair{ostrakit::FlaggedArea::permissions, std::string_view{"permissions"}},
        std::pair{ostrakit::FlaggedArea::autostart, std::string_view{"autostart"}},
        std::pair{ostrakit::FlaggedArea::apps, std::string_view{"apps"}},
    };
};

template <>
struct std::hash<ostrakit::PresentationSnapshot> {
    std::size_t operator()(const ostrakit::PresentationSnapshot& value) const;
};
