#include "Velmora/Components/ButtonLook.hpp"

#include <QPalette>
#include <QPushButton>

#include "Velmora/Components/Palette.hpp"

namespace velmora::app {

namespace {

// A push button draws its title in the button text role; the window text role, which labels use, it
// never reads.
void setTitleColor(QPushButton* button, const QColor& color) {
    QPalette palette = button->palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::ButtonText, color);
    }
    button->setPalette(palette);
}

}  // namespace

void ButtonLook::link(QPushButton* button) {
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    setTitleColor(button, Palette::accent());
}

void ButtonLook::destructive(QPushButton* button) {
    button->setProperty("destructive", true);
    setTitleColor(button, Palette::red());
}

}  // namespace velmora::app
