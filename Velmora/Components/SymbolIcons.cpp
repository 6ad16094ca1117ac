#include "Velmora/Components/SymbolIcons.hpp"

#include <QPainter>
#include <QPainterPath>

#include <array>
#include <cmath>
#include <string>

namespace velmora::app {

namespace {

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
};

QPolygonF octagon(const QRectF& box) {
    QPolygonF shape;
    for (int i = 0; i < 8; ++i) {
        const double angle = (22.5 + 45.0 * i) * 3.14159265358979 / 180.0;
        shape << box.center() + QPointF(std::cos(angle), std::sin(angle)) * (box.width() / 2);
    }
    return shape;
}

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

void checkmark(QPainter& p, const QRectF& r) {
    QPainterPath path;
    path.moveTo(r.left() + r.width() * 0.2, r.center().y());
    path.lineTo(r.left() + r.width() * 0.42, r.bottom() - r.height() * 0.22);
    path.lineTo(r.right() - r.width() * 0.15, r.top() + r.height() * 0.22);
    p.drawPath(path);
}

void exclamation(QPainter& p, const QRectF& r, const QColor& color) {
    p.save();
    p.setPen(QPen(color, r.width() * 0.14, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(r.center().x(), r.top() + r.height() * 0.28),
               QPointF(r.center().x(), r.top() + r.height() * 0.62));
    p.drawPoint(QPointF(r.center().x(), r.top() + r.height() * 0.8));
    p.restore();
}

// Draws into a square of side `s`, pen already set in the symbol's colour.
void draw(QPainter& p, std::string_view name, const QColor& color, double s) {
    const double m = s * 0.1;
    const QRectF box(m, m, s - 2 * m, s - 2 * m);
    const QPen pen(color, std::max(1.0, s * 0.08), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const auto filledCircleWith = [&](auto&& inner) {
        p.setBrush(color);
        p.setPen(Qt::NoPen);
        p.drawEllipse(box);
        p.setPen(QPen(Qt::white, std::max(1.0, s * 0.1), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        inner(box.adjusted(s * 0.22, s * 0.22, -s * 0.22, -s * 0.22));
    };
    if (name == "square.grid.2x2") {
        const double g = box.width() * 0.12;
        const double w = (box.width() - g) / 2;
        for (int i = 0; i < 4; ++i) {
            p.drawRoundedRect(QRectF(box.left() + (i % 2) * (w + g), box.top() + (i / 2) * (w + g), w, w),
                              s * 0.06, s * 0.06);
        }
    } else if (name == "square.stack.3d.up") {
        for (int i = 0; i < 3; ++i) {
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
        p.drawArc(box, 110 * 16, 300 * 16);
        const QPointF end(box.center().x() + box.width() / 2 * std::cos(110 * M_PI / 180),
                          box.center().y() - box.height() / 2 * std::sin(110 * M_PI / 180));
        p.drawLine(end, end + QPointF(s * 0.2, s * 0.02));
        p.drawLine(end, end + QPointF(s * 0.05, s * 0.2));
        if (name == "clock.arrow.circlepath") {
            p.drawLine(box.center(), box.center() - QPointF(0, box.height() * 0.25));
            p.drawLine(box.center(), box.center() + QPointF(box.width() * 0.2, 0));
        }
    } else if (name == "exclamationmark.triangle.fill") {
        QPainterPath triangle;
        triangle.moveTo(box.center().x(), box.top());
        triangle.lineTo(box.right(), box.bottom());
        triangle.lineTo(box.left(), box.bottom());
        triangle.closeSubpath();
        p.setBrush(color);
        p.drawPath(triangle);
        exclamation(p, box.adjusted(0, box.height() * 0.12, 0, 0), Qt::white);
    } else if (name == "magnifyingglass") {
        const QRectF lens(box.left(), box.top(), box.width() * 0.68, box.height() * 0.68);
        p.drawEllipse(lens);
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
            const double inset = box.width() * (0.25 + 0.08 * i);
            const double y = box.top() + box.height() * (0.35 + 0.15 * i);
            p.drawLine(QPointF(box.left() + inset, y), QPointF(box.right() - inset, y));
        }
    } else if (name == "app.badge.checkmark") {
        p.drawRoundedRect(box.adjusted(0, 0, -box.width() * 0.2, -box.height() * 0.2), s * 0.15, s * 0.15);
        checkmark(p, QRectF(box.center(), box.bottomRight()));
    } else if (name == "sparkles") {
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
        const QRectF body(box.left() + box.width() * 0.1, box.top() + box.height() * 0.45, box.width() * 0.8,
                          box.height() * 0.55);
        p.drawRoundedRect(body, s * 0.08, s * 0.08);
        const QRectF shackle(box.left() + box.width() * 0.28, box.top(), box.width() * 0.44, box.height() * 0.8);
        p.drawArc(shackle, 0, 180 * 16);
        p.drawLine(QPointF(shackle.left(), shackle.center().y()), QPointF(shackle.left(), body.top()));
        p.drawLine(QPointF(shackle.right(), shackle.center().y()), QPointF(shackle.right(), body.top()));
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
        leftHalf.addRect(QRectF(0, 0, box.center().x(), s));
        p.setBrush(color);
        p.drawPath(outline.intersected(leftHalf));
        p.setBrush(Qt::NoBrush);
        p.drawPath(outline);
    } else if (name == "app.dashed" || name == "questionmark.square.dashed") {
        QPen dashed = pen;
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
    } else {
        p.drawEllipse(box);
    }
}

}  // namespace

bool SymbolIcons::isKnown(std::string_view name) {
    for (const auto known : knownSymbols) {
        if (known == name) {
            return true;
        }
    }
    return false;
}

QPixmap SymbolIcons::pixmap(std::string_view name, const QColor& color, int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter, name, color, size);
    return pixmap;
}

QIcon SymbolIcons::icon(std::string_view name, const QColor& color, int size) {
    QIcon icon;
    icon.addPixmap(pixmap(name, color, size));
    icon.addPixmap(pixmap(name, color, size * 2));
    // On a highlighted row the accent colour would vanish into the highlight.
    icon.addPixmap(pixmap(name, Qt::white, size), QIcon::Selected);
    icon.addPixmap(pixmap(name, Qt::white, size * 2), QIcon::Selected);
    return icon;
}

SymbolLabel::SymbolLabel(std::string_view name, const QColor& color, int size, QWidget* parent)
    : QLabel(parent), size_(size) {
    setFixedSize(size, size);
    setSymbol(name, color);
}

void SymbolLabel::setSymbol(std::string_view name, const QColor& color) {
    color_ = color;
    setProperty(SymbolIcons::symbolProperty,
                QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    setPixmap(SymbolIcons::pixmap(name, color, size_));
}

QString SymbolLabel::symbol() const {
    return property(SymbolIcons::symbolProperty).toString();
}

}  // namespace velmora::app
