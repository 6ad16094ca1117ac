#include "Velmora/Components/HintLabel.hpp"

#include <QHBoxLayout>
#include <QLabel>

#include "Velmora/Components/Palette.hpp"
#include "Velmora/Components/PlainText.hpp"
#include "Velmora/Components/SymbolIcons.hpp"
#include "Velmora/Components/TextStyle.hpp"

namespace velmora::app {

HintLabel::HintLabel(const QString& text, const std::string& systemImage, const QColor& color, QWidget* parent)
    : QWidget(parent) {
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
    PlainText::wrap(text_, QSizePolicy::Expanding, QSizePolicy::Minimum);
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
