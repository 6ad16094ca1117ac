#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Ostrakit/History/HistoryEvent.hpp"
#include "Ostrakit/Monitoring/RiskFinding.hpp"
#include "Ostrakit/Presentation/IndexedRecords.hpp"
#include "Ostrakit/Presentation/SeverityIndex.hpp"
#include "Ostrakit/Records/AppleComponent.hpp"
#include "Ostrakit/Records/Snapshot.hpp"
#include "Support/Date.hpp"

namespace ostrakit {

// The dashboard's four numbers and its latest changes, with the texts of the findings tile.
struct DashboardMetrics {
    static constexpr std::size_t recentChangesLimit = 5;

    // Distinct non-Apple applications that hold at least one allowed or limited permission.
    int appsWithAccess = 0;
    // Current grants, autostart items and installed applications added within the last seven days.
    int newSince7Days = 0;
    // Records whose highest severity is medium or high.
    int flaggedCount = 0;
    // Records whose highest severity is low.
    int hintCount = 0;
    // Newest first, at most five; equal times keep their order.
    std::vector<HistoryEvent> recentChanges;

    DashboardMetrics() = default;
    DashboardMetrics(int appsWithAccess, int newSince7Days, int flaggedCount, int hintCount,
                     std::vector<HistoryEvent> recentChanges)
        : appsWithAccess(appsWithAccess),
          newSince7Days(newSince7Days),
          flaggedCount(flaggedCount),
          hintCount(hintCount),
          recentChanges(std::move(recentChanges)) {}
    // `apple` decides which grant clients are Apple's own components.
    DashboardMetrics(const Snapshot& snapshot, const std::vector<RiskFinding>& findings,
                     const std::vector<HistoryEvent>& events, velmora::support::Date now,
                     const AppleComponent& apple);
    // The same with the findings' severity index already built.
    static DashboardMetrics of(const Snapshot& snapshot, const SeverityIndex& severities,
                               const std::vector<HistoryEvent>& events, velmora::support::Date now,
                               const AppleComponent& apple);
    // The same over the snapshot's records with their identifiers and severities worked out already
    // (the records must be the snapshot's, in its order).
    static DashboardMetrics of(const Snapshot& snapshot, const IndexedRecords& records,
                               const std::vector<HistoryEvent>& events, velmora::support::Date now,
                               const AppleComponent& apple);

    bool hasFindings() const { return flaggedCount + hintCount > 0; }
    // "Keine Auffälligkeiten gefunden", "Einträge mit Prüfbedarf · 3 Hinweise", …
    std::string findingsTitle() const;
    // As the title, with the hints told as ", dazu 3 Hinweise mit niedrigem Risiko".
    std::string findingsAccessibilityLabel() const;
    std::string_view findingsHint() const;

    friend bool operator==(const DashboardMetrics&, const DashboardMetrics&) = default;

  private:
    void fill(const Snapshot& snapshot, const SeverityIndex& severities, const IndexedRecords* records,
              const std::vector<HistoryEvent>& events, velmora::support::Date now, const AppleComponent& apple);
};

}  // namespace ostrakit

template <>
struct std::hash<ostrakit::DashboardMetrics> {
    std::size_t operator()(const ostrakit::DashboardMetrics& value) const;
};
