/*
 * Applies the shared font and colour changes to labels. Each function touches only the label it is
 * given or makes, and none keeps state.
 */
#include "Velmora/Screens/PermissionStyle.hpp"

#include <QLabel>

#include "Velmora/Components/Palette.hpp"
#include "Velmora/Components/PlainText.hpp"
#include "Velmora/Components/TextStyle.hpp"

namespace velmora::app {

void PermissionStyle::caption(QLabel* label) {
    TextStyle::apply(label, TextStyle::Kind::caption);
    Palette::dim(label);
}

void PermissionStyle::paneTitle(QLabel* label) {
    QFont font = label->font();
    // Scales from the label's current size, so a 10-point label becomes 14 points, and a second
    // call compounds to 19.6.
    font.setPointSizeF(font.pointSizeF() * 1.4);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
}

QLabel* PermissionStyle::sectionTitle(const QString& text, QWidget* parent) {
    auto* heading = PlainText::label(text, parent);
    heading->setObjectName(QStringLiteral("sectionTitle"));
    QFont font = heading->font();
    font.setWeight(QFont::DemiBold);
    heading->setFont(font);
    Palette::dim(heading);
    return heading;
}

}  // namespace velmora::app
