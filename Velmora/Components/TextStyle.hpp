#pragma once

#include <QFont>

class QWidget;

namespace velmora::app {

// The few text styles the views share, each derived from the surrounding font so a larger system font
// grows them all alike.
struct TextStyle {
    enum class Kind { headline, callout, caption, caption2 };

    static QFont font(Kind kind, const QFont& base);
    // Sets the style on `widget`, optionally at another weight.
    static void apply(QWidget* widget, Kind kind, QFont::Weight weight = QFont::Normal);
};

}  // namespace velmora::app
