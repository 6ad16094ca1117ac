#include "Velmora/Components/Palette.hpp"

#include <QApplication>
#include <QPalette>
#include <QWidget>

namespace velmora::app {

QColor Palette::green() {
    return QColor(0x28, 0xA7, 0x45);
}
QColor Palette::orange() {
    return QColor(0xF0, 0x8A, 0x00);
}
QColor Palette::red() {
    return QColor(0xE0, 0x30, 0x2B);
}
QColor Palette::accent() {
    return QApplication::palette().color(QPalette::Highlight);
}
QColor Palette::primaryText() {
    return QApplication::palette().color(QPalette::WindowText);
}

QColor Palette::secondaryText() {
    QColor color = primaryText();
    color.setAlphaF(0.6f);
    return color;
}

QColor Palette::tertiaryText() {
    QColor color = primaryText();
    color.setAlphaF(0.35f);
    return color;
}

QColor Palette::separator() {
    QColor color = primaryText();
    color.setAlphaF(0.15f);
    return color;
}

QColor Palette::secondaryBackground() {
    const QColor window = QApplication::palette().color(QPalette::Window);
    return window.lightness() > 128 ? window.darker(104) : window.lighter(125);
}

QColor Palette::tone(ostrakit::PresentationTone tone) {
    switch (tone) {
        case ostrakit::PresentationTone::positive:
            return green();
        case ostrakit::PresentationTone::neutral:
            return secondaryText();
        case ostrakit::PresentationTone::warning:
            return orange();
        case ostrakit::PresentationTone::critical:
            return red();
    }
    return secondaryText();
}

void Palette::setTextColor(QWidget* widget, const QColor& color) {
    // A label takes the text role that contrasts with the background it inherits: inside a button that is
    // the button's text role, inside a list's viewport the base's text role, elsewhere the window's. All
    // three are set, so the colour holds wherever it sits.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

}  // namespace velmora::app
