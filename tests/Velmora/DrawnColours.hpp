#pragma once

#include <QColor>
#include <QHash>
#include <QImage>
#include <QRect>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace velmora::app::testing {

// What a widget draws, read back from its pixels rather than from the colour a caller meant to set.
struct DrawnColours {
    // The widget as it is drawn now, its children included.
    static QImage of(QWidget& widget) {
        return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    // Whether some pixel of `area` (the whole image when empty) lies within `tolerance` of `colour` in
    // every channel. Text is drawn with soft edges, but the stems of its letters carry the colour itself.
    static bool shows(const QImage& image, const QColor& colour, int tolerance = 24, QRect area = {}) {
        if (area.isEmpty()) {
            area = image.rect();
        }
        area &= image.rect();
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (std::abs(pixel.red() - colour.red()) <= tolerance &&
                    std::abs(pixel.green() - colour.green()) <= tolerance &&
                    std::abs(pixel.blue() - colour.blue()) <= tolerance) {
                    return true;
                }
            }
        }
        return false;
    }

    // Where `image` shows anything but its most common colour: the ink of a text drawn on a plain ground.
    static QRect ink(const QImage& image) {
        QHash<QRgb, int> counts;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                ++counts[image.pixel(x, y)];
            }
        }
        QRgb ground = 0;
        int most = -1;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            if (it.value() > most) {
                most = it.value();
                ground = it.key();
            }
        }
        QRect area;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixel(x, y) != ground) {
                    area |= QRect(x, y, 1, 1);
                }
            }
        }
        return area;
    }

    // `colour` laid over `background` at its own opacity, as the painter blends it.
    static QColor over(const QColor& colour, const QColor& background) {
        const double a = colour.alphaF();
        return QColor::fromRgbF(static_cast<float>(colour.redF() * a + background.redF() * (1 - a)),
                                static_cast<float>(colour.greenF() * a + background.greenF() * (1 - a)),
                                static_cast<float>(colour.blueF() * a + background.blueF() * (1 - a)));
    }

    // The contrast ratio of two opaque colours, 1 (none) to 21 (black on white).
    static double contrast(const QColor& a, const QColor& b) {
        const auto luminance = [](const QColor& c) {
            const auto channel = [](double v) {
                return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
            };
            return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
        };
        const double la = luminance(a);
        const double lb = luminance(b);
        return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    }

    // The strongest contrast any pixel of `area` has against the pixel at `background`: how well the
    // text drawn there stands out from what it stands on.
    static double strongestContrast(const QImage& image, QRect area, QPoint background) {
        const QColor ground = image.pixelColor(background);
        double best = 1;
        area &= image.rect();
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                best = std::max(best, contrast(image.pixelColor(x, y), ground));
            }
        }
        return best;
    }
};

}  // namespace velmora::app::testing
