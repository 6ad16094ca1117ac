#include "Velmora/Components/InfoLabel.hpp"

#include <QHBoxLayout>
#include <QLabel>

#include "Velmora/Components/Palette.hpp"
#include "Velmora/Components/PlainText.hpp"
#include "Velmora/Components/SymbolIcons.hpp"
#include "Velmora/Desktop/CombinedAccessible.hpp"

namespace velmora::app {

InfoLabel::InfoLabel(const QString& text, QWidget* parent) : QWidget(parent) {
    // Read as its text: the symbol says nothing the text does not.
    CombinedAccessible::install<InfoLabel, QAccessible::StaticText>();
    setObjectName(QStringLiteral("infoLabel"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto* symbol =
        new SymbolLabel("info.circle", Palette::secondaryText(), QFontMetrics(font()).ascent() + 2, this);
    symbol->setObjectName(QStringLiteral("infoSymbol"));
    row->addWidget(symbol, 0, Qt::AlignTop);
    text_ = PlainText::label(text, this);
    text_->setObjectName(QStringLiteral("infoText"));
    text_->setWordWrap(true);
    // A wrapped text may be given more height than it needs; it still starts beside its symbol.
    text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Palette::dim(text_);
    row->addWidget(text_, 1);
    setAccessibleName(text);
}

QString InfoLabel::text() const {
    return text_->text();
}

}  // namespace velmora::app
