/*
 * Shows the history screen: a toolbar with the filter menu and the mark-all-read button, a list
 * whose rows are widgets made only as they come into view, and two empty states stacked over it.
 * render() works the rows out through HistoryListModel from the history's loaded lists and the
 * window's filter, puts the action result banner and the load error in front, applies them as the
 * smallest change, then updates those two top widgets and picks the overlay. History signals are
 * gathered into one queued render, while action signals render at once and refresh the restore
 * controls in place; both may reload the history when its trigger moved. A restore passes through
 * a confirmation before the runner starts it.
 */
#include "Velmora/Screens/HistoryView.hpp"

#include <QAccessible>
#include <QActionGroup>
#include <algorithm>
#include <iterator>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "Ostrakit/Actions/ActionConfirmation.hpp"
#include "Ostrakit/HelperClient/HelperActivityLock.hpp"
#include "Ostrakit/History/HistoryModel.hpp"
#include "Ostrakit/Monitoring/MonitoringEngine.hpp"
#include "Ostrakit/Presentation/HistoryFilter.hpp"
#include "Support/NewThread.hpp"
#include "Velmora/Components/ActionConfirmationSheet.hpp"
#include "Velmora/Components/ActionResultBanner.hpp"
#include "Velmora/Components/ActionResultContainer.hpp"
#include "Velmora/Components/ConfirmedAction.hpp"
#include "Velmora/Components/EmptyStateWidget.hpp"
#include "Velmora/Components/FilterMenu.hpp"
#include "Velmora/Components/NoFilterMatchesView.hpp"
#include "Velmora/Components/Palette.hpp"
#include "Velmora/Components/RowWidgetListAccessibility.hpp"
#include "Velmora/Components/PlainText.hpp"
#include "Velmora/Components/SymbolIcons.hpp"
#include "Velmora/Screens/HistoryListModel.hpp"
#include "Velmora/Screens/HistoryRows.hpp"
#include "Velmora/Shell/AppModel.hpp"
#include "Velmora/Navigation/MainWindowModel.hpp"

namespace velmora::app {

namespace {

using RowKind = HistoryListModel::RowKind;

// Every row is as high as a change with a two-line body, but for the result banner and the load error
// at the top, which take what their widgets need at the list's width: the list places a new page by a
// constant per row, without making or measuring the rows' widgets, however many pages are loaded.
class HistoryRowDelegate : public QStyledItemDelegate {
  public:
    // Keeps the list to measure against its viewport and to find the widgets of the top rows.
    explicit HistoryRowDelegate(QListView* view) : QStyledItemDelegate(view), view_(view) {}

    // Three lines plus 14 pixels of margin: a line spacing of 16 gives rows 62 pixels high, the
    // same for every change, receipt, header and load-more row.
    static int rowHeight(const QFontMetrics& metrics) { return metrics.lineSpacing() * 3 + 14; }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // Every row spans the viewport's width; the list never scrolls sideways.
        const int width = view_->viewport()->width();
        const auto kind = static_cast<RowKind>(index.data(HistoryListModel::rowKindRole).toInt());
        if (kind == RowKind::resultBanner || kind == RowKind::loadError) {
            // Before its widget exists a top row takes the constant height like the others;
            // render() makes that widget at once and reports the new size through
            // contentChanged().
            if (const QWidget* widget = view_->indexWidget(index)) {
                // A widget with height-for-width reports its height at this width, so a long
                // wrapped error grows taller in a narrow list.
                return {width, widget->hasHeightForWidth() ? widget->heightForWidth(width)
                                                           : widget->sizeHint().height()};
            }
        }
        return {width, rowHeight(option.fontMetrics)};
    }

    // The top rows' widgets changed what they show: the list lays its rows out again.
    void contentChanged(const QModelIndex& index) { emit sizeHintChanged(index); }

    // The rows are widgets; nothing is painted underneath.
    void paint(QPainter*, const QStyleOptionViewItem&, const QModelIndex&) const override {}

  private:
    QListView* view_;
};

// The list makes the widget of a row only when the row comes into view: a history of many pages
// keeps as many widgets as were ever seen, and loading a page makes none for rows out of sight. While
// assistive technology is on, every row has its widget: the rows' widgets are the list's accessible
// items, and a reader finds the rows below the fold and the load-more button without scrolling there.
class HistoryRowList : public QListView, private QAccessible::ActivationObserver {
  public:
    using Factory = std::function<QWidget*(int)>;

    HistoryRowList(QWidget* parent) : QListView(parent) {
        RowWidgetListAccessibility::enable(this);
        // The observer is removed again in the destructor, so the platform does not call back into
        // a destroyed list.
        QAccessible::installActivationObserver(this);
        setObjectName(QStringLiteral("historyList"));
        setAccessibleName(QStringLiteral("Verlauf"));
        // The rows are widgets with their own controls; the list neither selects nor takes focus,
        // which leaves keyboard focus to those controls.
        setSelectionMode(QAbstractItemView::NoSelection);
        setFocusPolicy(Qt::NoFocus);
        setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Adjust lays the rows out again whenever the list is resized, so the top rows' heights
        // follow the new width.
        setResizeMode(QListView::Adjust);
        setFrameShape(QFrame::NoFrame);
        setItemDelegate(new HistoryRowDelegate(this));
    }

    ~HistoryRowList() override { QAccessible::removeActivationObserver(this); }

    void setFactory(Factory factory) { factory_ = std::move(factory); }

    void makeVisibleRows() {
        // making_ stops a nested call: setIndexWidget() inside the factory can lay the list out,
        // which calls updateGeometries() and so this function again.
        if (!model() || !factory_ || making_) {
            return;
        }
        making_ = true;
        // While assistive technology is active, the scan starts at row 0 and never stops at the
        // fold, so every row gets its widget.
        const bool everyRow = QAccessible::isActive();
        const int count = model()->rowCount();
        const QRect area = viewport()->rect();
        // A point one pixel inside the viewport's corner finds the topmost row partly in view;
        // when no row is there the scan starts at row 0.
        QModelIndex first = indexAt(area.topLeft() + QPoint(1, 1));
        int row = first.isValid() && !everyRow ? first.row() : 0;
        for (; row < count; ++row) {
            const QModelIndex index = model()->index(row, 0);
            const QRect rect = visualRect(index);
            // Rows lie top to bottom, so the first one below the viewport ends the scan; a row
            // without a valid rectangle yet is not taken as below it.
            if (!everyRow && rect.isValid() && rect.top() > area.bottom()) {
                break;
            }
            // Rows that already have a widget keep it here; rows whose data changed are remade by
            // the view's dataChanged handler.
            if (indexWidget(index) == nullptr) {
                factory_(row);
            }
        }
        making_ = false;
    }

    // Whether a row in view has no widget yet. Asking lays a pending change of rows out first, as any
    // question about the list's geometry does, and so makes the rows it brings into view.
    bool hasRowsInViewWithoutWidgets() const {
        if (!model()) {
            return false;
        }
        const QRect area = viewport()->rect();
        for (int row = 0; row < model()->rowCount(); ++row) {
            const QModelIndex index = model()->index(row, 0);
            const QRect rect = visualRect(index);
            // The first row below the viewport ends the search, as in makeVisibleRows().
            if (rect.isValid() && rect.top() > area.bottom()) {
                return false;
            }
            // Rows above the viewport fail the intersection and are passed over.
            if (rect.intersects(area) && indexWidget(index) == nullptr) {
                return true;
            }
        }
        return false;
    }

  protected:
    void updateGeometries() override {
        QListView::updateGeometries();
        // After every layout, including one caused by new rows or a new size, the rows now in view
        // get their widgets.
        makeVisibleRows();
    }
    void scrollContentsBy(int dx, int dy) override {
        QListView::scrollContentsBy(dx, dy);
        // Scrolling brings rows into view that may have no widget yet.
        makeVisibleRows();
    }

  private:
    // Told while the platform switches accessibility on, perhaps in the middle of other work: the rows
    // are made once that is done.
    void accessibilityActiveChanged(bool active) override {
        if (active) {
            // Queued so the rows are made once the current work has returned, not in its middle;
            // switching accessibility off removes no widgets.
            QMetaObject::invokeMethod(this, [this] { makeVisibleRows(); }, Qt::QueuedConnection);
        }
    }

    // Makes and installs the widget of one row; the view supplies makeRowWidget().
    Factory factory_;
    bool making_ = false;
};

}  // namespace

namespace {

HistoryView::Sources sourcesOf(AppModel* appModel) {
    HistoryView::Sources sources;
    sources.history = &appModel->history();
    sources.actions = &appModel->actions();
    // Without an engine markAllRead stays empty, and the button's click then does nothing.
    if (const std::shared_ptr<ostrakit::MonitoringEngine> engine = appModel->engineHandle()) {
        // The engine writes every stored event; the GUI thread does not wait for it. Not on Qt's thread
        // pool: painting waits for that pool.
        sources.markAllRead = [engine] {
            // The captured shared pointer keeps the engine alive for the thread's work even if the
            // app model lets go of its own.
            velmora::support::runOnNewThread([engine] { engine->markAllRead(); });
        };
    }
    return sources;
}

}  // namespace

HistoryView::HistoryView(AppModel* appModel, MainWindowModel* window, Now now, QWidget* parent)
    : HistoryView(appModel, sourcesOf(appModel), window, std::move(now), parent) {
    // Only this form connects to the app model's history and action signals; the Sources form
    // alone does not.
    connect(appModel, &AppModel::historyChanged, this, &HistoryView::historyChanged);
    connect(appModel, &AppModel::actionsChanged, this, &HistoryView::actionsChanged);
    // Helper maintenance holds the same lock as an action, without the runner saying so.
    lock_ = appModel->helperActivity();
    if (lock_) {
        QPointer<HistoryView> self(this);
        // The token is kept for the destructor's removeObserver(); the QPointer makes a report
        // that arrives after the view is gone do nothing.
        lockToken_ = lock_->observe([self] {
            if (self) {
                self->actionsChanged();
            }
        });
    }
}

HistoryView::HistoryView(AppModel* appModel, Sources sources, MainWindowModel* window, Now now, QWidget* parent)
    : QWidget(parent),
      appModel_(appModel),
      sources_(std::move(sources)),
      window_(window),
      now_(now ? std::move(now) : Now([] { return velmora::support::Date::now(); })) {
    setObjectName(QStringLiteral("historyView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(12, 8, 12, 8);
    toolbar->setSpacing(8);
    toolbar->addStretch(1);
    filterMenu_ = new FilterMenu(QStringLiteral("Verlauf filtern"), this);
    filterMenu_->setObjectName(QStringLiteral("historyFilterMenu"));
    connect(filterMenu_, &FilterMenu::resetRequested, this,
            [this] { window_->setHistoryFilter(ostrakit::HistoryFilter{}); });
    toolbar->addWidget(filterMenu_);
    markAllRead_ = new QPushButton(SymbolIcons::icon("checkmark.circle", Palette::primaryText()),
                                   PlainText::buttonText(QStringLiteral("Alle als gelesen markieren")), this);
    markAllRead_->setObjectName(QStringLiteral("markAllReadButton"));
    markAllRead_->setToolTip(QStringLiteral("Alle als gelesen markieren"));
    connect(markAllRead_, &QPushButton::clicked, this, [this] {
        if (sources_.markAllRead) {
            sources_.markAllRead();
        }
    });
    toolbar->addWidget(markAllRead_);
    layout->addLayout(toolbar);

    // The result banner and the load error are the list's first rows, scrolled with it; the empty
    // states stand over the list, which keeps those rows beneath them.
    auto* area = new QWidget(this);
    auto* stack = new QStackedLayout(area);
    // StackAll keeps the list and both empty states shown together; render() hides or shows the
    // two overlays and raises the one it shows over the list.
    stack->setStackingMode(QStackedLayout::StackAll);
    listModel_ = new HistoryListModel(this);
    auto* list = new HistoryRowList(area);
    list_ = list;
    list_->setModel(listModel_);
    // The list calls back for each row that needs a widget, and the view builds whichever kind the
    // row is.
    list->setFactory([this](int row) { return makeRowWidget(row); });
    emptyState_ = new EmptyStateWidget(area);
    emptyState_->setObjectName(QStringLiteral("historyEmptyState"));
    emptyState_->setContent("clock", QStringLiteral("Keine Änderungen"),
                            QStringLiteral("Seit dem ersten Scan hat sich nichts geändert."));
    noMatches_ = new NoFilterMatchesView(QStringLiteral("Keine Änderung passt zu den gewählten Filtern."), area);
    noMatches_->setObjectName(QStringLiteral("historyNoMatches"));
    connect(noMatches_, &NoFilterMatchesView::resetRequested, this,
            [this] { window_->setHistoryFilter(ostrakit::HistoryFilter{}); });
    stack->addWidget(emptyState_);
    stack->addWidget(noMatches_);
    stack->addWidget(list_);
    layout->addWidget(area, 1);

    // A restore first builds its confirmation from the receipt; only a confirmed entry reaches the
    // runner, which is told it was started from the history.
    restore_ = std::make_unique<ConfirmedAction<ostrakit::ReceiptEntry>>(
        this, [](const ostrakit::ReceiptEntry& entry) { return ostrakit::ActionConfirmation::restore(entry); },
        [this](const ostrakit::ReceiptEntry& entry) {
            if (sources_.actions) {
                sources_.actions->restore(entry, ostrakit::ActionContext::history);
            }
        });

    // A row whose data changed (read now, receipt joined, loading) is made anew when seen next.
    connect(listModel_, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& first, const QModelIndex& last) {
        // Only rows that already have a widget are remade now, replacing the old widget; rows
        // without one get theirs when they come into view.
        for (int row = first.row(); row <= last.row(); ++row) {
            if (list_->indexWidget(listModel_->index(row, 0)) != nullptr) {
                makeRowWidget(row);
            }
        }
    });

    connect(window_, &MainWindowModel::historyFilterChanged, this, &HistoryView::render);
    connect(appModel_, &AppModel::monitoringChanged, this, [this] {
        render();
        // A change of monitoring may move the recent events or the unread count, both part of the
        // reload trigger.
        reloadIfDue();
    });
    // The first render shows what the history already holds, before any signal arrives.
    render();
}

HistoryView::~HistoryView() {
    if (lock_) {
        // Stops the lock from reporting to a view that no longer exists.
        lock_->removeObserver(lockToken_);
    }
}

void HistoryView::historyChanged() {
    // A load reports each of its properties on its own; they are drawn together once it has applied them.
    if (!renderPending_) {
        renderPending_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                renderPending_ = false;
                render();
            },
            Qt::QueuedConnection);
    }
}

void HistoryView::actionsChanged() {
    render();
    // The rows' data did not change with the runner, so their restore controls are refreshed in
    // place rather than remade.
    refreshRowControls();
    // A finished action changes the last result, which is part of the reload trigger.
    reloadIfDue();
}

HistoryReloadTrigger HistoryView::reloadTrigger() const {
    HistoryReloadTrigger trigger;
    // The recent events, the unread count and the last action result together decide whether the
    // loaded history is out of date; an equal trigger means there is nothing new to load.
    trigger.recentEvents = appModel_->monitoring().recentEvents;
    trigger.unreadCount = appModel_->monitoring().unreadCount;
    if (sources_.actions) {
        trigger.result = sources_.actions->lastResult();
    }
    return trigger;
}

void HistoryView::reloadIfDue() {
    // A hidden screen does not load; showEvent() calls this again when the screen comes back.
    if (!isVisible() || sources_.history == nullptr) {
        return;
    }
    HistoryReloadTrigger trigger = reloadTrigger();
    if (loadedFor_ && *loadedFor_ == trigger) {
        return;
    }
    // The trigger is stored before reload(), so another signal with the same trigger while loading
    // does not start a second load.
    loadedFor_ = std::move(trigger);
    sources_.history->reload();
}

void HistoryView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    reloadIfDue();
}

void HistoryView::hideEvent(QHideEvent* event) {
    // Coming back loads anew, as a screen shown afresh does.
    loadedFor_.reset();
    QWidget::hideEvent(event);
}

void HistoryView::render() {
    const ostrakit::HistoryFilter& filter = window_->historyFilter();
    filterMenu_->setActive(filter.isActive());
    // The menu is filled through a callback, so fillFilterMenu() reads the filter when the menu is
    // built.
    filterMenu_->setContent([this](QMenu* menu) { fillFilterMenu(menu); });
    // Enabled only while unread changes exist.
    markAllRead_->setEnabled(appModel_->monitoring().unreadCount > 0);

    // Without a history source, an empty model made once gives no events, no receipts, no error
    // and no loading.
    static const ostrakit::HistoryModel empty(nullptr, nullptr, {}, {});
    const ostrakit::HistoryModel& history = sources_.history != nullptr ? *sources_.history : empty;
    const auto& error = history.loadError();
    const auto outcome =
        sources_.actions != nullptr ? sources_.actions->result(ostrakit::ActionContext::history) : std::nullopt;
    // Going through the model's own event cache, only events it has not seen or whose read flag
    // changed are copied.
    auto content = listModel_->contentFor(history.events(), history.receipts(), history.receiptsByEvent(),
                                             history.hasMore(), history.isLoading(), filter, now_());
    std::vector<HistoryListModel::Row> rows;
    // Room for the content plus at most the banner and the error row.
    rows.reserve(content.rows.size() + 2);
    if (outcome) {
        // The banner comes first and the load error after it, so at most two top rows precede the
        // content; resultBanner() and loadErrorLabel() rely on that order.
        rows.push_back({RowKind::resultBanner, nullptr, std::nullopt, false});
    }
    if (error) {
        rows.push_back({RowKind::loadError, nullptr, std::nullopt, false});
    }
    std::move(content.rows.begin(), content.rows.end(), std::back_inserter(rows));
    // setRows() applies the smallest change, so the widgets of rows that stayed are kept.
    listModel_->setRows(std::move(rows));
    // The top rows are made at once and kept current; each change of what they show lays the list out
    // again, as their height follows their text.
    int top = 0;
    if (outcome) {
        // rowWidget() makes the top row's widget at once when the list has not made it yet.
        auto* banner = rowWidget(top)->findChild<ActionResultBanner*>();
        // Only a different result is set and laid out again, so repeated renders leave the
        // banner's height alone.
        if (banner->result() != outcome) {
            banner->setResult(*outcome);
            static_cast<HistoryRowDelegate*>(list_->itemDelegate())->contentChanged(listModel_->index(top, 0));
        }
        ++top;
    }
    if (error) {
        auto* row = static_cast<LoadErrorRow*>(rowWidget(top));
        const QString shown = PlainText::message(*error);
        // Compared by the shown text, so the same error across renders does not lay the list out
        // again.
        if (row->label()->text() != shown) {
            row->setText(shown);
            static_cast<HistoryRowDelegate*>(list_->itemDelegate())->contentChanged(listModel_->index(top, 0));
        }
    }

    // Over the list, only when nothing is listed and no older page may hold more.
    const bool noMatches = content.isEmpty && filter.isActive() && !history.events().empty();
    // The plain empty state shows when nothing is listed, the filter does not account for it, and
    // no load is running; a filter active before any event is loaded therefore gets this state
    // rather than the no-matches one.
    const bool nothing = content.isEmpty && !noMatches && !history.isLoading();
    noMatches_->setVisible(noMatches);
    emptyState_->setVisible(nothing);
    // The two conditions exclude each other, so at most one overlay is shown and raised over the
    // list.
    if (noMatches) {
        noMatches_->raise();
    } else if (nothing) {
        emptyState_->raise();
    }
}

ActionResultBanner* HistoryView::resultBanner() const {
    // The banner can only ever be row 0, since render() places it first.
    if (listModel_->rowCount() == 0 || listModel_->row(0).kind != RowKind::resultBanner) {
        return nullptr;
    }
    QWidget* row = list_->indexWidget(listModel_->index(0, 0));
    return row != nullptr ? row->findChild<ActionResultBanner*>() : nullptr;
}

QLabel* HistoryView::loadErrorLabel() const {
    // The load error is row 0, or row 1 behind a banner; rows after those are content.
    for (int row = 0; row < std::min(2, listModel_->rowCount()); ++row) {
        if (listModel_->row(row).kind == RowKind::loadError) {
            auto* widget = qobject_cast<LoadErrorRow*>(list_->indexWidget(listModel_->index(row, 0)));
            return widget != nullptr ? widget->label() : nullptr;
        }
    }
    return nullptr;
}

bool HistoryView::isEmptyStateShown() const {
    return !emptyState_->isHidden() || !noMatches_->isHidden();
}

EmptyStateWidget* HistoryView::emptyState() const {
    // Whichever overlay is shown; with neither shown, the plain empty state.
    return noMatches_->isHidden() ? emptyState_ : noMatches_;
}

const std::optional<ostrakit::ReceiptEntry>& HistoryView::pendingRestore() const {
    return restore_->pending();
}

ActionConfirmationSheet* HistoryView::confirmation() const {
    return restore_->sheet();
}

QMenu* HistoryView::filterContent() const {
    return filterMenu_->menu();
}

void HistoryView::fillFilterMenu(QMenu* menu) {
    const ostrakit::HistoryFilter current = window_->historyFilter();
    // Each picker adds a titled section of checkable actions in an exclusive group, one action per
    // value, checked where isSelected holds for the current filter.
    auto addPicker = [this, menu](const QString& title, auto entries, auto isSelected, auto apply) {
        menu->addSection(PlainText::buttonText(title));
        auto* group = new QActionGroup(menu);
        group->setExclusive(true);
        for (const auto& [text, value] : entries) {
            QAction* action = menu->addAction(PlainText::buttonText(text));
            action->setCheckable(true);
            action->setChecked(isSelected(value));
            group->addAction(action);
            connect(action, &QAction::triggered, this, [this, apply, value = value] {
                // The filter is read again when the action fires rather than taken from current,
                // so choosing in one section keeps the other sections' choices and changes only
                // this section's field.
                ostrakit::HistoryFilter filter = window_->historyFilter();
                apply(filter, value);
                window_->setHistoryFilter(filter);
            });
        }
    };
    using Category = ostrakit::HistoryFilter::Category;
    using Period = ostrakit::HistoryFilter::Period;
    using Kind = std::optional<ostrakit::ChangeEvent::Kind>;
    std::vector<std::pair<QString, Category>> categories;
    for (Category category : ostrakit::HistoryFilter::allCategories) {
        categories.emplace_back(PlainText::from(ostrakit::HistoryFilter::title(category)), category);
    }
    addPicker(QStringLiteral("Art"), categories, [&](Category value) { return current.category == value; },
              [](ostrakit::HistoryFilter& filter, Category value) { filter.category = value; });
    // Added, modified, removed: the order a reader expects, not the order the kinds are declared in.
    const std::vector<std::pair<QString, Kind>> kinds{
        {QStringLiteral("Alle Änderungen"), std::nullopt},
        {QStringLiteral("Neu"), ostrakit::ChangeEvent::Kind::added},
        {QStringLiteral("Geändert"), ostrakit::ChangeEvent::Kind::modified},
        {QStringLiteral("Entfernt"), ostrakit::ChangeEvent::Kind::removed},
    };
    // The first entry, nullopt, stands for every kind; choosing it clears the kind from the
    // filter.
    addPicker(QStringLiteral("Änderung"), kinds, [&](const Kind& value) { return current.kind == value; },
              [](ostrakit::HistoryFilter& filter, const Kind& value) { filter.kind = value; });
    std::vector<std::pair<QString, Period>> periods;
    for (Period period : ostrakit::HistoryFilter::allPeriods) {
        periods.emplace_back(PlainText::from(ostrakit::HistoryFilter::title(period)), period);
    }
    addPicker(QStringLiteral("Zeitraum"), periods, [&](Period value) { return current.period == value; },
              [](ostrakit::HistoryFilter& filter, Period value) { filter.period = value; });
}

QWidget* HistoryView::rowWidget(int row) {
    // Rows out of range give nullptr.
    if (row < 0 || row >= listModel_->rowCount()) {
        return nullptr;
    }
    if (QWidget* existing = list_->indexWidget(listModel_->index(row, 0))) {
        return existing;
    }
    return makeRowWidget(row);
}

bool HistoryView::isFillingRows() const {
    // Rows are still being filled while a render is queued or a row in view lacks its widget;
    // asking the list lays pending rows out first.
    return renderPending_ || static_cast<const HistoryRowList*>(list_)->hasRowsInViewWithoutWidgets();
}

QWidget* HistoryView::makeRowWidget(int row) {
    const HistoryListModel::Row& data = listModel_->row(row);
    QWidget* widget = nullptr;
    // Every RowKind has a case here, so each row gets a widget.
    switch (data.kind) {
        case RowKind::receiptsHeader:
        case RowKind::eventsHeader: {
            auto* header = PlainText::label(data.kind == RowKind::receiptsHeader ? QStringLiteral("Wiederherstellbar")
                                                                                 : QStringLiteral("Änderungen"));
            header->setObjectName(QStringLiteral("historySectionHeader"));
            header->setContentsMargins(8, 8, 8, 2);
            QFont font = header->font();
            font.setBold(true);
            header->setFont(font);
            Palette::dim(header);
            widget = header;
            break;
        }
        case RowKind::resultBanner: {
            widget = new QWidget;
            widget->setObjectName(QStringLiteral("historyResultRow"));
            auto* padding = new QVBoxLayout(widget);
            padding->setContentsMargins(12, 12, 12, 4);
            auto* banner = new ActionResultBanner(widget);
            padding->addWidget(banner);
            // Dismissing clears the runner's result and redraws at once, so the banner row drops
            // out of the rows.
            connect(banner, &ActionResultBanner::dismissRequested, this, [this] {
                if (sources_.actions != nullptr) {
                    sources_.actions->dismissResult();
                }
                actionsChanged();
            });
            break;
        }
        case RowKind::loadError:
            // Made empty; render() sets its message, which it compares with the shown text.
            widget = new LoadErrorRow;
            break;
        case RowKind::loadMore:
            // The loading flag comes from the model row; a change of it arrives as dataChanged and
            // remakes this row.
            widget = new LoadMoreRow(data.isLoading, [this] {
                if (sources_.history) {
                    sources_.history->loadMore();
                }
            });
            break;
        case RowKind::receipt:
            // Receipt and event rows are given *sources_.actions, so they rely on an action runner
            // being present.
            widget = new RestorableReceiptRow(*data.receipt, *sources_.actions,
                                              [this, entry = *data.receipt] { requestRestore(entry); }, now_);
            break;
        case RowKind::event:
            widget = new HistoryEventRow(*data.event, data.receipt, *sources_.actions,
                                         [this](const ostrakit::ReceiptEntry& entry) { requestRestore(entry); },
                                         now_);
            break;
    }
    // Places the widget in the row, replacing any widget the row had.
    list_->setIndexWidget(listModel_->index(row, 0), widget);
    return widget;
}

void HistoryView::refreshRowControls() {
    // Only widgets already made are refreshed; a row made later reads the runner in its
    // RestoreButton's constructor.
    for (int row = 0; row < listModel_->rowCount(); ++row) {
        QWidget* widget = list_->indexWidget(listModel_->index(row, 0));
        if (auto* event = qobject_cast<HistoryEventRow*>(widget)) {
            event->refresh();
        } else if (auto* receipt = qobject_cast<RestorableReceiptRow*>(widget)) {
            receipt->refresh();
        }
    }
}

void HistoryView::requestRestore(const ostrakit::ReceiptEntry& entry) {
    // The restore is not started here: restore_ holds the entry behind its confirmation and runs
    // it only once confirmed.
    restore_->request(entry);
}

}  // namespace velmora::app
