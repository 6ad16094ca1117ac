#include "Velmora/Screens/AutostartItemIcon.hpp"

#include <cmath>

#include <QHBoxLayout>

#include "Velmora/Components/AppIconView.hpp"
#include "Velmora/Components/Palette.hpp"
#include "Velmora/Components/SymbolIcons.hpp"

namespace velmora::app {

AutostartItemIcon::AutostartItemIcon(const ostrakit::AutostartItem& item, int size, AppIconCache* icons,
                                     QWidget* parent)
    : QWidget(parent), size_(size) {
    setObjectName(QStringLiteral("autostartItemIcon"));
    setFixedSize(size, size);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setAlignment(Qt::AlignCenter);
    if (item.owner && icons) {
        layout->addWidget(new AppIconView(*icons, *item.owner, size, this));
        return;
    }
    const auto name = item.owner ? std::string_view{"app.dashed"} : symbolName(item.kind);
    auto* symbol = new SymbolLabel(name, Palette::secondaryText(), symbolSize(size), this);
    symbol->setAlignment(Qt::AlignCenter);
    layout->addWidget(symbol);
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
    return "square.stack.3d.down.right";
}

int AutostartItemIcon::symbolSize(int size) {
    return static_cast<int>(std::lround(size * 0.7));
}

QString AutostartItemIcon::symbol() const {
    const auto* label = findChild<SymbolLabel*>();
    return label && !showsOwnerIcon() ? label->symbol() : QString();
}

bool AutostartItemIcon::showsOwnerIcon() const {
    return findChild<AppIconView*>() != nullptr;
}

}  // namespace velmora::app
