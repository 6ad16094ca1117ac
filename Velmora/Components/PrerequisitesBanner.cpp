/*
 * Builds the warning panel once and afterwards only swaps its explanation and the visibility of
 * one button. The constructor lays out a row with the orange triangle, then a column holding a
 * bold heading and a dimmed, wrapping explanation, then the two buttons. Their clicks become the
 * banner's own signals. Until setContent is called, the explanation is empty and only the setup
 * button shows. paintEvent draws the translucent orange rounded box behind everything.
 */
#include "Velmora/Components/PrerequisitesBanner.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "Velmora/Components/Palette.hpp"
#include "Velmora/Components/PlainText.hpp"
#include "Velmora/Components/SymbolIcons.hpp"
#include "Velmora/Desktop/DecorationFreeAccessible.hpp"

namespace velmora::app {

PrerequisitesBanner::PrerequisitesBanner(QWidget* parent) : QFrame(parent) {
    // The triangle only pictures the heading beside it: a reader meets the texts and the buttons.
    DecorationFreeAccessible::install<PrerequisitesBanner, QAccessible::Client>();
    setObjectName(QStringLiteral("prerequisitesBanner"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    auto* symbol = new SymbolLabel("exclamationmark.triangle.fill", Palette::orange(), 26, this);
    row->addWidget(symbol);

    // Heading and text are read as one element.
    texts_ = new QWidget(this);
    texts_->setObjectName(QStringLiteral("prerequisitesTexts"));
    auto* column = new QVBoxLayout(texts_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* heading = PlainText::label(QStringLiteral("Voraussetzungen fehlen"), texts_);
    heading->setObjectName(QStringLiteral("prerequisitesHeading"));
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    // Empty until setContent fills it; text() reads the explanation back from here.
    text_ = PlainText::label({}, texts_);
    text_->setObjectName(QStringLiteral("prerequisitesText"));
    text_->setWordWrap(true);
    Palette::dim(text_);
    column->addWidget(heading);
    column->addWidget(text_);
    // Stretch 1 gives the column all spare width, so the buttons sit at the row's end.
    row->addWidget(texts_, 1);
    row->addSpacing(12);

    fullDiskAccess_ =
        new QPushButton(PlainText::buttonText(QStringLiteral("Festplattenvollzugriff öffnen …")), this);
    fullDiskAccess_->setObjectName(QStringLiteral("openFullDiskAccessButton"));
    setup_ = new QPushButton(PlainText::buttonText(QStringLiteral("Einrichtung öffnen …")), this);
    setup_->setObjectName(QStringLiteral("openSetupButton"));
    row->addWidget(fullDiskAccess_);
    row->addWidget(setup_);
    connect(fullDiskAccess_, &QPushButton::clicked, this, &PrerequisitesBanner::openFullDiskAccessRequested);
    connect(setup_, &QPushButton::clicked, this, &PrerequisitesBanner::showSetupRequested);
    // setContent decides whether it appears.
    fullDiskAccess_->hide();
}

void PrerequisitesBanner::setContent(const QString& text, bool offersFullDiskAccess) {
    text_->setText(text);
    fullDiskAccess_->setVisible(offersFullDiskAccess);
    // Putting the heading in front lets the column be announced as one element with both texts.
    texts_->setAccessibleName(QStringLiteral("Voraussetzungen fehlen, ") + text);
}

QString PrerequisitesBanner::text() const {
    return text_->text();
}

void PrerequisitesBanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the one-pixel border on whole pixels inside the widget instead of
    // half outside it.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = Palette::orange();
    // Fill and border use the same orange, at 12 % and 30 % opacity.
    fill.setAlphaF(0.12f);
    QColor border = Palette::orange();
    border.setAlphaF(0.3f);
    painter.setPen(QPen(border, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(box, 10, 10);
}

}  // namespace velmora::app
