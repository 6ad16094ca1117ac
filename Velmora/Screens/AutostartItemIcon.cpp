/*
 * Builds a fixed square icon for one autostart item. When the item has an owner and a cache is
 * given, an AppIconView fills the widget through a margin-free layout and nothing is painted here.
 * Otherwise a symbol name is chosen, rendered once into a pixmap at 70% of the edge, and
 * paintEvent centres that pixmap. symbol() and showsOwnerIcon() report which of the two paths the
 * constructor took.
 */
#include "Velmora/Screens/AutostartItemIcon.hpp"

#include <cmath>

#include <QHBoxLayout>
#include <QPainter>

#include "Velmora/Components/AppIconView.hpp"
#include "Velmora/Components/Palette.hpp"
#include "Velmora/Components/SymbolIcons.hpp"

namespace velmora::app {

AutostartItemIcon::AutostartItemIcon(const ostrakit::AutostartItem& item, int size, AppIconCache* icons,
                                     QWidget* parent)
    : QWidget(parent), size_(size) {
    setObjectName(QStringLiteral("autostartItemIcon"));
    setFixedSize(size, size);
    if (item.owner && icons) {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new AppIconView(*icons, *item.owner, size, this));
        // Returning here leaves symbol_ empty and symbolPixmap_ null, so paintEvent draws nothing
        // and symbol() is empty.
        return;
    }
    // An owner without a cache gets one fixed symbol; only items with no owner are drawn by kind.
    const auto name = item.owner ? std::string_view{"app.dashed"} : symbolName(item.kind);
    symbol_ = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    symbolPixmap_ = SymbolIcons::pixmap(name, Palette::secondaryText(), symbolSize(size));
}

void AutostartItemIcon::paintEvent(QPaintEvent*) {
    if (symbolPixmap_.isNull()) {
        return;
    }
    QPainter painter(this);
    // Integer halves: an edge of 28 with a 20-pixel symbol gives an offset of 4 on each axis.
    painter.drawPixmap((width() - symbolPixmap_.width()) / 2, (height() - symbolPixmap_.height()) / 2,
                       symbolPixmap_);
}

std::string_view AutostartItemIcon::symbolName(ostrakit::AutostartKind kind) {
    switch (kind) {
        case ostrakit::AutostartKind::loginItem:
            return "person.crop.circle.badge.checkmark";
        case ostrakit::AutostartKind::launchAgent:
            return "gearshape";
        case ostrakit::AutostartKind::launchDaemon:
            return "gearshape.2";
        case ostrakit::AutostartKind::backgroundTask:
            break;
    }
    // Reached by backgroundTask and by any value the switch does not list.
    return "square.stack.3d.down.right";
}

int AutostartItemIcon::symbolSize(int size) {
    // lround rounds halves away from zero: size 28 gives 19.6, so 20; size 25 gives 17.5, so 18.
    return static_cast<int>(std::lround(size * 0.7));
}

QString AutostartItemIcon::symbol() const {
    return symbol_;
}

bool AutostartItemIcon::showsOwnerIcon() const {
    // Answers from the child widgets, so it is true only when the owner branch of the constructor
    // ran.
    return findChild<AppIconView*>() != nullptr;
}

}  // namespace velmora::app
