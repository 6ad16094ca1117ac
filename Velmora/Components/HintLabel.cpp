#include "Velmora/Components/HintLabel.hpp"

#include <QHBoxLayout>
#include <QLabel>

#include "Velmora/Components/Palette.hpp"
#include "Velmora/Components/PlainText.hpp"
#include "Velmora/Components/SymbolIcons.hpp"
#include "Velmora/Components/TextStyle.hpp"
#include "Velmora/Desktop/CombinedAccessible.hpp"

namespace velmora::app {

HintLabel::HintLabel(const QString& text, const std::string& systemImage, const QColor& color, QWidget* parent)
    : QWidget(parent) {
    // Read as its text: the symbol only repeats it in colour.
    CombinedAccessible::install<HintLabel, QAccessible::StaticText>();
    setObjectName(QStringLiteral("hintLabel"));
    TextStyle::apply(this, TextStyle::Kind::caption);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    symbol_ = new SymbolLabel(systemImage, color, QFontMetrics(font()).ascent() + 1, this);
    symbol_->setObjectName(QStringLiteral("hintSymbol"));
    row->addWidget(symbol_, 0, Qt::AlignTop);
    text_ = PlainText::label(text, this);
    text_->setObjectName(QStringLiteral("hintText"));
    // Its height comes from its width alone. A minimum as tall as the label's preferred shape (a few
    // short lines) would make every scrolled page holding hints taller than its rows, by that much per hint.
    PlainText::wrap(text_, QSizePolicy::Expanding, QSizePolicy::Preferred);
    text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Palette::dim(text_);
    row->addWidget(text_, 1);
    setAccessibleName(text);
}

QString HintLabel::text() const {
    return text_->text();
}
QString HintLabel::symbol() const {
    return symbol_->symbol();
}
QColor HintLabel::color() const {
    return symbol_->color();
}

}  // namespace velmora::app
