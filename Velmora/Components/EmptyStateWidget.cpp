/*
 * Lays out an empty state as a centred column and lets setContent fill it. The constructor leaves
 * the title and description empty and hides the description and the button until setContent gives
 * them text. setContent also copies the title and description into the widget's own accessible
 * name and description, so the state is read as one item. The getters read back from the child
 * labels and the symbol label.
 */
#include "Velmora/Components/EmptyStateWidget.hpp"

#include <QLabel>
#include <QVBoxLayout>

#include "Velmora/Components/Palette.hpp"
#include "Velmora/Components/PlainText.hpp"
#include "Velmora/Desktop/DecorationFreeAccessible.hpp"

namespace velmora::app {

EmptyStateWidget::EmptyStateWidget(QWidget* parent) : QWidget(parent) {
    // The symbol only pictures what the title says.
    DecorationFreeAccessible::install<EmptyStateWidget, QAccessible::Client>();
    setObjectName(QStringLiteral("emptyState"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    // The initial symbol is a magnifying glass at size 40. setContent replaces the symbol but
    // keeps the secondary text colour.
    symbol_ = new SymbolLabel("magnifyingglass", Palette::secondaryText(), 40, this);
    title_ = PlainText::label({}, this);
    title_->setObjectName(QStringLiteral("emptyStateTitle"));
    QFont font = title_->font();
    // The title is scaled from the label's inherited point size, so it follows the base font: a 10
    // pt base gives 14 pt.
    font.setPointSizeF(font.pointSizeF() * 1.4);
    font.setBold(true);
    title_->setFont(font);
    title_->setAlignment(Qt::AlignCenter);
    // A title can hold a search text of any length; it wraps rather than widening the view.
    PlainText::wrap(title_, QSizePolicy::Preferred, QSizePolicy::Preferred);
    description_ = PlainText::label({}, this);
    description_->setObjectName(QStringLiteral("emptyStateDescription"));
    description_->setWordWrap(true);
    description_->setAlignment(Qt::AlignCenter);
    Palette::dim(description_);
    button_ = new QPushButton(this);
    button_->setObjectName(QStringLiteral("emptyStateButton"));
    // Centred by the stretches around it; the texts take the whole width so a description wraps only
    // where the space ends.
    layout->addStretch(1);
    layout->addWidget(symbol_, 0, Qt::AlignHCenter);
    layout->addWidget(title_);
    layout->addWidget(description_);
    layout->addWidget(button_, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    connect(button_, &QPushButton::clicked, this, &EmptyStateWidget::buttonClicked);
    button_->hide();
    description_->hide();
}

void EmptyStateWidget::setContent(std::string_view symbol, const QString& title, const QString& description,
                                  const QString& buttonTitle) {
    symbol_->setSymbol(symbol, Palette::secondaryText());
    title_->setText(title);
    description_->setText(description);
    // The text is stored even when it is empty, so description() then returns the empty text of
    // the hidden label.
    description_->setVisible(!description.isEmpty());
    // Only the shown text goes through buttonText; the visibility test looks at the raw title.
    button_->setText(PlainText::buttonText(buttonTitle));
    button_->setVisible(!buttonTitle.isEmpty());
    setAccessibleName(title);
    setAccessibleDescription(description);
}

QString EmptyStateWidget::title() const {
    return title_->text();
}
QString EmptyStateWidget::description() const {
    return description_->text();
}
QString EmptyStateWidget::symbol() const {
    return symbol_->symbol();
}

}  // namespace velmora::app
