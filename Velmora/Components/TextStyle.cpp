/*
 * Derives each style from a base font: a headline keeps the base size at DemiBold, and the other
 * kinds scale the point size down and keep the base weight.
 */
#include "Velmora/Components/TextStyle.hpp"

#include <QWidget>

namespace velmora::app {

QFont TextStyle::font(Kind kind, const QFont& base) {
    QFont font = base;
    // A font sized in pixels reports a point size of -1, so 10 points is used instead; caption
    // then comes to 8.5 points.
    const double size = base.pointSizeF() > 0 ? base.pointSizeF() : 10.0;
    switch (kind) {
        case Kind::headline:
            font.setWeight(QFont::DemiBold);
            break;
        case Kind::callout:
            font.setPointSizeF(size * 0.93);
            break;
        case Kind::caption:
            font.setPointSizeF(size * 0.85);
            break;
        case Kind::caption2:
            font.setPointSizeF(size * 0.78);
            break;
    }
    return font;
}

void TextStyle::apply(QWidget* widget, Kind kind, QFont::Weight weight) {
    QFont styled = font(kind, widget->font());
    // Only a headline asked at Normal keeps DemiBold; any other requested weight overrides it,
    // including Normal on the smaller kinds.
    if (kind != Kind::headline || weight != QFont::Normal) {
        styled.setWeight(kind == Kind::headline && weight == QFont::Normal ? QFont::DemiBold : weight);
    }
    widget->setFont(styled);
}

}  // namespace velmora::app
