#pragma once

#include <string_view>

#include <QPixmap>
#include <QWidget>

#include "Ostrakit/Records/AutostartItem.hpp"

namespace velmora::app {

class AppIconCache;

// The icon of an autostart item: its owner application's icon, or a symbol for its kind drawn at 0.7 of
// the size. The icon draws the symbol itself, so a reader meets no unnamed image beside the item's
// label. Without an icon cache an owner shows the cache's placeholder symbol.
class AutostartItemIcon : public QWidget {
    Q_OBJECT
  public:
    AutostartItemIcon(const ostrakit::AutostartItem& item, int size, AppIconCache* icons, QWidget* parent = nullptr);

    // "person.crop.circle.badge.checkmark", "gearshape", "gearshape.2", "square.stack.3d.down.right".
    static std::string_view symbolName(ostrakit::AutostartKind kind);
    // The edge of the drawn symbol for an icon of `size`.
    static int symbolSize(int size);

    // Empty when the owner's icon is shown.
    QString symbol() const;
    bool showsOwnerIcon() const;

    QSize sizeHint() const override { return QSize(size_, size_); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int size_;
    QString symbol_;
    QPixmap symbolPixmap_;
};

}  // namespace velmora::app
