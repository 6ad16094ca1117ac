#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "Ostrakit/Monitoring/RiskFinding.hpp"
#include "Ostrakit/Presentation/PresentationSnapshot.hpp"
#include "Velmora/Components/MetricTile.hpp"
#include "Velmora/Navigation/MainSection.hpp"

namespace velmora::app {

// What the overview's tiles read of a presentation snapshot, gathered in one value so the tile rules
// can be checked as tables.
struct DashboardFigures {
    std::int64_t appsWithAccess = 0;
    std::int64_t newSince7Days = 0;
    std::int64_t flaggedCount = 0;
    std::int64_t hintCount = 0;
    std::string findingsTitle;
    std::string findingsAccessibilityLabel;
    // What a click on the findings tile shows.
    std::string findingsHint;
    // The highest severity of any finding.
    std::optional<ostrakit::RiskFinding::Severity> highestSeverity;
    // The section of the area with the highest severity: permissions, autostart or apps.
    MainSection flaggedSection = MainSection::permissions;
    // The security overview's headline and tone, by the worst state of the checks.
    std::string securityHeadline;
    std::optional<ostrakit::PresentationTone> securityTone;
    // Checks in a warning or critical state.
    std::int64_t securityHintCount = 0;

    // The figures of one presentation snapshot.
    static DashboardFigures of(const ostrakit::PresentationSnapshot& snapshot);

    friend bool operator==(const DashboardFigures&, const DashboardFigures&) = default;
};

// One tile and where its click leads.
struct DashboardTile {
    MetricTileContent content;
    MainSection section = MainSection::overview;
    bool onlyFlagged = false;

    friend bool operator==(const DashboardTile&, const DashboardTile&) = default;
};

struct DashboardContent {
    // Apps with access, new in seven days, flagged, security; in this order.
    static std::array<DashboardTile, 4> tiles(const DashboardFigures& figures);

    // The flagged tile's tone: critical for a high finding, warning for any other, positive without.
    static ostrakit::PresentationTone flaggedTone(std::int64_t flaggedCount,
                                                  std::optional<ostrakit::RiskFinding::Severity> highest);
    // The section the findings tile opens.
    static MainSection section(ostrakit::FlaggedArea area);

    // The placeholder's description before the first overview.
    static QString placeholderDescription(bool isScanning);

    // The notices under the overview: the store's error first, then the scan sources' notices.
    static std::vector<QString> notices(const std::optional<QString>& storeError,
                                        const std::vector<std::string>& sourceNotices);
};

}  // namespace velmora::app
