/*
 * The widgets of the history list's rows, each a HistoryListRow that assistive technology reads as
 * one list item holding only the controls it offers at that moment. Event rows and receipt rows
 * each carry a RestoreButton that reads its state from the action runner whenever its row's
 * refresh() is called, and it turns into a spinner while its own restore runs. The receipt row
 * keeps its removal line current with a single-shot timer that runs only while the row is shown
 * and fires at the next minute the line's text changes. The load-more row swaps its link for a
 * spinner while a page loads, and the load-error row shows a text set from outside.
 */
#include "Velmora/Screens/HistoryRows.hpp"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

#include "Ostrakit/Presentation/ActionRunner.hpp"
#include "Support/RelativeTimeText.hpp"
#include "Velmora/Components/ButtonLook.hpp"
#include "Velmora/Components/BusyIndicator.hpp"
#include "Velmora/Components/ChangeRow.hpp"
#include "Velmora/Components/ElidingLabel.hpp"
#include "Velmora/Components/Palette.hpp"
#include "Velmora/Components/PlainText.hpp"
#include "Velmora/Components/SymbolIcons.hpp"
#include "Velmora/Components/TextStyle.hpp"
#include "Velmora/Desktop/ListedChildrenAccessible.hpp"

namespace velmora::app {

// MARK: HistoryListRow

namespace {

class HistoryListRowAccessible : public ListedChildrenAccessible {
  public:
    // Reports the row as a list item whose children come from parts(), so a reader meets the row's
    // name and its controls, not its labels and symbols.
    explicit HistoryListRowAccessible(HistoryListRow* row) : ListedChildrenAccessible(row, QAccessible::ListItem) {}

  protected:
    // A restore turns its button into a spinner and back.
    QWidgetList parts() const override {
        // Asked anew on each query, so the listed child is the control shown now rather than the
        // one shown when the interface was made.
        return static_cast<const HistoryListRow*>(widget())->accessibleControls();
    }
};

QAccessibleInterface* historyListRowFactory(const QString&, QObject* object) {
    // Any object that is not a history row gets nullptr, which leaves it to the other factories
    // and to Qt's own interfaces.
    if (auto* row = qobject_cast<HistoryListRow*>(object)) {
        return new HistoryListRowAccessible(row);
    }
    return nullptr;
}

}  // namespace

HistoryListRow::HistoryListRow(QWidget* parent) : QWidget(parent) {
    // The factory is installed once per process, on the first row made; the function-local static
    // makes every later row skip the installation.
    static const bool registered = [] {
        QAccessible::installFactory(historyListRowFactory);
        return true;
    }();
    (void)registered;
}

// MARK: RestoreButton

RestoreButton::RestoreButton(ostrakit::ReceiptEntry entry, const ostrakit::ActionRunner& actions,
                             std::function<void()> action, QWidget* parent)
    : QWidget(parent), entry_(std::move(entry)), actions_(actions) {
    setObjectName(QStringLiteral("restoreButton"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    button_ = new QPushButton(PlainText::buttonText(QStringLiteral("Wiederherstellen …")), this);
    button_->setObjectName(QStringLiteral("restoreButtonButton"));
    button_->setToolTip(QStringLiteral("Gesicherte Plist zurücklegen"));
    QFont small = button_->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    button_->setFont(small);
    // The action is moved into the lambda; an empty one makes a click do nothing.
    connect(button_, &QPushButton::clicked, this, [action = std::move(action)] {
        if (action) {
            action();
        }
    });
    layout->addWidget(button_);
    progress_ = new BusyIndicator(14, this);
    progress_->setObjectName(QStringLiteral("restoreProgress"));
    progress_->setAccessibleName(QStringLiteral("Wird wiederhergestellt"));
    layout->addWidget(progress_);
    // Sets the first visibility and enabled state from the runner; without it the button and the
    // spinner would not follow the runner until the owner's first refresh().
    refresh();
}

RestoreButtonState RestoreButton::state(const ostrakit::ReceiptEntry& entry, const ostrakit::ActionRunner& actions) {
    const auto& running = actions.runningRecordID();
    // The runner runs a restore under the receipt's identifier in its upper-case text form.
    if (running && *running == entry.id.uuidString()) {
        return RestoreButtonState::restoring;
    }
    // No restore of this receipt runs: the button is enabled only when the runner can start an
    // action now, and otherwise it stays visible but disabled.
    return actions.canStartAction() ? RestoreButtonState::ready : RestoreButtonState::blocked;
}

QWidget* RestoreButton::shownControl() const {
    // While the spinner does not exist yet (a reader asking during construction) or is hidden, the
    // button is the control shown.
    return progress_ == nullptr || progress_->isHidden() ? static_cast<QWidget*>(button_) : progress_;
}

void RestoreButton::refresh() {
    const RestoreButtonState current = state();
    // The blocked state keeps the button in view but disabled; only the restoring state swaps it
    // for the spinner.
    button_->setVisible(current != RestoreButtonState::restoring);
    button_->setEnabled(current == RestoreButtonState::ready);
    progress_->setVisible(current == RestoreButtonState::restoring);
}

// MARK: HistoryEventRow

HistoryEventRow::HistoryEventRow(const ostrakit::HistoryEvent& event, std::optional<ostrakit::ReceiptEntry> receipt,
                                 const ostrakit::ActionRunner& actions,
                                 std::function<void(const ostrakit::ReceiptEntry&)> restore, Now now,
                                 QWidget* parent)
    : HistoryListRow(parent), event_(event) {
    setObjectName(QStringLiteral("historyEventRow"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 2, 8, 2);
    layout->setSpacing(12);
    changeRow_ = new ChangeRow(event, std::move(now), this);
    // The list gives every row one height; the change's texts stay together in its middle.
    layout->addWidget(changeRow_, 1, Qt::AlignVCenter);
    // Read as one: the change's title, time and body, as the row shows them now.
    setAccessibleName(changeRow_->accessibleName());
    // The accessible name is taken again whenever the change row's shown text changes, so the
    // single name a reader hears stays in step with the row.
    connect(changeRow_, &ChangeRow::shownTextChanged, this,
            [this] { setAccessibleName(changeRow_->accessibleName()); });
    if (receipt) {
        // The callback captures its own copy of the receipt, so a click restores the entry this
        // row was made with.
        restoreButton_ = new RestoreButton(*receipt, actions,
                                           [restore = std::move(restore), entry = *receipt] {
                                               if (restore) {
                                                   restore(entry);
                                               }
                                           },
                                           this);
        layout->addWidget(restoreButton_, 0, Qt::AlignVCenter);
    }
}

void HistoryEventRow::refresh() {
    if (restoreButton_) {
        restoreButton_->refresh();
    }
}

// A reader may ask while the row is still being made: what is not there yet is not listed.
QWidgetList HistoryEventRow::accessibleControls() const {
    // Without a receipt there is no restore button and the row lists no control.
    QWidget* control = restoreButton_ != nullptr ? restoreButton_->shownControl() : nullptr;
    return control != nullptr ? QWidgetList{control} : QWidgetList{};
}

void HistoryEventRow::paintEvent(QPaintEvent* event) {
    // Read events get no tint; an unread one is washed with the accent colour at 8 % opacity,
    // filled before the base class paints and before the row's children draw over it.
    if (!event_.isRead) {
        QPainter painter(this);
        QColor tint = Palette::accent();
        tint.setAlphaF(0.08);
        painter.fillRect(rect(), tint);
    }
    QWidget::paintEvent(event);
}

// MARK: RestorableReceiptRow

RestorableReceiptRow::RestorableReceiptRow(ostrakit::ReceiptEntry entry, const ostrakit::ActionRunner& actions,
                                           std::function<void()> restore, Now now, QWidget* parent)
    : HistoryListRow(parent),
      entry_(std::move(entry)),
      now_(now ? std::move(now) : Now([] { return velmora::support::Date::now(); })) {
    setObjectName(QStringLiteral("restorableReceiptRow"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 2, 8, 2);
    layout->setSpacing(12);
    auto* symbol = new SymbolLabel("archivebox", Palette::secondaryText(), 18, this);
    layout->addWidget(symbol, 0, Qt::AlignVCenter);

    // The list gives every row one height; the two lines stay together in its middle instead of being
    // spread over it.
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    column->addStretch(1);
    // Elided in the middle, the label keeps both its start and its end readable when the row is
    // narrow.
    label_ = new ElidingLabel(PlainText::isolated(entry_.label), 1, Qt::ElideMiddle, this);
    label_->setObjectName(QStringLiteral("receiptLabel"));
    column->addWidget(label_);
    // Left empty here; refreshTime() at the end of the constructor fills it.
    removal_ = PlainText::label({}, this);
    removal_->setObjectName(QStringLiteral("receiptRemoval"));
    TextStyle::apply(removal_, TextStyle::Kind::caption);
    Palette::dim(removal_);
    column->addWidget(removal_);
    column->addStretch(1);
    layout->addLayout(column, 1);
    layout->addSpacing(8);

    // The receipt row's restore callback takes no argument, since the caller's callback already
    // knows which entry it restores.
    restoreButton_ = new RestoreButton(entry_, actions, std::move(restore), this);
    layout->addWidget(restoreButton_, 0, Qt::AlignVCenter);

    // Single-shot: each timeout schedules the next one itself, at whatever distance the next
    // change of the line needs, instead of firing at a fixed interval.
    ticker_ = new QTimer(this);
    ticker_->setSingleShot(true);
    connect(ticker_, &QTimer::timeout, this, [this] {
        refreshTime();
        scheduleNextTick();
    });
    // Only the text is set here; the timer is first started by showEvent(), so a row that is never
    // shown never ticks.
    refreshTime();
}

QString RestorableReceiptRow::removalLine(const ostrakit::ReceiptEntry& entry, velmora::support::Date now) {
    // Privileged receipts read as removed from the system domain, all others from the user's.
    const QString scope = entry.receipt.isPrivileged ? QStringLiteral("System") : QStringLiteral("Benutzer");
    // The line changes once a minute, so it counts from the start of the current minute, as the change
    // rows do: a removal within this minute reads as now.
    return QStringLiteral("Entfernt %1 · %2")
        .arg(PlainText::from(velmora::support::relativeTimeText(entry.removedAt, ChangeRow::minuteStart(now))),
             scope);
}

QString RestorableReceiptRow::labelText() const {
    // The full, unelided label, whatever the row's width.
    return label_->fullText();
}

QString RestorableReceiptRow::removalText() const {
    return removal_->text();
}

void RestorableReceiptRow::refresh() {
    restoreButton_->refresh();
}

QWidgetList RestorableReceiptRow::accessibleControls() const {
    QWidget* control = restoreButton_ != nullptr ? restoreButton_->shownControl() : nullptr;
    return control != nullptr ? QWidgetList{control} : QWidgetList{};
}

void RestorableReceiptRow::refreshTime() {
    removal_->setText(removalLine(entry_, now_()));
    // Label and line are read as one element; the restore button stays a control of its own.
    setAccessibleName(labelText() + QStringLiteral(", ") + removal_->text());
}

void RestorableReceiptRow::scheduleNextTick() {
    // The next minute's start at which the line reads otherwise; none in between.
    const velmora::support::Date current = now_();
    const double now = current.unixTime();
    const double change =
        velmora::support::nextRelativeTimeChange(entry_.removedAt, ChangeRow::minuteStart(current)).unixTime();
    // Rounds the moment of change up to a whole minute, because the line counts from minute
    // starts: a change due at 1030.5 s fires at 1080 s, and one due exactly at 1080 s stays there.
    const double boundary = std::ceil(change / 60.0) * 60.0;
    // Milliseconds from now, rounded up so the timer does not fire just before the boundary: now
    // at 1000.2 s and the boundary at 1080 s give 79800 ms.
    ticker_->start(static_cast<int>(std::ceil((boundary - now) * 1000.0)));
}

void RestorableReceiptRow::showEvent(QShowEvent* event) {
    // Showing may follow a long hidden stretch, so the text is refreshed before the next tick is
    // planned from the current clock.
    refreshTime();
    scheduleNextTick();
    QWidget::showEvent(event);
}

void RestorableReceiptRow::hideEvent(QHideEvent* event) {
    // A hidden row keeps no timer running; showEvent() restarts it.
    ticker_->stop();
    QWidget::hideEvent(event);
}

// MARK: LoadMoreRow

LoadMoreRow::LoadMoreRow(bool isLoading, std::function<void()> loadMore, QWidget* parent)
    : HistoryListRow(parent) {
    setObjectName(QStringLiteral("loadMoreRow"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    button_ = new QPushButton(PlainText::buttonText(QStringLiteral("Ältere Änderungen laden")), this);
    button_->setObjectName(QStringLiteral("loadMoreButton"));
    ButtonLook::link(button_);
    connect(button_, &QPushButton::clicked, this, [loadMore = std::move(loadMore)] {
        if (loadMore) {
            loadMore();
        }
    });
    layout->addWidget(button_);
    progress_ = new BusyIndicator(14, this);
    progress_->setObjectName(QStringLiteral("loadMoreProgress"));
    layout->addWidget(progress_);
    layout->addStretch(1);
    // Starts from the opposite of the wanted state so that setLoading() passes its early return
    // and applies visibility and names on this first call.
    isLoading_ = !isLoading;
    setLoading(isLoading);
}

void LoadMoreRow::setLoading(bool isLoading) {
    // The same state again does nothing, so repeated calls leave visibility and names as they are.
    if (isLoading_ == isLoading) {
        return;
    }
    isLoading_ = isLoading;
    button_->setVisible(!isLoading);
    progress_->setVisible(isLoading);
    // A list item is read by its name; its only child is what it offers now.
    const QString said = isLoading ? QStringLiteral("Ältere Änderungen werden geladen")
                                   : QStringLiteral("Ältere Änderungen laden");
    setAccessibleName(said);
    // The spinner carries the same name, as it is the row's only listed child while loading.
    progress_->setAccessibleName(said);
}

QWidgetList LoadMoreRow::accessibleControls() const {
    // Follows isLoading_ rather than which widget is visible, so the listed child matches the
    // state even before the row is shown.
    QWidget* control = isLoading_ ? static_cast<QWidget*>(progress_) : button_;
    return control != nullptr ? QWidgetList{control} : QWidgetList{};
}

// MARK: LoadErrorRow

LoadErrorRow::LoadErrorRow(QWidget* parent) : HistoryListRow(parent) {
    setObjectName(QStringLiteral("historyLoadErrorRow"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 4, 12, 4);
    layout->setSpacing(6);
    auto* symbol = new SymbolLabel("exclamationmark.triangle", Palette::secondaryText(), 14, this);
    symbol->setObjectName(QStringLiteral("historyLoadErrorSymbol"));
    layout->addWidget(symbol, 0, Qt::AlignTop);
    // Starts empty; setText() supplies the message and the same words as the row's accessible
    // name.
    label_ = PlainText::label({}, this);
    label_->setObjectName(QStringLiteral("historyLoadError"));
    label_->setWordWrap(true);
    Palette::dim(label_);
    layout->addWidget(label_, 1);
}

void LoadErrorRow::setText(const QString& text) {
    label_->setText(text);
    setAccessibleName(text);
}

}  // namespace velmora::app
