/*
 * Builds a single warning row from an orange triangle and a dimmed text that wraps. The row is
 * exposed to assistive technology as one static text that carries the shown message.
 */
#include "Velmora/Components/NoticeLabel.hpp"

#include <QHBoxLayout>
#include <QLabel>

#include "Velmora/Components/Palette.hpp"
#include "Velmora/Components/PlainText.hpp"
#include "Velmora/Components/SymbolIcons.hpp"
#include "Velmora/Components/TextStyle.hpp"
#include "Velmora/Desktop/CombinedAccessible.hpp"

namespace velmora::app {

NoticeLabel::NoticeLabel(const QString& text, QWidget* parent) : QWidget(parent) {
    // Read as its text: the triangle only repeats in colour that it is a warning.
    CombinedAccessible::install<NoticeLabel, QAccessible::StaticText>();
    setObjectName(QStringLiteral("noticeLabel"));
    TextStyle::apply(this, TextStyle::Kind::callout);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* symbol = new SymbolLabel("exclamationmark.triangle.fill", Palette::orange(), 14, this);
    // Aligned to the top so the triangle stays beside the first line when the text wraps.
    row->addWidget(symbol, 0, Qt::AlignTop);
    // The text is passed through `PlainText::message` once. The label and the accessible name both
    // use the result, so a reader hears exactly what is shown.
    const QString shown = PlainText::message(text);
    text_ = PlainText::label(shown, this);
    text_->setObjectName(QStringLiteral("noticeText"));
    PlainText::wrap(text_, QSizePolicy::Expanding, QSizePolicy::Preferred);
    Palette::dim(text_);
    row->addWidget(text_, 1);
    setAccessibleName(shown);
}

QString NoticeLabel::text() const {
    // Returns the label's text, the processed message, which may differ from the string passed to
    // the constructor.
    return text_->text();
}

}  // namespace velmora::app
