/*
 * Shows history events as clickable rows inside a rounded box, under a heading with a link to the
 * full history. setEvents replaces all rows: it clears the list and then adds either a dimmed
 * empty message or one ChangeRowButton per event, with hairline dividers between them. Each button
 * wraps a ChangeRow that ignores the mouse. It paints a highlight only while focused or hovered,
 * and asks the window model to show its event when clicked. The stored `now_` value is passed to
 * every row built.
 */
#include "Velmora/Components/RecentChangesBox.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "Velmora/Components/ButtonLook.hpp"
#include "Velmora/Components/Palette.hpp"
#include "Velmora/Components/PlainText.hpp"
#include "Velmora/Components/WidgetDisposal.hpp"
#include "Velmora/Navigation/MainWindowModel.hpp"

namespace velmora::app {

namespace {

// The rounded, framed background of the list.
class BoxFrame : public QFrame {
  public:
    using QFrame::QFrame;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Palette::separator(), 1));
        painter.setBrush(Palette::secondaryBackground());
        // The half-pixel inset keeps the one-pixel frame on whole pixels; the corners round with
        // radius 12.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }
};

// A hairline, inset on its leading edge so it starts under the row's texts.
class Divider : public QWidget {
  public:
    explicit Divider(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("changeDivider"));
        setFixedHeight(1);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Paints nothing in the first 36 pixels from the left and fills the rest of the one-pixel
        // strip.
        painter.fillRect(QRect(36, 0, width() - 36, 1), Palette::separator());
    }
};

}  // namespace

ChangeRowButton::ChangeRowButton(const ostrakit::HistoryEvent& event, ChangeRow::Now now, QWidget* parent)
    : QAbstractButton(parent) {
    setObjectName(QStringLiteral("changeRowButton"));
    setFocusPolicy(Qt::StrongFocus);
    // Hover makes Qt repaint when the mouse enters and leaves, which paintEvent relies on for
    // underMouse().
    setAttribute(Qt::WA_Hover);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    row_ = new ChangeRow(event, std::move(now), this);
    // The row lets clicks through, so the button receives them, not the row.
    row_->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(row_);
    // The button is what assistive technology reads: it says the time the row shows now, not the one
    // it showed when it was made.
    setAccessibleName(row_->accessibleName());
    connect(row_, &ChangeRow::shownTextChanged, this, [this] { setAccessibleName(row_->accessibleName()); });
}

void ChangeRowButton::paintEvent(QPaintEvent*) {
    // With neither focus nor hover nothing is drawn, and only the row's own content shows.
    if (!hasFocus() && !underMouse()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor highlight = Palette::accent();
    // Focus highlights more strongly than hover, with 18 % against 8 % of the accent colour.
    highlight.setAlphaF(hasFocus() ? 0.18f : 0.08f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(highlight);
    painter.drawRoundedRect(QRectF(rect()).adjusted(2, 1, -2, -1), 8, 8);
}

RecentChangesBox::RecentChangesBox(MainWindowModel* window, ChangeRow::Now now, QWidget* parent)
    : QWidget(parent), window_(window), now_(std::move(now)) {
    setObjectName(QStringLiteral("recentChangesBox"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* header = new QHBoxLayout;
    auto* heading = PlainText::label(QStringLiteral("Zuletzt geändert"), this);
    heading->setObjectName(QStringLiteral("recentChangesHeading"));
    QFont font = heading->font();
    font.setPointSizeF(font.pointSizeF() * 1.2);
    font.setWeight(QFont::DemiBold);
    heading->setFont(font);
    header->addWidget(heading);
    header->addStretch(1);
    showHistory_ = new QPushButton(PlainText::buttonText(QStringLiteral("Verlauf anzeigen")), this);
    showHistory_->setObjectName(QStringLiteral("showHistoryButton"));
    ButtonLook::link(showHistory_);
    header->addWidget(showHistory_);
    column->addLayout(header);
    connect(showHistory_, &QPushButton::clicked, this,
            [this] { window_->show(MainSection::history, false); });

    list_ = new BoxFrame(this);
    list_->setObjectName(QStringLiteral("recentChangesList"));
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(0, 0, 0, 0);
    listLayout_->setSpacing(0);
    column->addWidget(list_);
    // Starts with the empty message, not a blank box.
    setEvents({});
}

void RecentChangesBox::setEvents(const std::vector<ostrakit::HistoryEvent>& events) {
    events_ = events;
    // Drops the previous rows and dividers before building anew.
    WidgetDisposal::clear(listLayout_);
    if (events.empty()) {
        auto* empty = PlainText::label(QStringLiteral("Keine Änderungen seit dem ersten Scan."), list_);
        empty->setObjectName(QStringLiteral("recentChangesEmpty"));
        empty->setContentsMargins(12, 12, 12, 12);
        Palette::dim(empty);
        listLayout_->addWidget(empty);
        return;
    }
    for (std::size_t i = 0; i < events.size(); ++i) {
        auto* button = new ChangeRowButton(events[i], now_, list_);
        // Copied so the lambda keeps the event after the argument vector is gone.
        const ostrakit::HistoryEvent event = events[i];
        connect(button, &QAbstractButton::clicked, this, [this, event] { window_->show(event); });
        listLayout_->addWidget(button);
        // A divider follows every row whose id differs from the last event's id; for ids a, b, c
        // that means one after a and one after b, two dividers.
        if (events[i].id != events.back().id) {
            listLayout_->addWidget(new Divider(list_));
        }
    }
}

QList<ChangeRowButton*> RecentChangesBox::rowButtons() const {
    // Returns direct children only, in the order they were added; the empty-state label is not a
    // button and is never returned.
    return list_->findChildren<ChangeRowButton*>(QString(), Qt::FindDirectChildrenOnly);
}

int RecentChangesBox::dividerCount() const {
    // Counted by object name, so only Divider widgets match.
    return static_cast<int>(
        list_->findChildren<QWidget*>(QStringLiteral("changeDivider"), Qt::FindDirectChildrenOnly).size());
}

}  // namespace velmora::app
