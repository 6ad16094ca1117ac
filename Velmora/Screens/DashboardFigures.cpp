/*
 * Copies one presentation snapshot's metrics, findings texts, highest severity and security state
 * into a DashboardFigures value, so the tile rules depend only on this plain value and not on the
 * snapshot itself.
 */
#include "Velmora/Screens/DashboardContent.hpp"

namespace velmora::app {

DashboardFigures DashboardFigures::of(const ostrakit::PresentationSnapshot& snapshot) {
    const auto& metrics = snapshot.metrics;
    DashboardFigures figures;
    figures.appsWithAccess = metrics.appsWithAccess;
    figures.newSince7Days = metrics.newSince7Days;
    figures.flaggedCount = metrics.flaggedCount;
    figures.hintCount = metrics.hintCount;
    figures.findingsTitle = metrics.findingsTitle();
    figures.findingsAccessibilityLabel = metrics.findingsAccessibilityLabel();
    figures.findingsHint = std::string(metrics.findingsHint());
    figures.highestSeverity = snapshot.highestSeverity();
    // The area with the highest severity becomes a section here, so the figures already hold where
    // the findings tile leads.
    figures.flaggedSection = DashboardContent::section(snapshot.highestSeverityByArea());
    figures.securityHeadline = std::string(snapshot.security.headline());
    figures.securityTone = snapshot.security.tone();
    figures.securityHintCount = snapshot.security.hintCount;
    return figures;
}

}  // namespace velmora::app
