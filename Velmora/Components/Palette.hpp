#pragma once

#include <optional>

#include <QColor>

class QWidget;

#include "Ostrakit/Presentation/PresentationTone.hpp"

namespace velmora::app {

// The one set of colours every view takes its judgements' colours from.
struct Palette {
    static QColor green();
    static QColor orange();
    static QColor red();
    static QColor accent();
    static QColor primaryText();
    static QColor secondaryText();
    static QColor tertiaryText();
    static QColor separator();
    // The filled background of cards and boxes (the window's secondary background level).
    static QColor secondaryBackground();

    // A tone's colour: green, the secondary text colour, orange, red.
    static QColor tone(ostrakit::PresentationTone tone);

    // Sets the colour a label's text is drawn in, also inside a button. Buttons themselves take their
    // colours from `ButtonLook`.
    static void setTextColor(QWidget* widget, const QColor& color);
    // The dimmed style of secondary texts.
    static void dim(QWidget* widget) { setTextColor(widget, secondaryText()); }
};

}  // namespace velmora::app
