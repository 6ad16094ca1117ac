#pragma once

#include <optional>
#include <vector>

#include <QString>

#include "Ostrakit/Monitoring/CleanupHints.hpp"
#include "Ostrakit/Monitoring/RiskFinding.hpp"
#include "Ostrakit/Presentation/RecordBadges.hpp"

class QWidget;

namespace velmora::app {

// The badges, hint lines and lock line of the permission rows and panes.
struct GrantBadges {
    // One capsule per badge, read by its accessibility text; an empty row takes no room.
    static QWidget* badgesRow(const std::vector<ostrakit::RecordBadge>& badges, QWidget* parent);
    // One line per finding (orange triangle, red for a high one), then the cleanup hint (grey trash).
    static std::vector<QWidget*> hintLines(const std::vector<ostrakit::RiskFinding>& findings,
                                           const std::optional<ostrakit::CleanupHint>& cleanupHint,
                                           QWidget* parent);
    // The reason an action is refused, after a grey lock.
    static QWidget* lockLine(const QString& reason, QWidget* parent);
};

}  // namespace velmora::app
