#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QColor>
#include <QString>

#include "Ostrakit/Monitoring/CleanupHints.hpp"
#include "Ostrakit/Monitoring/RiskFinding.hpp"

class QBoxLayout;
class QWidget;

namespace velmora::app {

class HintLabel;

// The hint lines of one record: one per risk finding, in the given order (a triangle, red for a high
// finding, else orange), then the cleanup hint with a dimmed "trash" symbol. It has no container of its
// own; the caller stacks the lines.
struct RecordHints {
    struct Line {
        // The finding's identifier, or the hint's record identifier.
        std::string id;
        QString text;
        std::string systemImage;
        QColor color;
        friend bool operator==(const Line&, const Line&) = default;
    };

    static std::vector<Line> lines(const std::vector<ostrakit::RiskFinding>& findings,
                                   const std::optional<ostrakit::CleanupHint>& cleanupHint);
    // Appends one HintLabel per line to `layout`, its widgets parented to `parent`; returns them.
    static std::vector<HintLabel*> addTo(QBoxLayout* layout, QWidget* parent,
                                         const std::vector<ostrakit::RiskFinding>& findings,
                                         const std::optional<ostrakit::CleanupHint>& cleanupHint);
};

}  // namespace velmora::app
