#include "Velmora/Components/Palette.hpp"

#include <algorithm>
#include <cmath>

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
    // the button's text role, inside a list (on its base) the base's, elsewhere the window's. All three
    // are set, so the colour holds wherever it sits.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

namespace {

constexpr double readableContrast = 4.5;

double luminance(const QColor& color) {
    const auto channel = [](double value) {
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
           0.0722 * channel(color.blueF());
}

QColor over(const QColor& color, const QColor& background) {
    const double alpha = color.alphaF();
    const auto mix = [alpha](double top, double bottom) {
        return static_cast<float>(top * alpha + bottom * (1 - alpha));
    };
    return QColor::fromRgbF(mix(color.redF(), background.redF()), mix(color.greenF(), background.greenF()),
                            mix(color.blueF(), background.blueF()));
}

// `text` at the least opacity from `alpha` up that stands out enough from `background`; none when even
// the opaque colour does not.
std::optional<QColor> readableAtLeast(QColor text, double alpha, const QColor& background) {
    for (; alpha < 1.0; alpha += 0.05) {
        text.setAlphaF(static_cast<float>(alpha));
        if (Palette::contrast(over(text, background), background) >= readableContrast) {
            return text;
        }
    }
    text.setAlphaF(1.0f);
    if (Palette::contrast(text, background) >= readableContrast) {
        return text;
    }
    return std::nullopt;
}

}  // namespace

double Palette::contrast(const QColor& a, const QColor& b) {
    const double first = luminance(a);
    const double second = luminance(b);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

QColor Palette::onSelection(const QColor& color, const QPalette& palette) {
    const QColor selection = palette.color(QPalette::Highlight);
    if (const auto text =
            readableAtLeast(palette.color(QPalette::HighlightedText), color.alphaF(), selection)) {
        return *text;
    }
    // A light selection text on a mid-tone selection: the end that stands out more from the selection.
    const QColor end = contrast(Qt::black, selection) >= contrast(Qt::white, selection) ? QColor(Qt::black)
                                                                                        : QColor(Qt::white);
    return readableAtLeast(end, color.alphaF(), selection).value_or(end);
}

}  // namespace velmora::app
