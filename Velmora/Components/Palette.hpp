#pragma once

#include <optional>

#include <QColor>

class QPalette;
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

    // Sets the colour a label's text is drawn in, also inside a button or a list. Buttons themselves
    // take their colours from `ButtonLook`.
    static void setTextColor(QWidget* widget, const QColor& color);
    // The dimmed style of secondary texts.
    static void dim(QWidget* widget) { setTextColor(widget, secondaryText()); }

    // The contrast ratio of two opaque colours, from 1 (none) to 21 (black on white).
    static double contrast(const QColor& a, const QColor& b);
    // What a text of `color` (primary, secondary or tertiary) is drawn in on the selection of `palette`:
    // the selection's text colour at the same opacity, as far as that stands out from the selection at
    // least 4.5 : 1; else as little more opaque as it takes, or the dark or light end that does.
    static QColor onSelection(const QColor& color, const QPalette& palette);
};

}  // namespace velmora::app
