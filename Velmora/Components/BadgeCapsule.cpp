#include "Velmora/Components/BadgeCapsule.hpp"

#include <QAbstractItemView>
#include <QPainter>
#include <QPainterPath>

#include "Velmora/Components/SymbolIcons.hpp"
#include "Velmora/Components/TextStyle.hpp"

namespace velmora::app {

namespace {
constexpr int horizontalPadding = 6;
constexpr int verticalPadding = 1;
constexpr int symbolSpacing = 2;
}  // namespace

BadgeCapsule::BadgeCapsule(const QString& title, const QColor& color, std::optional<std::string> systemImage,
                           QWidget* parent)
    : QLabel(parent), color_(color), systemImage_(std::move(systemImage)) {
    setObjectName(QStringLiteral("badgeCapsule"));
    setTextFormat(Qt::PlainText);
    setText(title);
    // The font the list measures capsules in before any exists.
    setFont(capsuleFont(font()));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (systemImage_) {
        setProperty(SymbolIcons::symbolProperty, QString::fromStdString(*systemImage_));
    }
}

int BadgeCapsule::symbolSize() const {
    // The small image scale: a little below the cap height of the text.
    return QFontMetrics(font()).ascent();
}

QFont BadgeCapsule::capsuleFont(const QFont& base) {
    QFont font = TextStyle::font(TextStyle::Kind::caption, base);
    font.setWeight(QFont::DemiBold);
    return font;
}

QSize BadgeCapsule::sizeFor(const QString& title, bool hasSymbol, const QFont& font) {
    const QFontMetrics metrics(font);
    int width = metrics.horizontalAdvance(title);
    if (hasSymbol) {
        width += metrics.ascent() + symbolSpacing;
    }
    return {width + 2 * horizontalPadding, metrics.height() + 2 * verticalPadding};
}

QSize BadgeCapsule::sizeHint() const {
    return sizeFor(text(), systemImage_.has_value(), font());
}

bool BadgeCapsule::isOnSelectedRow() const {
    for (const QWidget* ancestor = parentWidget(); ancestor != nullptr; ancestor = ancestor->parentWidget()) {
        const auto* view = qobject_cast<const QAbstractItemView*>(ancestor);
        if (view == nullptr) {
            continue;
        }
        if (view->selectionModel() == nullptr || !view->viewport()->isAncestorOf(this)) {
            return false;
        }
        const QModelIndex index = view->indexAt(mapTo(view->viewport(), rect().center()));
        return index.isValid() && view->selectionModel()->isSelected(index);
    }
    return false;
}

void BadgeCapsule::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect());
    QColor fill = color_;
    fill.setAlphaF(static_cast<float>(color_.alphaF() * 0.15));
    QPainterPath capsule;
    capsule.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    // The capsule's faint tint lets the row's background through; under a selection that is the
    // selection's colour, on which green and grey titles can hardly be read. There the capsule stands on
    // the list's own background, so it reads as it does on any other row.
    if (isOnSelectedRow()) {
        painter.fillPath(capsule, palette().color(QPalette::Base));
    }
    painter.fillPath(capsule, fill);

    const QFontMetrics metrics(font());
    int x = horizontalPadding;
    if (systemImage_) {
        const int size = symbolSize();
        painter.drawPixmap(x, (height() - size) / 2, SymbolIcons::pixmap(*systemImage_, color_, size));
        x += size + symbolSpacing;
    }
    painter.setPen(color_);
    painter.setFont(font());
    painter.drawText(QRect(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

}  // namespace velmora::app
