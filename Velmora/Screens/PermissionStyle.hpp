#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace velmora::app {

// The few text styles the permission panes share, so the panes look alike.
struct PermissionStyle {
    // The small, dimmed font of detail lines and subtitles.
    static void caption(QLabel* label);
    // The large, semibold name in a pane's header.
    static void paneTitle(QLabel* label);
    // A dimmed, semibold heading above a form section.
    static QLabel* sectionTitle(const QString& text, QWidget* parent);
};

}  // namespace velmora::app
