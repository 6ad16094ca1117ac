#include "Velmora/Components/ChangeRow.hpp"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "Ostrakit/History/ChangeDescription.hpp"
#include "Support/RelativeTimeText.hpp"
#include "Velmora/Components/ElidingLabel.hpp"
#include "Velmora/Components/Palette.hpp"
#include "Velmora/Components/PlainText.hpp"
#include "Velmora/Components/SymbolIcons.hpp"
#include "Velmora/Desktop/CombinedAccessible.hpp"

namespace velmora::app {

namespace {

QColor kindColor(ostrakit::ChangeEvent::Kind kind) {
    switch (kind) {
        case ostrakit::ChangeEvent::Kind::added:
            return Palette::green();
        case ostrakit::ChangeEvent::Kind::removed:
            return Palette::secondaryText();
        case ostrakit::ChangeEvent::Kind::modified:
            return Palette::orange();
    }
    return Palette::secondaryText();
}

}  // namespace

std::string_view ChangeRow::symbolName(ostrakit::ChangeEvent::Kind kind) {
    switch (kind) {
        case ostrakit::ChangeEvent::Kind::added:
            return "plus.circle.fill";
        case ostrakit::ChangeEvent::Kind::removed:
            return "minus.circle.fill";
        case ostrakit::ChangeEvent::Kind::modified:
            return "pencil.circle.fill";
    }
    return "pencil.circle.fill";
}

ChangeRow::ChangeRow(const ostrakit::HistoryEvent& event, Now now, QWidget* parent)
    : QWidget(parent),
      event_(event),
      now_(now ? std::move(now) : Now([] { return velmora::support::Date::now(); })) {
    // One element, read as its title, time and body together; the kind's symbol is not read.
    CombinedAccessible::install<ChangeRow, QAccessible::StaticText>();
    setObjectName(QStringLiteral("changeRow"));
    const auto description = ostrakit::ChangeDescription::of(event.event);
    const auto kind = event.event.kind();

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* symbol = new SymbolLabel(symbolName(kind), kindColor(kind), 16, this);
    symbol->setObjectName(QStringLiteral("changeKindSymbol"));
    row->addWidget(symbol, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    auto* header = new QHBoxLayout;
    // A record's name can be of any length: the title keeps its start and its end on one line, and the
    // time beside it stays in view.
    title_ = new ElidingLabel(PlainText::from(description.title), 1, Qt::ElideMiddle, this);
    title_->setObjectName(QStringLiteral("changeTitle"));
    title_->setCopyable(false);
    QFont titleFont = title_->font();
    titleFont.setWeight(event.isRead ? QFont::Normal : QFont::DemiBold);
    title_->setFont(titleFont);
    header->addWidget(title_, 1, Qt::AlignTop);
    header->addSpacing(8);
    time_ = PlainText::label({}, this);
    time_->setObjectName(QStringLiteral("changeTime"));
    QFont caption = time_->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    time_->setFont(caption);
    Palette::dim(time_);
    // The smaller time stands on the title's baseline: both hang from the header's top, the time lowered
    // by what its letters rise less than the title's.
    time_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    time_->setContentsMargins(
        0, std::max(0, QFontMetrics(titleFont).ascent() - QFontMetrics(caption).ascent()), 0, 0);
    header->addWidget(time_, 0, Qt::AlignTop);
    column->addLayout(header);

    // At most two lines; a longer body is cut, and the cut shows.
    body_ = new ElidingLabel(PlainText::from(description.body), 2, Qt::ElideRight, this);
    body_->setObjectName(QStringLiteral("changeBody"));
    body_->setCopyable(false);
    Palette::dim(body_);
    column->addWidget(body_);
    // A row given more height than its texts need keeps the body right under the title.
    column->addStretch(1);
    row->addLayout(column, 1);

    ticker_.setSingleShot(true);
    connect(&ticker_, &QTimer::timeout, this, [this] {
        refreshTime();
        scheduleNextTick();
    });
    refreshTime();
}

QString ChangeRow::titleText() const {
    return title_->fullText();
}
QString ChangeRow::bodyText() const {
    return body_->fullText();
}
QString ChangeRow::timeText() const {
    return time_->text();
}
bool ChangeRow::isTitleBold() const {
    return title_->font().weight() >= QFont::DemiBold;
}

velmora::support::Date ChangeRow::minuteStart(velmora::support::Date now) {
    return velmora::support::Date::fromUnixTime(std::floor(now.unixTime() / 60.0) * 60.0);
}

void ChangeRow::refreshTime() {
    // Counted from the start of the current minute, not from the moment the row happens to be made or
    // drawn: every row of a list then reads the same now and advances at the same turn of the minute,
    // so a newer change never reads older than one below it.
    time_->setText(
        PlainText::from(velmora::support::relativeTimeText(event_.event.detectedAt(), minuteStart(now_()))));
    setAccessibleName(title_->fullText() + QStringLiteral(", ") + time_->text() + QStringLiteral(", ") +
                      body_->fullText());
    emit shownTextChanged();
}

void ChangeRow::scheduleNextTick() {
    // Redrawn at a minute's start, but only at one where the words change: a change of hours ago
    // does not wake the window every minute to show the same text.
    const auto now = now_();
    const double change =
        velmora::support::nextRelativeTimeChange(event_.event.detectedAt(), minuteStart(now)).unixTime();
    const double boundary = std::ceil(change / 60.0) * 60.0;
    ticker_.start(static_cast<int>(std::ceil((boundary - now.unixTime()) * 1000.0)));
}

void ChangeRow::showEvent(QShowEvent* event) {
    refreshTime();
    scheduleNextTick();
    QWidget::showEvent(event);
}

void ChangeRow::hideEvent(QHideEvent* event) {
    ticker_.stop();
    QWidget::hideEvent(event);
}

}  // namespace velmora::app
