#pragma once

#include <span>
#include <string_view>

#include <QColor>
#include <QIcon>
#include <QLabel>
#include <QPixmap>

namespace velmora::app {

// Our own drawings for the symbol names the screens use; no platform artwork. Every drawing is painted
// with QPainter in one colour, so a tone colours it whole. A name we do not draw gets a plain circle.
class SymbolIcons {
  public:
    // The dynamic property that carries a widget's symbol name, for tests and accessibility checks.
    static constexpr const char* symbolProperty = "symbol";

    static bool isKnown(std::string_view name);
    // Every name with a drawing of its own, for the components gallery.
    static std::span<const std::string_view> names();
    static QPixmap pixmap(std::string_view name, const QColor& color, int size);
    static QIcon icon(std::string_view name, const QColor& color, int size = 16);
};

// A label that shows one symbol and remembers its name in the "symbol" property. To assistive technology
// it is an image with the accessible name it is given; a symbol that must stay out of the tree is drawn
// by its owner instead.
class SymbolLabel : public QLabel {
    Q_OBJECT
  public:
    SymbolLabel(std::string_view name, const QColor& color, int size, QWidget* parent = nullptr);
    void setSymbol(std::string_view name, const QColor& color);
    QString symbol() const;
    QColor color() const { return color_; }

  private:
    int size_;
    QColor color_;
};

}  // namespace velmora::app
