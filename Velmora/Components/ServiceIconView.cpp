/*
 * Shows a service's symbol as a pixmap centred in a fixed square label. The symbol name is kept in
 * a property, which symbol() reads back.
 */
#include "Velmora/Components/ServiceIconView.hpp"

#include <cmath>

#include "Velmora/Components/Palette.hpp"
#include "Velmora/Components/SymbolIcons.hpp"

namespace velmora::app {

ServiceIconView::ServiceIconView(const ostrakit::PermissionService& service, int size, QWidget* parent)
    : QLabel(parent) {
    setFixedSize(size, size);
    setAlignment(Qt::AlignCenter);
    setProperty(SymbolIcons::symbolProperty, QString::fromStdString(service.systemImage));
    // The side is 70 % of size, rounded: size 20 gives 14. It is at least 1, so a tiny size still
    // asks for a pixmap.
    const int side = static_cast<int>(std::lround(size * 0.7));
    setPixmap(SymbolIcons::pixmap(service.systemImage, Palette::accent(), std::max(side, 1)));
}

QString ServiceIconView::symbol() const {
    return property(SymbolIcons::symbolProperty).toString();
}

}  // namespace velmora::app
