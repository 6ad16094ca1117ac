/*
 * Paints a fixed repertoire of named symbols as vector strokes and fills into square transparent
 * pixmaps, in one colour at any size. SymbolIcons::pixmap is the single painting path: it looks up
 * a key of name, colour and size in the global pixmap cache, and on a miss it calls draw(). draw()
 * first tries the interface symbols, then hands other names to drawObject(), and falls back to a
 * plain circle. The icon engine and SymbolLabel both go through pixmap(); the engine adds its own
 * per-icon map from side and selection to pixmap, and the label records the symbol name as a
 * widget property so it can be read back.
 */
#include "Velmora/Components/SymbolIcons.hpp"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>
#include <array>
#include <map>
#include <cmath>
#include <string>
#include <utility>

namespace velmora::app {

namespace {

// isKnown() and names() consult this list; draw() dispatches on the string by itself, so the two
// must be kept in step by hand.
constexpr std::array knownSymbols{
    std::string_view{"square.grid.2x2"},
    std::string_view{"square.stack.3d.up"},
    std::string_view{"trash.circle"},
    std::string_view{"hand.raised"},
    std::string_view{"power.circle"},
    std::string_view{"lock.shield"},
    std::string_view{"clock.arrow.circlepath"},
    std::string_view{"arrow.clockwise"},
    std::string_view{"exclamationmark.triangle.fill"},
    std::string_view{"exclamationmark.triangle"},
    std::string_view{"exclamationmark.shield"},
    std::string_view{"checkmark.shield"},
    std::string_view{"magnifyingglass"},
    std::string_view{"line.3.horizontal.decrease.circle"},
    std::string_view{"line.3.horizontal.decrease.circle.fill"},
    std::string_view{"app.badge.checkmark"},
    std::string_view{"sparkles"},
    std::string_view{"chevron.right"},
    std::string_view{"plus.circle.fill"},
    std::string_view{"minus.circle.fill"},
    std::string_view{"pencil.circle.fill"},
    std::string_view{"info.circle"},
    std::string_view{"info.circle.fill"},
    std::string_view{"checkmark.circle.fill"},
    std::string_view{"xmark.octagon.fill"},
    std::string_view{"shield.lefthalf.filled"},
    std::string_view{"app.dashed"},
    std::string_view{"questionmark.square.dashed"},
    std::string_view{"questionmark.circle.fill"},
    std::string_view{"exclamationmark.octagon.fill"},
    std::string_view{"xmark"},
    std::string_view{"trash"},
    std::string_view{"lock"},
    std::string_view{"sidebar.left"},
    std::string_view{"circle"},
    std::string_view{"checkmark.circle"},
    std::string_view{"clock"},
    std::string_view{"archivebox"},
    std::string_view{"gearshape"},
    std::string_view{"gearshape.2"},
    std::string_view{"person.crop.circle"},
    std::string_view{"person.crop.circle.badge.checkmark"},
    std::string_view{"square.stack.3d.down.right"},
    std::string_view{"camera"},
    std::string_view{"mic"},
    std::string_view{"rectangle.dashed.badge.record"},
    std::string_view{"internaldrive"},
    std::string_view{"externaldrive"},
    std::string_view{"accessibility"},
    std::string_view{"keyboard"},
    std::string_view{"keyboard.badge.ellipsis"},
    std::string_view{"calendar"},
    std::string_view{"checklist"},
    std::string_view{"photo.on.rectangle"},
    std::string_view{"menubar.dock.rectangle"},
    std::string_view{"doc"},
    std::string_view{"lock.doc"},
    std::string_view{"arrow.down.circle"},
    std::string_view{"network"},
    std::string_view{"app.badge"},
    std::string_view{"hammer"},
    std::string_view{"wave.3.right"},
    std::string_view{"music.note"},
    std::string_view{"waveform"},
    std::string_view{"display.2"},
};

// Vertices sit at 22.5 + 45*i degrees, so the flat edges face up, down, left and right. The radius
// comes from the width alone, which assumes a square box.
QPolygonF octagon(const QRectF& box) {
    QPolygonF shape;
    for (int i = 0; i < 8; ++i) {
        const double angle = (22.5 + 45.0 * i) * 3.14159265358979 / 180.0;
        shape << box.center() + QPointF(std::cos(angle), std::sin(angle)) * (box.width() / 2);
    }
    return shape;
}

// The shape has its top point at the centre, shoulders at 18% of the height down each side, and
// two cubic curves meeting at the bottom point.
QPainterPath shield(const QRectF& r) {
    QPainterPath path;
    path.moveTo(r.center().x(), r.top());
    path.lineTo(r.right(), r.top() + r.height() * 0.18);
    path.cubicTo(r.right(), r.top() + r.height() * 0.65, r.center().x() + r.width() * 0.2,
                 r.bottom() - r.height() * 0.08, r.center().x(), r.bottom());
    path.cubicTo(r.center().x() - r.width() * 0.2, r.bottom() - r.height() * 0.08, r.left(),
                 r.top() + r.height() * 0.65, r.left(), r.top() + r.height() * 0.18);
    path.closeSubpath();
    return path;
}

// A three-point stroke: from the left at mid-height, down to 42% across near the bottom, then up
// to the top right.
void checkmark(QPainter& p, const QRectF& r) {
    QPainterPath path;
    path.moveTo(r.left() + r.width() * 0.2, r.center().y());
    path.lineTo(r.left() + r.width() * 0.42, r.bottom() - r.height() * 0.22);
    path.lineTo(r.right() - r.width() * 0.15, r.top() + r.height() * 0.22);
    p.drawPath(path);
}

void exclamation(QPainter& p, const QRectF& r, const QColor& color) {
    // save/restore keeps the thicker pen from leaking into the caller's later strokes.
    p.save();
    p.setPen(QPen(color, r.width() * 0.14, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(r.center().x(), r.top() + r.height() * 0.28),
               QPointF(r.center().x(), r.top() + r.height() * 0.62));
    // With the round cap set above, a point is drawn as a dot as wide as the pen, 14% of the box
    // width.
    p.drawPoint(QPointF(r.center().x(), r.top() + r.height() * 0.8));
    p.restore();
}

// The body fills the lower 55% of the box. The shackle is the upper half of an ellipse, and its
// legs run from the ellipse's middle down to the body's top. The parameter s sets only the corner
// radius.
void padlock(QPainter& p, const QRectF& box, double s) {
    const QRectF body(box.left() + box.width() * 0.1, box.top() + box.height() * 0.45, box.width() * 0.8,
                      box.height() * 0.55);
    p.drawRoundedRect(body, s * 0.08, s * 0.08);
    const QRectF shackle(box.left() + box.width() * 0.28, box.top(), box.width() * 0.44, box.height() * 0.8);
    // Qt arc angles are in sixteenths of a degree: start 0, span 180*16 is the upper half.
    p.drawArc(shackle, 0, 180 * 16);
    p.drawLine(QPointF(shackle.left(), shackle.center().y()), QPointF(shackle.left(), body.top()));
    p.drawLine(QPointF(shackle.right(), shackle.center().y()), QPointF(shackle.right(), body.top()));
}

// A cog with eight square-cut teeth and a hole, centred on `c` with outer radius `r`.
QPainterPath gear(QPointF c, double r) {
    QPainterPath path;
    QPolygonF outline;
    const double root = r * 0.74;
    // Each tooth contributes four points: two at the root radius, 0.26 rad either side of its
    // axis, and two at the tip radius, 0.15 rad either side. This gives flat-topped teeth. With r
    // = 10 the root lies at 7.4 and the hole radius is 3.
    for (int i = 0; i < 8; ++i) {
        const double a = i * M_PI / 4;
        for (const auto& [offset, radius] :
             {std::pair{-0.26, root}, std::pair{-0.15, r}, std::pair{0.15, r}, std::pair{0.26, root}}) {
            outline << c + QPointF(std::cos(a + offset), std::sin(a + offset)) * radius;
        }
    }
    // The first point is repeated so the polygon closes as a single outline.
    outline << outline.first();
    path.addPolygon(outline);
    path.addEllipse(c, r * 0.3, r * 0.3);
    return path;
}

// Head and shoulders inside a circle, cut off by the circle as on a badge photo.
void person(QPainter& p, const QRectF& circle) {
    p.drawEllipse(circle);
    const double w = circle.width();
    p.drawEllipse(QPointF(circle.center().x(), circle.top() + w * 0.38), w * 0.16, w * 0.16);
    QPainterPath clip;
    clip.addEllipse(circle);
    p.save();
    // The shoulders ellipse reaches below the circle; the clip cuts it off along the circle's
    // edge.
    p.setClipPath(clip);
    p.drawEllipse(QPointF(circle.center().x(), circle.bottom() + w * 0.08), w * 0.33, w * 0.3);
    p.restore();
}

// A page with its top right corner folded.
void page(QPainter& p, const QRectF& r) {
    const double fold = r.width() * 0.32;
    QPainterPath path;
    path.moveTo(r.topLeft());
    path.lineTo(r.right() - fold, r.top());
    path.lineTo(r.right(), r.top() + fold);
    path.lineTo(r.bottomRight());
    path.lineTo(r.bottomLeft());
    path.closeSubpath();
    // A new subpath draws the fold triangle's inner edges without joining them to the outline.
    path.moveTo(r.right() - fold, r.top());
    path.lineTo(r.right() - fold, r.top() + fold);
    path.lineTo(r.right(), r.top() + fold);
    p.drawPath(path);
}

void keyboard(QPainter& p, const QRectF& r, double s) {
    p.drawRoundedRect(r, s * 0.06, s * 0.06);
    // Two rows of four keys are drawn as pen-sized dots, with a space bar as a line under them.
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 4; ++column) {
            p.drawPoint(QPointF(r.left() + r.width() * (0.2 + 0.2 * column), r.top() + r.height() * (0.3 + 0.22 * row)));
        }
    }
    p.drawLine(QPointF(r.left() + r.width() * 0.3, r.top() + r.height() * 0.76),
               QPointF(r.right() - r.width() * 0.3, r.top() + r.height() * 0.76));
}

// Strokes the outline of `front` after wiping what lies under it, so shapes behind it stay hidden.
void drawInFront(QPainter& p, const QRectF& front, double radius) {
    p.save();
    // Clear mode makes the covered pixels fully transparent, including the shape's inside. This
    // works because the target pixmap starts transparent, and the call must come after the shapes
    // it is meant to hide.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawRoundedRect(front, radius, radius);
    p.restore();
    p.drawRoundedRect(front, radius, radius);
}

// Objects and devices: the autostart kinds, the permission services and the history's archive. False
// for a name drawn nowhere, which then gets the placeholder.
bool drawObject(QPainter& p, std::string_view name, const QColor& color, double s, const QRectF& box) {
    const double w = box.width();
    const double h = box.height();
    const QPointF c = box.center();
    // Both helpers map fractions of the box to coordinates. With s = 20 the box spans 2 to 18, so
    // at(0.5, 0.2) is (10, 5.2).
    const auto at = [&](double x, double y) { return QPointF(box.left() + w * x, box.top() + h * y); };
    const auto rect = [&](double x, double y, double width, double height) {
        return QRectF(box.left() + w * x, box.top() + h * y, w * width, h * height);
    };
    // Fills a small shape in the symbol's colour with no outline, then restores the stroke-only
    // pen and brush.
    const auto filled = [&](const auto& paint) {
        p.save();
        p.setBrush(color);
        p.setPen(Qt::NoPen);
        paint();
        p.restore();
    };
    if (name == "circle") {
        p.drawEllipse(box);
    } else if (name == "checkmark.circle") {
        p.drawEllipse(box);
        checkmark(p, box.adjusted(w * 0.18, h * 0.18, -w * 0.18, -h * 0.18));
    } else if (name == "clock") {
        p.drawEllipse(box);
        p.drawLine(c, at(0.5, 0.2));
        p.drawLine(c, at(0.72, 0.5));
    } else if (name == "archivebox") {
        p.drawRoundedRect(rect(0, 0.05, 1, 0.25), s * 0.04, s * 0.04);
        p.drawRect(rect(0.08, 0.3, 0.84, 0.65));
        p.drawLine(at(0.38, 0.5), at(0.62, 0.5));
    } else if (name == "gearshape") {
        p.drawPath(gear(c, w / 2));
    } else if (name == "gearshape.2") {
        // Apart, so the teeth do not run into each other at small sizes.
        p.drawPath(gear(at(0.36, 0.64), w * 0.36));
        p.drawPath(gear(at(0.8, 0.2), w * 0.2));
    } else if (name == "person.crop.circle") {
        person(p, box);
    } else if (name == "person.crop.circle.badge.checkmark") {
        person(p, rect(0, 0, 0.78, 0.78));
        checkmark(p, rect(0.5, 0.5, 0.5, 0.5));
    } else if (name == "square.stack.3d.down.right") {
        const double radius = s * 0.06;
        p.drawRoundedRect(rect(0, 0, 0.6, 0.6), radius, radius);
        drawInFront(p, rect(0.2, 0.2, 0.6, 0.6), radius);
        drawInFront(p, rect(0.4, 0.4, 0.6, 0.6), radius);
    } else if (name == "camera") {
        p.drawRoundedRect(rect(0, 0.25, 1, 0.65), s * 0.08, s * 0.08);
        p.drawLine(at(0.32, 0.25), at(0.38, 0.1));
        p.drawLine(at(0.38, 0.1), at(0.62, 0.1));
        p.drawLine(at(0.62, 0.1), at(0.68, 0.25));
        p.drawEllipse(at(0.5, 0.575), w * 0.18, h * 0.18);
    } else if (name == "mic") {
        p.drawRoundedRect(rect(0.33, 0, 0.34, 0.58), w * 0.17, w * 0.17);
        // The arc starts at 180 degrees and spans 180 degrees counterclockwise, which is the lower
        // half: the cup under the capsule.
        p.drawArc(rect(0.15, 0.2, 0.7, 0.55), 180 * 16, 180 * 16);
        p.drawLine(at(0.5, 0.75), at(0.5, 1));
        p.drawLine(at(0.3, 1), at(0.7, 1));
    } else if (name == "rectangle.dashed.badge.record") {
        QPen dashed = p.pen();
        dashed.setDashPattern({2.0, 2.0});
        p.save();
        p.setPen(dashed);
        p.drawRect(rect(0, 0.1, 0.9, 0.65));
        p.restore();
        // Wiping a disc first keeps the dashed frame's corner from showing through the record
        // badge.
        drawInFront(p, rect(0.58, 0.58, 0.42, 0.42), w * 0.21);
        filled([&] { p.drawEllipse(at(0.79, 0.79), w * 0.13, h * 0.13); });
    } else if (name == "internaldrive" || name == "externaldrive") {
        const bool external = name == "externaldrive";
        const QRectF body = rect(0, external ? 0.35 : 0.25, 1, 0.5);
        p.drawRoundedRect(body, s * (external ? 0.12 : 0.05), s * (external ? 0.12 : 0.05));
        if (external) {
            p.drawLine(at(0.5, 0.35), at(0.5, 0.1));
            p.drawLine(at(0.4, 0.1), at(0.6, 0.1));
        } else {
            p.drawLine(QPointF(body.left(), body.center().y()), QPointF(body.right(), body.center().y()));
        }
        filled([&] {
            p.drawEllipse(QPointF(body.right() - w * 0.16, body.bottom() - h * 0.13), w * 0.06, h * 0.06);
        });
    } else if (name == "accessibility") {
        p.drawEllipse(box);
        filled([&] { p.drawEllipse(at(0.5, 0.24), w * 0.08, h * 0.08); });
        p.drawLine(at(0.24, 0.4), at(0.76, 0.4));
        p.drawLine(at(0.5, 0.4), at(0.5, 0.6));
        p.drawLine(at(0.5, 0.6), at(0.36, 0.82));
        p.drawLine(at(0.5, 0.6), at(0.64, 0.82));
    } else if (name == "keyboard") {
        keyboard(p, rect(0, 0.2, 1, 0.6), s);
    } else if (name == "keyboard.badge.ellipsis") {
        keyboard(p, rect(0, 0, 0.8, 0.55), s);
        filled([&] {
            for (int i = 0; i < 3; ++i) {
                p.drawEllipse(at(0.58 + 0.17 * i, 0.88), w * 0.07, h * 0.07);
            }
        });
    } else if (name == "calendar") {
        p.drawRoundedRect(rect(0, 0.1, 1, 0.9), s * 0.08, s * 0.08);
        p.drawLine(at(0, 0.35), at(1, 0.35));
        p.drawLine(at(0.3, 0), at(0.3, 0.2));
        p.drawLine(at(0.7, 0), at(0.7, 0.2));
        for (int i = 0; i < 3; ++i) {
            p.drawPoint(at(0.25 + 0.25 * i, 0.55));
            p.drawPoint(at(0.25 + 0.25 * i, 0.78));
        }
    } else if (name == "checklist") {
        for (int i = 0; i < 3; ++i) {
            const double y = 0.1 + 0.33 * i;
            // The rectangle starts at x = -0.05 so the ticks reach slightly into the margin and
            // still leave room for the lines.
            checkmark(p, rect(-0.05, y - 0.02, 0.35, 0.28));
            p.drawLine(at(0.42, y + 0.14), at(1, y + 0.14));
        }
    } else if (name == "photo.on.rectangle") {
        const double radius = s * 0.05;
        p.drawRoundedRect(rect(0.2, 0, 0.8, 0.65), radius, radius);
        drawInFront(p, rect(0, 0.3, 0.8, 0.7), radius);
        QPainterPath hills;
        hills.moveTo(at(0.06, 0.92));
        hills.lineTo(at(0.32, 0.62));
        hills.lineTo(at(0.5, 0.8));
        hills.lineTo(at(0.6, 0.7));
        hills.lineTo(at(0.74, 0.9));
        p.drawPath(hills);
        filled([&] { p.drawEllipse(at(0.58, 0.46), w * 0.07, h * 0.07); });
    } else if (name == "menubar.dock.rectangle") {
        p.drawRoundedRect(rect(0, 0.1, 1, 0.8), s * 0.08, s * 0.08);
        p.drawLine(at(0, 0.28), at(1, 0.28));
        p.drawRoundedRect(rect(0.25, 0.66, 0.5, 0.12), s * 0.03, s * 0.03);
    } else if (name == "doc") {
        page(p, rect(0.15, 0, 0.7, 1));
    } else if (name == "lock.doc") {
        page(p, rect(0.15, 0, 0.7, 1));
        padlock(p, rect(0.32, 0.4, 0.36, 0.45), s * 0.5);
    } else if (name == "arrow.down.circle") {
        p.drawEllipse(box);
        p.drawLine(at(0.5, 0.24), at(0.5, 0.74));
        p.drawLine(at(0.3, 0.54), at(0.5, 0.74));
        p.drawLine(at(0.7, 0.54), at(0.5, 0.74));
    } else if (name == "network") {
        p.drawLine(at(0.5, 0.3), at(0.5, 0.5));
        p.drawLine(at(0.16, 0.5), at(0.84, 0.5));
        p.drawLine(at(0.16, 0.5), at(0.16, 0.7));
        p.drawLine(at(0.84, 0.5), at(0.84, 0.7));
        p.drawEllipse(at(0.5, 0.16), w * 0.14, h * 0.14);
        p.drawEllipse(at(0.16, 0.84), w * 0.14, h * 0.14);
        p.drawEllipse(at(0.84, 0.84), w * 0.14, h * 0.14);
    } else if (name == "app.badge") {
        p.drawRoundedRect(rect(0, 0.1, 0.9, 0.9), s * 0.18, s * 0.18);
        drawInFront(p, rect(0.6, 0, 0.4, 0.4), w * 0.2);
        filled([&] { p.drawEllipse(at(0.8, 0.2), w * 0.14, h * 0.14); });
    } else if (name == "hammer") {
        p.save();
        p.translate(c);
        // The drawing is rotated by -45 degrees about the centre, so the upright handle and head
        // come out tilted; restore undoes the transform.
        p.rotate(-45);
        p.translate(-c);
        p.drawLine(at(0.5, 0.32), at(0.5, 1.05));
        p.drawRoundedRect(rect(0.2, 0.08, 0.6, 0.24), s * 0.03, s * 0.03);
        p.restore();
    } else if (name == "wave.3.right") {
        filled([&] { p.drawEllipse(at(0.1, 0.5), w * 0.08, h * 0.08); });
        for (int i = 1; i <= 3; ++i) {
            const double r = 0.26 * i;
            // Arcs of 90 degrees centred on the right-pointing axis, with radii 0.26, 0.52 and
            // 0.78 of the box, all around the dot at (0.1, 0.5).
            p.drawArc(QRectF(at(0.1 - r, 0.5 - r), QSizeF(w * 2 * r, h * 2 * r)), -45 * 16, 90 * 16);
        }
    } else if (name == "music.note") {
        filled([&] { p.drawEllipse(at(0.34, 0.82), w * 0.18, h * 0.14); });
        p.drawLine(at(0.5, 0.8), at(0.5, 0.02));
        p.drawLine(at(0.5, 0.02), at(0.82, 0.2));
        p.drawLine(at(0.82, 0.2), at(0.82, 0.38));
    } else if (name == "waveform") {
        // Seven bars at x = 0.05, 0.20, ..., 0.95, each centred on mid-height with its length a
        // fraction of the box height.
        constexpr std::array heights{0.3, 0.6, 1.0, 0.7, 0.4, 0.8, 0.35};
        for (std::size_t i = 0; i < heights.size(); ++i) {
            const double x = 0.05 + 0.15 * static_cast<double>(i);
            p.drawLine(at(x, 0.5 - heights[i] / 2), at(x, 0.5 + heights[i] / 2));
        }
    } else if (name == "display.2") {
        const double radius = s * 0.04;
        p.drawRoundedRect(rect(0.3, 0, 0.7, 0.5), radius, radius);
        drawInFront(p, rect(0, 0.2, 0.7, 0.5), radius);
        p.drawLine(at(0.35, 0.7), at(0.35, 0.9));
        p.drawLine(at(0.18, 0.92), at(0.52, 0.92));
    } else {
        return false;
    }
    return true;
}

// Draws into a square of side `s`, pen already set in the symbol's colour.
void draw(QPainter& p, std::string_view name, const QColor& color, double s) {
    // A 10% margin on each side keeps round caps and antialiasing inside the pixmap. For s = 20
    // the box spans 2 to 18.
    const double m = s * 0.1;
    const QRectF box(m, m, s - 2 * m, s - 2 * m);
    // The stroke width scales at 8% of the side but never goes below one pixel: 1.28 at s = 16 and
    // 1.0 at s = 10.
    const QPen pen(color, std::max(1.0, s * 0.08), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Fills the whole circle in the colour, then strokes the inner mark in white within a box
    // inset by 22% of s on each side.
    const auto filledCircleWith = [&](auto&& inner) {
        p.setBrush(color);
        p.setPen(Qt::NoPen);
        p.drawEllipse(box);
        p.setPen(QPen(Qt::white, std::max(1.0, s * 0.1), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        inner(box.adjusted(s * 0.22, s * 0.22, -s * 0.22, -s * 0.22));
    };
    if (name == "square.grid.2x2") {
        // The gap is 12% of the box and each cell takes half of the rest. With a box of 16, the
        // gap is 1.92 and each cell is 7.04.
        const double g = box.width() * 0.12;
        const double w = (box.width() - g) / 2;
        for (int i = 0; i < 4; ++i) {
            p.drawRoundedRect(QRectF(box.left() + (i % 2) * (w + g), box.top() + (i / 2) * (w + g), w, w),
                              s * 0.06, s * 0.06);
        }
    } else if (name == "square.stack.3d.up") {
        for (int i = 0; i < 3; ++i) {
            // The inset drops from 0.2 to 0 while the top moves down by 22% each time, so the
            // lowest layer is the widest.
            const double inset = box.width() * 0.1 * (2 - i);
            p.drawRoundedRect(QRectF(box.left() + inset, box.top() + box.height() * 0.22 * i,
                                     box.width() - 2 * inset, box.height() * 0.5),
                              s * 0.05, s * 0.05);
        }
    } else if (name == "trash.circle") {
        p.drawEllipse(box);
        const QRectF can =
            box.adjusted(box.width() * 0.3, box.height() * 0.32, -box.width() * 0.3, -box.height() * 0.22);
        p.drawRect(can);
        p.drawLine(QPointF(can.left() - s * 0.05, can.top()), QPointF(can.right() + s * 0.05, can.top()));
    } else if (name == "hand.raised") {
        QPainterPath palm;
        palm.addRoundedRect(QRectF(box.left() + box.width() * 0.2, box.top() + box.height() * 0.4,
                                   box.width() * 0.6, box.height() * 0.6),
                            s * 0.15, s * 0.15);
        p.drawPath(palm);
        for (int i = 0; i < 4; ++i) {
            const double x = box.left() + box.width() * (0.27 + 0.155 * i);
            p.drawLine(QPointF(x, box.top() + box.height() * (i == 0 || i == 3 ? 0.18 : 0.05)),
                       QPointF(x, box.top() + box.height() * 0.45));
        }
    } else if (name == "power.circle") {
        p.drawEllipse(box);
        const QRectF inner =
            box.adjusted(box.width() * 0.25, box.height() * 0.25, -box.width() * 0.25, -box.height() * 0.25);
        // The arc spans 300 degrees starting at 120, leaving a 60-degree gap at the top that the
        // stem passes through.
        p.drawArc(inner, 120 * 16, 300 * 16);
        p.drawLine(QPointF(inner.center().x(), inner.top() - s * 0.04),
                   QPointF(inner.center().x(), inner.center().y()));
    } else if (name == "lock.shield" || name == "exclamationmark.shield" || name == "checkmark.shield") {
        p.drawPath(shield(box));
        const QRectF inner =
            box.adjusted(box.width() * 0.28, box.height() * 0.25, -box.width() * 0.28, -box.height() * 0.25);
        if (name == "lock.shield") {
            p.drawRect(QRectF(inner.left(), inner.center().y(), inner.width(), inner.height() / 2));
            p.drawArc(QRectF(inner.left() + inner.width() * 0.2, inner.top(), inner.width() * 0.6,
                             inner.height() * 0.9),
                      0, 180 * 16);
        } else if (name == "checkmark.shield") {
            checkmark(p, inner);
        } else {
            exclamation(p, inner, color);
        }
    } else if (name == "clock.arrow.circlepath" || name == "arrow.clockwise") {
        // The arc starts at 110 degrees and ends at 50 degrees, leaving a gap at the upper right.
        // The arrowhead is placed at the 110-degree end, computed below with y negated because
        // screen y grows downward.
        p.drawArc(box, 110 * 16, 300 * 16);
        const QPointF end(box.center().x() + box.width() / 2 * std::cos(110 * M_PI / 180),
                          box.center().y() - box.height() / 2 * std::sin(110 * M_PI / 180));
        p.drawLine(end, end + QPointF(s * 0.2, s * 0.02));
        p.drawLine(end, end + QPointF(s * 0.05, s * 0.2));
        if (name == "clock.arrow.circlepath") {
            p.drawLine(box.center(), box.center() - QPointF(0, box.height() * 0.25));
            p.drawLine(box.center(), box.center() + QPointF(box.width() * 0.2, 0));
        }
    } else if (name == "exclamationmark.triangle.fill" || name == "exclamationmark.triangle") {
        const bool filled = name.ends_with(".fill");
        QPainterPath triangle;
        triangle.moveTo(box.center().x(), box.top());
        triangle.lineTo(box.right(), box.bottom());
        triangle.lineTo(box.left(), box.bottom());
        triangle.closeSubpath();
        // In the filled form the mark is drawn white so it shows on the colour.
        if (filled) {
            p.setBrush(color);
        }
        p.drawPath(triangle);
        exclamation(p, box.adjusted(0, box.height() * 0.12, 0, 0), filled ? QColor(Qt::white) : color);
    } else if (name == "magnifyingglass") {
        const QRectF lens(box.left(), box.top(), box.width() * 0.68, box.height() * 0.68);
        p.drawEllipse(lens);
        // The handle starts 0.36 of the lens width along the diagonal from its centre, about 0.51
        // in distance, which is on the rim.
        p.drawLine(lens.center() + QPointF(lens.width() * 0.36, lens.height() * 0.36), box.bottomRight());
    } else if (name == "line.3.horizontal.decrease.circle" ||
               name == "line.3.horizontal.decrease.circle.fill") {
        const bool filled = name.ends_with(".fill");
        if (filled) {
            p.setBrush(color);
            p.drawEllipse(box);
            p.setPen(QPen(Qt::white, pen.widthF(), Qt::SolidLine, Qt::RoundCap));
        } else {
            p.drawEllipse(box);
        }
        for (int i = 0; i < 3; ++i) {
            // The inset grows by 8% per line, so the three lines shorten downward into a funnel.
            const double inset = box.width() * (0.25 + 0.08 * i);
            const double y = box.top() + box.height() * (0.35 + 0.15 * i);
            p.drawLine(QPointF(box.left() + inset, y), QPointF(box.right() - inset, y));
        }
    } else if (name == "app.badge.checkmark") {
        p.drawRoundedRect(box.adjusted(0, 0, -box.width() * 0.2, -box.height() * 0.2), s * 0.15, s * 0.15);
        checkmark(p, QRectF(box.center(), box.bottomRight()));
    } else if (name == "sparkles") {
        // Four quadratic curves, each pulled toward the centre, give a four-pointed star with
        // concave sides.
        const auto star = [&](QPointF c, double r) {
            QPainterPath path;
            path.moveTo(c.x(), c.y() - r);
            path.quadTo(c, QPointF(c.x() + r, c.y()));
            path.quadTo(c, QPointF(c.x(), c.y() + r));
            path.quadTo(c, QPointF(c.x() - r, c.y()));
            path.quadTo(c, QPointF(c.x(), c.y() - r));
            p.setBrush(color);
            p.drawPath(path);
        };
        star(box.center() + QPointF(-box.width() * 0.1, box.height() * 0.1), box.width() * 0.38);
        star(box.topRight() + QPointF(-box.width() * 0.15, box.height() * 0.15), box.width() * 0.15);
    } else if (name == "chevron.right") {
        p.drawLine(QPointF(box.left() + box.width() * 0.35, box.top()),
                   QPointF(box.right() - box.width() * 0.3, box.center().y()));
        p.drawLine(QPointF(box.right() - box.width() * 0.3, box.center().y()),
                   QPointF(box.left() + box.width() * 0.35, box.bottom()));
    } else if (name == "plus.circle.fill") {
        filledCircleWith([&](const QRectF& r) {
            p.drawLine(QPointF(r.left(), r.center().y()), QPointF(r.right(), r.center().y()));
            p.drawLine(QPointF(r.center().x(), r.top()), QPointF(r.center().x(), r.bottom()));
        });
    } else if (name == "minus.circle.fill") {
        filledCircleWith([&](const QRectF& r) {
            p.drawLine(QPointF(r.left(), r.center().y()), QPointF(r.right(), r.center().y()));
        });
    } else if (name == "pencil.circle.fill") {
        filledCircleWith([&](const QRectF& r) { p.drawLine(r.bottomLeft(), r.topRight()); });
    } else if (name == "checkmark.circle.fill") {
        filledCircleWith([&](const QRectF& r) { checkmark(p, r); });
    } else if (name == "info.circle.fill") {
        filledCircleWith([&](const QRectF& r) {
            p.drawLine(QPointF(r.center().x(), r.top() + r.height() * 0.4), QPointF(r.center().x(), r.bottom()));
            p.drawPoint(QPointF(r.center().x(), r.top()));
        });
    } else if (name == "exclamationmark.octagon.fill") {
        p.setBrush(color);
        p.setPen(Qt::NoPen);
        p.drawPolygon(octagon(box));
        exclamation(p, box, Qt::white);
    } else if (name == "questionmark.circle.fill") {
        filledCircleWith([&](const QRectF& r) {
            QPainterPath hook;
            const QRectF bow(r.left() + r.width() * 0.15, r.top(), r.width() * 0.7, r.height() * 0.55);
            hook.moveTo(bow.left(), bow.center().y());
            // Starting at the bow's left, a -270 degree sweep turns clockwise over the top and
            // right to the bottom middle, and the stem continues from there.
            hook.arcTo(bow, 180, -270);
            hook.lineTo(r.center().x(), r.top() + r.height() * 0.72);
            p.drawPath(hook);
            p.drawPoint(QPointF(r.center().x(), r.bottom()));
        });
    } else if (name == "xmark") {
        const QRectF r = box.adjusted(s * 0.12, s * 0.12, -s * 0.12, -s * 0.12);
        p.drawLine(r.topLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomLeft());
    } else if (name == "trash") {
        const QRectF can(box.left() + box.width() * 0.18, box.top() + box.height() * 0.25, box.width() * 0.64,
                         box.height() * 0.75);
        p.drawLine(QPointF(box.left(), can.top()), QPointF(box.right(), can.top()));
        p.drawLine(QPointF(box.center().x() - box.width() * 0.15, box.top() + box.height() * 0.08),
                   QPointF(box.center().x() + box.width() * 0.15, box.top() + box.height() * 0.08));
        QPainterPath body;
        body.moveTo(can.topLeft());
        body.lineTo(can.left() + can.width() * 0.08, can.bottom());
        body.lineTo(can.right() - can.width() * 0.08, can.bottom());
        body.lineTo(can.topRight());
        p.drawPath(body);
    } else if (name == "lock") {
        padlock(p, box, s);
    } else if (name == "sidebar.left") {
        p.drawRoundedRect(box, s * 0.12, s * 0.12);
        const double split = box.left() + box.width() * 0.35;
        p.drawLine(QPointF(split, box.top()), QPointF(split, box.bottom()));
    } else if (name == "xmark.octagon.fill") {
        p.setBrush(color);
        p.setPen(Qt::NoPen);
        p.drawPolygon(octagon(box));
        p.setPen(QPen(Qt::white, std::max(1.0, s * 0.1), Qt::SolidLine, Qt::RoundCap));
        const QRectF r = box.adjusted(s * 0.27, s * 0.27, -s * 0.27, -s * 0.27);
        p.drawLine(r.topLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomLeft());
    } else if (name == "shield.lefthalf.filled") {
        const QPainterPath outline = shield(box);
        QPainterPath leftHalf;
        // The rectangle spans from x = 0 to the centre over the full height; its intersection with
        // the shield is the left half, filled before the whole outline is stroked.
        leftHalf.addRect(QRectF(0, 0, box.center().x(), s));
        p.setBrush(color);
        p.drawPath(outline.intersected(leftHalf));
        p.setBrush(Qt::NoBrush);
        p.drawPath(outline);
    } else if (name == "app.dashed" || name == "questionmark.square.dashed") {
        QPen dashed = pen;
        // Qt dash patterns are measured in pen widths, so the dashes scale with the stroke.
        dashed.setDashPattern({2.0, 2.0});
        p.setPen(dashed);
        p.drawRoundedRect(box, s * 0.18, s * 0.18);
        if (name == "questionmark.square.dashed") {
            p.setPen(pen);
            QPainterPath hook;
            const QRectF r = box.adjusted(s * 0.3, s * 0.22, -s * 0.3, -s * 0.4);
            hook.moveTo(r.left(), r.top() + r.height() * 0.35);
            hook.arcTo(r, 180, -270);
            hook.lineTo(r.center().x(), r.bottom() + s * 0.05);
            p.drawPath(hook);
            p.drawPoint(QPointF(r.center().x(), box.bottom() - s * 0.12));
        }
    } else if (name == "info.circle") {
        p.drawEllipse(box);
        p.drawLine(QPointF(box.center().x(), box.top() + box.height() * 0.45),
                   QPointF(box.center().x(), box.bottom() - box.height() * 0.22));
        p.drawPoint(QPointF(box.center().x(), box.top() + box.height() * 0.27));
    } else if (!drawObject(p, name, color, s, box)) {
        p.drawEllipse(box);
    }
}

}  // namespace

bool SymbolIcons::isKnown(std::string_view name) {
    // A linear scan over the list, with an exact, case-sensitive match.
    for (const auto known : knownSymbols) {
        if (known == name) {
            return true;
        }
    }
    return false;
}

std::span<const std::string_view> SymbolIcons::names() {
    return knownSymbols;
}

QPixmap SymbolIcons::pixmap(std::string_view name, const QColor& color, int size) {
    // The same few symbols are asked for again and again (a badge at every paint, a status in every row):
    // each is painted once for a colour and size, then taken from the pixmap cache.
    const QString key = QStringLiteral("velmora.symbol:%1:%2:%3")
                            .arg(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())))
                            .arg(color.rgba(), 8, 16, QLatin1Char('0'))
                            .arg(size);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap)) {
        return pixmap;
    }
    pixmap = QPixmap(size, size);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        draw(painter, name, color, size);
    }
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

namespace {

// Paints a symbol the first time a size of it is asked for: a window shows most of its icons in one
// size and mode only, and painting every size up front made a window's first moments slow.
class SymbolIconEngine : public QIconEngine {
  public:
    SymbolIconEngine(std::string name, QColor color, int size)
        : name_(std::move(name)), color_(std::move(color)), size_(size) {}

    // The copy gets the same name, colour and nominal size but starts with an empty cache.
    QIconEngine* clone() const override { return new SymbolIconEngine(name_, color_, size_); }
    QString key() const override { return QStringLiteral("velmora.symbol"); }
    bool isNull() override { return false; }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        // A symbol is offered at most twice its nominal size, and always square.
        const int side = std::min({size.width(), size.height(), size_ * 2});
        return {side, side};
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        return {QSize(size_, size_), QSize(size_ * 2, size_ * 2)};
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        // The side is clamped to at least 1 so an empty request still produces a pixmap.
        const int side = std::max(1, std::min(size.width(), size.height()));
        // On a highlighted row the accent colour would vanish into the highlight.
        const bool selected = mode == QIcon::Selected;
        // Normal and Active share one entry; only Selected gets its own entry, white instead of
        // the colour.
        QPixmap& cached = cache_[{side, selected}];
        if (cached.isNull()) {
            cached = SymbolIcons::pixmap(name_, selected ? QColor(Qt::white) : color_, side);
        }
        if (mode != QIcon::Disabled) {
            return cached;
        }
        QStyleOption option;
        option.palette = QApplication::palette();
        (void)state;
        // The disabled look is produced by the application style from the cached pixmap each time
        // it is asked for; it is not stored.
        return QApplication::style()->generatedIconPixmap(QIcon::Disabled, cached, &option);
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        const qreal ratio = painter->device() != nullptr ? painter->device()->devicePixelRatioF() : 1.0;
        // Asking for device pixels and then tagging the ratio keeps strokes sharp on high-density
        // screens. A 16 by 16 rect at ratio 2 paints a 32-pixel symbol drawn at 16 logical pixels.
        QPixmap image = pixmap(rect.size() * ratio, mode, state);
        image.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect, image);
    }

  private:
    std::string name_;
    QColor color_;
    int size_;
    std::map<std::pair<int, bool>, QPixmap> cache_;
};

}  // namespace

QIcon SymbolIcons::icon(std::string_view name, const QColor& color, int size) {
    return QIcon(new SymbolIconEngine(std::string(name), color, size));
}

SymbolLabel::SymbolLabel(std::string_view name, const QColor& color, int size, QWidget* parent)
    : QLabel(parent), size_(size) {
    // The label is fixed to the symbol's square so that swapping symbols never changes the layout.
    setFixedSize(size, size);
    setSymbol(name, color);
}

void SymbolLabel::setSymbol(std::string_view name, const QColor& color) {
    color_ = color;
    // The name is stored as a dynamic property because the pixmap alone cannot tell which symbol
    // is shown; symbol() reads it back.
    setProperty(SymbolIcons::symbolProperty,
                QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    setPixmap(SymbolIcons::pixmap(name, color, size_));
}

QString SymbolLabel::symbol() const {
    return property(SymbolIcons::symbolProperty).toString();
}

}  // namespace velmora::app
