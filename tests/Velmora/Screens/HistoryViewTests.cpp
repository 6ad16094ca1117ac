/*
 * The tests drive the history screen end to end and check its list rules without widgets. Each
 * fixture test stores changes in a SQLite snapshot store inside a fresh temporary folder, hands
 * out receipts through a stub reader, and opens a HistoryView that is wired to a HistoryModel, an
 * action runner rig, an app model and a window model. Most tests fill the store and the receipts
 * before calling open(), whose settle() waits until that first load is drawn. Data added later
 * shows only after the test makes the view load again, for example by changing the monitoring
 * state, finishing an action or showing the view anew. The free tests at the end cover the restore
 * button's states, the receipt removal line and HistoryListModel's content and row diffing on
 * their own.
 */
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QDialog>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <algorithm>
#include <mutex>

#include <QAccessible>
#include "../../Ostrakit/Presentation/ChangeEventFixtures.hpp"
#include "../AccessibleReader.hpp"
#include "../DrawnColours.hpp"
#include "../Exposed.hpp"
#include "../QtTestApp.hpp"
#include "../ReaderStops.hpp"
#include "../ShownTexts.hpp"
#include "../WaitFor.hpp"
#include "ActionRunnerRig.hpp"
#include "Ostrakit/History/HistoryModel.hpp"
#include "Ostrakit/History/SQLiteSnapshotStore.hpp"
#include "Velmora/Components/ActionConfirmationSheet.hpp"
#include "Velmora/Components/ActionResultBanner.hpp"
#include "Velmora/Components/BusyIndicator.hpp"
#include "Velmora/Components/ChangeRow.hpp"
#include "Velmora/Components/ConfirmationButtonRow.hpp"
#include "Velmora/Components/ElidingLabel.hpp"
#include "Velmora/Components/EmptyStateWidget.hpp"
#include "Velmora/Components/FilterMenu.hpp"
#include "Velmora/Components/Palette.hpp"
#include "Velmora/Components/SymbolIcons.hpp"
#include "Velmora/Navigation/MainWindowModel.hpp"
#include "Velmora/Screens/HistoryListModel.hpp"
#include "Velmora/Screens/HistoryRows.hpp"
#include "Velmora/Screens/HistoryView.hpp"
#include "Velmora/Shell/AppModel.hpp"

namespace velmora::app {
namespace {

using namespace ostrakit::testing;
using ostrakit::ChangeEvent;
using ostrakit::HistoryEvent;
using ostrakit::HistoryFilter;
using ostrakit::ReceiptEntry;
using support::Date;
using RowKind = HistoryListModel::RowKind;

// The fixed clock the view is given in open(), in seconds. Every relative time shown derives from
// it: a receipt removed at now - 160 lies 160 s back and reads as two minutes ago, since the text
// counts whole minutes.
constexpr double now = 1'000'000'000;

// The receipts as the app's store would hand them out; a test may make reading fail.
class ListedReceipts final : public ostrakit::ReceiptReading {
  public:
    // The HistoryModel runs its work on the global thread pool, so this read can run off the GUI
    // thread. A test that changes the entries while a load may be running must take the same
    // mutex, as the restore test does. When a failure is set, every read throws it, and the view
    // shows that message in its load error label.
    std::vector<ReceiptEntry> allEntries() override {
        std::lock_guard lock(mutex);
        if (failure) {
            throw std::runtime_error(*failure);
        }
        return entries;
    }
    // Guards entries and failure against a pool thread reading them while a test writes them.
    std::mutex mutex;
    // Handed out by copy, so a later edit by a test never changes a list that a load already
    // holds.
    std::vector<ReceiptEntry> entries;
    // When set, each read throws with this text instead of returning the entries.
    std::optional<std::string> failure;
};

// A removal carries its subject only in the first subject slot and leaves the second empty, the
// reverse of grantAdded. The label is what a receipt made with receiptFor names, but a receipt
// joins this change only through its eventID.
ChangeEvent agentRemoved(const std::string& label, double at) {
    return ChangeEvent(ChangeEvent::Kind::removed, subjectOf(itemOf(label)), std::nullopt, Date{at});
}

// Each n gives a distinct grant, because the client name is "App" plus n. Callers pass an earlier
// time for a larger n, so in a list shown newest first a larger n sits lower.
ChangeEvent grantAdded(int n, double at) {
    return ChangeEvent(ChangeEvent::Kind::added, std::nullopt,
                       subjectOf(grantOf("App" + std::to_string(n), "kTCCServiceCamera")), Date{at});
}

// A random id makes every call a distinct receipt, even for the same label. removedAt feeds the
// removal line. An eventID that equals a stored change's id puts the restore button into that
// change's row instead of the receipt section. privileged switches the removal line's domain:
// "System" when set, "Benutzer" when not.
ReceiptEntry receiptFor(const std::string& label, double at, std::optional<support::UUID> eventID = std::nullopt,
                        bool privileged = false) {
    ReceiptEntry entry;
    entry.id = support::UUID::random();
    entry.label = label;
    entry.removedAt = Date{at};
    entry.eventID = eventID;
    entry.receipt.label = label;
    entry.receipt.backupPath = "/Users/anna/Library/Application Support/Velmora/Backups/" + label + ".plist";
    entry.receipt.isPrivileged = privileged;
    return entry;
}

// Members are destroyed in reverse order. The tester therefore goes before the view whose model it
// watches, and the folder is removed only after the store and history that use it are gone.
class HistoryViewTests : public ::testing::Test {
  protected:
    // The application object must exist before any widget is made. Each test gets its own folder
    // and store, so no history carries over between tests. The model receives a runner that starts
    // background work on the global pool, plus the GUI queue on which its results come back.
    void SetUp() override {
        testing::application();
        ASSERT_TRUE(folder.isValid());
        store = ostrakit::SQLiteSnapshotStore::open(folder.path().toStdString());
        history = std::make_unique<ostrakit::HistoryModel>(
            store, receipts, [](std::function<void()> work) { QThreadPool::globalInstance()->start(std::move(work)); },
            testing::guiQueue());
    }

    // The order matters. The gated action is released first, and observers are detached next,
    // because their lambdas reach into the view. Only then is the view destroyed. The pool is then
    // drained so that no load still touches the store or the receipts, and finally posted events
    // are flushed.
    void TearDown() override {
        // A test that stopped early must not leave an action waiting for ever.
        if (!rig.coordinator->proceed.isFired()) {
            rig.coordinator->proceed.fire();
        }
        // Without these resets a late model or runner notification would call historyChanged or
        // actionsChanged on a destroyed view.
        history->setObserver({});
        rig.runner.setObserver({});
        rig.lock->removeObserver(lockToken);
        view.reset();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }

    // Stores the changes, oldest first in the list, as one scan would.
    std::vector<HistoryEvent> record(const std::vector<ChangeEvent>& events) {
        // The empty Snapshot stands for a scan with no state worth keeping. The returned
        // HistoryEvents carry the stored ids that tests give to receiptFor, to link a receipt to
        // its change.
        return store->save(ostrakit::Snapshot{}, events);
    }

    // Builds the screen over the fixture's sources. The mark-all-read callback counts its calls,
    // marks the store read and sets unreadCount to 0 in the app model, and that count is what the
    // rows' tint follows. The model, runner and lock observers are attached only once the view
    // exists, because each one calls into it. The view gets a fixed 800 by 600 size so the layout
    // checks have known room.
    void open() {
        view = std::make_unique<HistoryView>(
            &appModel,
            HistoryView::Sources{history.get(), &rig.runner, [this] {
                                     ++markAllReadCalls;
                                     store->markAllRead();
                                     ostrakit::MonitoringState state = appModel.monitoring();
                                     state.unreadCount = 0;
                                     appModel.setMonitoring(state);
                                 }},
            &window, [] { return Date{now}; });
        history->setObserver([this](ostrakit::HistoryModel::Property) { view->historyChanged(); });
        rig.runner.setObserver([this](ostrakit::ActionRunner::Property) { view->actionsChanged(); });
        lockToken = rig.lock->observe([this] {
            // The lock's observer can outlive a view that was already reset, so it forwards only
            // while a view exists.
            if (view) {
                view->actionsChanged();
            }
        });
        // Fatal mode makes any inconsistent insert, remove or change signal from the list model
        // abort the test at once.
        tester = std::make_unique<QAbstractItemModelTester>(view->listModel(),
                                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
        view->resize(800, 600);
        view->show();
        ASSERT_NO_FATAL_FAILURE(settle());
    }

    // Waits until the loaded history is drawn: the load applied, and the rows in view given their widgets.
    void settle() {
        // Both conditions are needed: a load can finish before the view has made widgets for the
        // rows now in sight. The wait gives up after 10 seconds.
        ASSERT_TRUE(testing::waitFor([&] { return !history->isLoading() && !view->isFillingRows(); }, 10000))
            << "the history's rows are drawn";
    }

    // The kinds of all rows in list order, read from the model and not from the widgets.
    std::vector<RowKind> kinds() const {
        std::vector<RowKind> result;
        for (const auto& row : view->listModel()->rows()) {
            result.push_back(row.kind);
        }
        return result;
    }

    int count(RowKind kind) const {
        const auto all = kinds();
        return static_cast<int>(std::count(all.begin(), all.end(), kind));
    }

    // The index of the first row of that kind. When no row has that kind, the result equals the
    // row count, so callers first make sure the kind is present.
    int rowOf(RowKind kind) const {
        const auto all = kinds();
        return static_cast<int>(std::find(all.begin(), all.end(), kind) - all.begin());
    }

    QTemporaryDir folder;
    std::shared_ptr<ostrakit::SQLiteSnapshotStore> store;
    std::shared_ptr<ListedReceipts> receipts = std::make_shared<ListedReceipts>();
    std::unique_ptr<ostrakit::HistoryModel> history;
    testing::ActionRunnerRig rig;
    AppModel appModel;
    MainWindowModel window;
    std::unique_ptr<HistoryView> view;
    std::unique_ptr<QAbstractItemModelTester> tester;
    int markAllReadCalls = 0;
    // Returned by observe() in open() and handed back to removeObserver in TearDown.
    ostrakit::HelperActivityLock::ObserverToken lockToken = 0;
};

// 250 changes against a page size of 100 give three pages: 100, then 200, then 250. A third page
// shorter than a full page means nothing older exists, so the load-more row goes away.
TEST_F(HistoryViewTests, PagesOlderChangesInWithoutRemakingTheRowsAlreadyShown) {
    std::vector<ChangeEvent> events;
    for (int n = 0; n < 250; ++n) {
        // Spaced one second apart and at least 1000 s old, so each change has its own time and the
        // order is fixed.
        events.push_back(grantAdded(n, now - 1000 - n));
    }
    record(events);
    open();

    EXPECT_EQ(count(RowKind::event), 100);
    ASSERT_EQ(kinds().back(), RowKind::loadMore);
    QWidget* firstRow = view->rowWidget(0);
    ASSERT_NE(firstRow, nullptr);

    auto* more = qobject_cast<LoadMoreRow*>(view->rowWidget(rowOf(RowKind::loadMore)));
    ASSERT_NE(more, nullptr);
    QTest::mouseClick(more->button(), Qt::LeftButton);
    // Only the screen's own redraw, not yet the page that is on its way.
    QCoreApplication::sendPostedEvents(view.get(), QEvent::MetaCall);
    // The load row offers no second load while the page is coming.
    auto* loading = qobject_cast<LoadMoreRow*>(view->rowWidget(rowOf(RowKind::loadMore)));
    EXPECT_TRUE(loading->isLoading());
    EXPECT_TRUE(loading->button()->isHidden());
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(count(RowKind::event), 200);
    // The same widget at row 0 shows that the page was inserted below the existing rows and that
    // the model was not reset.
    EXPECT_EQ(view->rowWidget(0), firstRow);

    more = qobject_cast<LoadMoreRow*>(view->rowWidget(rowOf(RowKind::loadMore)));
    QTest::mouseClick(more->button(), Qt::LeftButton);
    ASSERT_NO_FATAL_FAILURE(settle());
    // The last page came short: nothing older exists.
    EXPECT_EQ(count(RowKind::event), 250);
    EXPECT_EQ(count(RowKind::loadMore), 0);
    EXPECT_FALSE(view->isEmptyStateShown());
}

// Two stored changes with unreadCount 2 make both rows unread. Clicking the button goes through
// the callback set in open(), which drops the count to 0; the rows then lose their tint and bold
// title, and the button turns itself off.
TEST_F(HistoryViewTests, UnreadChangesAreTintedUntilEverythingIsMarkedRead) {
    record({grantAdded(1, now - 60), grantAdded(2, now - 30)});
    ostrakit::MonitoringState state;
    state.unreadCount = 2;
    appModel.setMonitoring(state);
    open();

    // Row 0 is the newest change: with no receipts there are no section headers above it.
    auto* row = qobject_cast<HistoryEventRow*>(view->rowWidget(0));
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->isTinted());
    EXPECT_TRUE(row->changeRow()->isTitleBold());
    // A change without a receipt offers nothing to restore.
    EXPECT_EQ(row->restoreButton(), nullptr);
    ASSERT_TRUE(view->markAllReadButton()->isEnabled());

    QTest::mouseClick(view->markAllReadButton(), Qt::LeftButton);
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(markAllReadCalls, 1);
    EXPECT_FALSE(view->markAllReadButton()->isEnabled());
    row = qobject_cast<HistoryEventRow*>(view->rowWidget(0));
    EXPECT_FALSE(row->isTinted());
    EXPECT_FALSE(row->changeRow()->isTitleBold());
}

// The empty state tells two cases apart by whether anything exists at all. With an empty history,
// even an active filter shows "Keine Änderungen". Once a change exists that the filter hides, it
// shows "Keine Treffer" and a reset button.
TEST_F(HistoryViewTests, EmptyStatesSayWhetherNothingHappenedOrTheFilterHidesIt) {
    open();
    ASSERT_TRUE(view->isEmptyStateShown());
    EXPECT_EQ(view->emptyState()->title(), QStringLiteral("Keine Änderungen"));
    EXPECT_EQ(view->emptyState()->symbol(), QStringLiteral("clock"));

    // A filter over an empty history still says nothing changed.
    window.setHistoryFilter(HistoryFilter{HistoryFilter::Category::security, std::nullopt, HistoryFilter::Period::all});
    EXPECT_EQ(view->emptyState()->title(), QStringLiteral("Keine Änderungen"));

    // The test records the change and then changes the monitoring state, so that the view loads
    // again; settle() waits for that load.
    record({grantAdded(1, now - 60)});
    ostrakit::MonitoringState state;
    state.unreadCount = 1;
    appModel.setMonitoring(state);
    ASSERT_NO_FATAL_FAILURE(settle());
    // The grant recorded here falls outside the security category, so the list still shows
    // nothing.
    ASSERT_TRUE(view->isEmptyStateShown());
    EXPECT_EQ(view->emptyState()->title(), QStringLiteral("Keine Treffer"));
    EXPECT_EQ(view->emptyState()->description(), QStringLiteral("Keine Änderung passt zu den gewählten Filtern."));
    EXPECT_TRUE(view->filterMenu()->isActive());

    auto* reset = view->emptyState()->findChild<QPushButton*>(QStringLiteral("emptyStateButton"));
    ASSERT_NE(reset, nullptr);
    QTest::mouseClick(reset, Qt::LeftButton);
    // The empty state's button restores the default filter, and the filter menu no longer counts
    // as active.
    EXPECT_EQ(window.historyFilter(), HistoryFilter{});
    EXPECT_FALSE(view->filterMenu()->isActive());
    EXPECT_FALSE(view->isEmptyStateShown());
    EXPECT_EQ(count(RowKind::event), 1);
}

// Reads the menu's entries in order and skips dividers, whose text is empty. The section titles
// "Art", "Änderung" and "Zeitraum" appear as entries too. The same list must come out of what
// assistive technology exposes for the menu. Triggering "Entfernt" writes only the kind into the
// window's filter and marks the menu active.
TEST_F(HistoryViewTests, TheFilterMenuOffersItsEntriesInReadingOrderAndWritesTheWindowsFilter) {
    open();
    QStringList entries;
    QAction* removed = nullptr;
    for (QAction* action : view->filterContent()->actions()) {
        if (!action->text().isEmpty()) {
            entries << action->text();
        }
        if (action->text() == QStringLiteral("Entfernt")) {
            removed = action;
        }
    }
    const QStringList expected{"Art", "Alle Arten", "Apps", "Berechtigungen", "Autostart", "Sicherheit",
                               "Änderung", "Alle Änderungen", "Neu", "Geändert", "Entfernt", "Zeitraum",
                               "Letzte 24 Stunden", "Letzte 7 Tage", "Letzte 30 Tage", "Gesamter Verlauf",
                               "Filter zurücksetzen"};
    EXPECT_EQ(entries, expected);
    // As assistive technology reads the open menu, dividers left out.
    QStringList exposed = testing::exposedItemNames(view->filterContent());
    exposed.removeAll(QString());
    EXPECT_EQ(exposed, expected);
    ASSERT_NE(removed, nullptr);
    removed->trigger();
    EXPECT_EQ(window.historyFilter().kind, ChangeEvent::Kind::removed);
    EXPECT_TRUE(view->filterMenu()->isActive());
}

// The receipt with the stored change's id joins that change's row. The receipt with no id stands
// alone under the receipt header, reading two minutes and "System" because it is 160 s old and
// privileged. So the list is header, lone receipt, events header, change.
TEST_F(HistoryViewTests, AReceiptIsOfferedInItsChangesRowOrOnItsOwn) {
    const auto stored = record({agentRemoved("de.example.joined", now - 600)});
    const ReceiptEntry joined = receiptFor("de.example.joined", now - 600, stored.front().id);
    const ReceiptEntry alone = receiptFor("de.example.alone", now - 160, std::nullopt, true);
    receipts->entries = {alone, joined};
    open();

    EXPECT_EQ(kinds(), (std::vector<RowKind>{RowKind::receiptsHeader, RowKind::receipt, RowKind::eventsHeader,
                                             RowKind::event}));
    auto* own = qobject_cast<RestorableReceiptRow*>(view->rowWidget(1));
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->labelText(), QStringLiteral("de.example.alone"));
    EXPECT_EQ(own->removalText(), QStringLiteral("Entfernt vor 2 Minuten · System"));
    auto* eventRow = qobject_cast<HistoryEventRow*>(view->rowWidget(3));
    ASSERT_NE(eventRow, nullptr);
    ASSERT_NE(eventRow->restoreButton(), nullptr);
    EXPECT_EQ(eventRow->restoreButton()->entry(), joined);

    // A category that cannot hold a removed launchd item hides the section.
    window.setHistoryFilter(HistoryFilter{HistoryFilter::Category::apps, std::nullopt, HistoryFilter::Period::all});
    EXPECT_EQ(count(RowKind::receipt), 0);
    EXPECT_EQ(count(RowKind::eventsHeader), 0);
}

// A change of a record with a very long name keeps its texts clear of its restore button, cut in the middle
// with the whole text in the tooltip; a receipt row keeps its label and its removal line together in the
// middle of the row's height.
TEST_F(HistoryViewTests, LongNamesStayClearOfTheRestoreButtonAndReceiptLinesStayTogether) {
    const std::string name = "de.example." + std::string(300, 'n') + ".Ende";
    const auto stored = record({agentRemoved(name, now - 600)});
    receipts->entries = {receiptFor("de.example.alone", now - 160, std::nullopt, true),
                         receiptFor(name, now - 600, stored.front().id)};
    open();
    ASSERT_EQ(kinds(), (std::vector<RowKind>{RowKind::receiptsHeader, RowKind::receipt, RowKind::eventsHeader,
                                             RowKind::event}));

    auto* eventRow = qobject_cast<HistoryEventRow*>(view->rowWidget(3));
    ASSERT_NE(eventRow, nullptr);
    ASSERT_NE(eventRow->restoreButton(), nullptr);
    const int buttonLeft = eventRow->restoreButton()->geometry().left();
    EXPECT_LE(eventRow->restoreButton()->geometry().right(), eventRow->width());
    for (const char* name : {"changeTitle", "changeBody", "changeTime"}) {
        SCOPED_TRACE(name);
        auto* text = eventRow->findChild<QLabel*>(QString::fromLatin1(name));
        ASSERT_NE(text, nullptr);
        EXPECT_LT(text->mapTo(eventRow, QPoint(text->width(), 0)).x(), buttonLeft);
    }
    // The name stands in the body, which keeps two lines and ends in an ellipsis.
    auto* body = eventRow->findChild<ElidingLabel*>(QStringLiteral("changeBody"));
    ASSERT_NE(body, nullptr);
    EXPECT_TRUE(body->isElided());
    EXPECT_TRUE(body->shownText().endsWith(QChar(0x2026)));
    // The body wraps to two lines at its current contents width and then elides, rather than
    // growing to fit the whole name.
    EXPECT_EQ(ElidingLabel::lineCount(body->shownText(), body->font(), body->contentsRect().width()), 2);
    EXPECT_TRUE(body->toolTip().contains(QString::fromStdString(name)));

    auto* receipt = qobject_cast<RestorableReceiptRow*>(view->rowWidget(1));
    ASSERT_NE(receipt, nullptr);
    auto* label = receipt->findChild<QWidget*>(QStringLiteral("receiptLabel"));
    auto* line = receipt->findChild<QWidget*>(QStringLiteral("receiptRemoval"));
    // The gap between the label's bottom and the removal line's top must lie between 0 and 4 px.
    // The room above the label and below the line must match within 4 px, which keeps the pair
    // centred.
    const int labelBottom = label->mapTo(receipt, QPoint(0, label->height())).y();
    const int lineTop = line->mapTo(receipt, QPoint(0, 0)).y();
    EXPECT_GE(lineTop - labelBottom, 0);
    EXPECT_LE(lineTop - labelBottom, 4);
    // Above the label as much room as below the line.
    const int above = label->mapTo(receipt, QPoint(0, 0)).y();
    const int below = receipt->height() - line->mapTo(receipt, QPoint(0, line->height())).y();
    EXPECT_NEAR(above, below, 4);
}

// First a cancel by Escape and then by Return, neither of which may restore anything. Then a
// confirmed restore runs under a gated coordinator: it waits until proceed fires, so the test can
// see the restoring state in between. When it finishes, the result banner shows and the list is
// reloaded.
TEST_F(HistoryViewTests, ARestoreAsksFirstShowsItsProgressAndItsOutcome) {
    const ReceiptEntry entry = receiptFor("de.example.agent", now - 120);
    receipts->entries = {entry};
    open();
    // Row 0 is the receipts header, so the lone receipt is row 1.
    auto* row = qobject_cast<RestorableReceiptRow*>(view->rowWidget(1));
    ASSERT_NE(row, nullptr);

    // Cancelling changes nothing.
    QTest::mouseClick(row->restoreButton()->button(), Qt::LeftButton);
    ASSERT_NE(view->confirmation(), nullptr);
    EXPECT_EQ(view->pendingRestore(), entry);
    QTest::keyClick(view->confirmation(), Qt::Key_Escape);
    EXPECT_TRUE(testing::waitFor([&] { return view->confirmation() == nullptr; })) << "the question is gone";
    EXPECT_FALSE(view->pendingRestore().has_value());
    EXPECT_TRUE(rig.coordinator->restored.empty());

    // Return cancels as well: the confirm button must be clicked.
    QTest::mouseClick(row->restoreButton()->button(), Qt::LeftButton);
    QTest::keyClick(view->confirmation(), Qt::Key_Return);
    EXPECT_TRUE(testing::waitFor([&] { return view->confirmation() == nullptr; })) << "the question is gone";
    EXPECT_TRUE(rig.coordinator->restored.empty());

    // While gated, the coordinator holds the restore until proceed fires, which leaves time to
    // check the spinner.
    rig.coordinator->gated = true;
    QTest::mouseClick(row->restoreButton()->button(), Qt::LeftButton);
    QPushButton* confirm = view->confirmation()->buttonRow()->confirmButton();
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->text(), QStringLiteral("Wiederherstellen"));
    QTest::mouseClick(confirm, Qt::LeftButton);
    ASSERT_TRUE(testing::waitFor([&] {
        return row->restoreButton()->state() == RestoreButtonState::restoring;
    })) << "the row spins";
    EXPECT_TRUE(row->restoreButton()->button()->isHidden());
    EXPECT_FALSE(row->restoreButton()->progress()->isHidden());
    EXPECT_EQ(row->restoreButton()->progress()->accessibleName(), QStringLiteral("Wird wiederhergestellt"));

    // The restore put the item back, so the store no longer lists its receipt.
    {
        // The lock is needed here: loads may already run on the pool while the restore is under
        // way.
        std::lock_guard lock(receipts->mutex);
        receipts->entries.clear();
    }
    rig.coordinator->proceed.fire();
    ASSERT_TRUE(testing::waitFor([&] { return view->isShowingResult(); }, 10000));
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(rig.coordinator->restored, std::vector<support::UUID>{entry.id});
    // The reload after the restore reads the emptied receipts, so the receipt row is gone.
    EXPECT_EQ(count(RowKind::receipt), 0);

    // Closing the banner reloads once more.
    QTest::mouseClick(view->resultBanner()->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(view->isShowingResult());
}

// Names are outside input and may hold "&": every row shows them as they are, and so does the restore's
// question, which names the receipt's label in its title.
TEST_F(HistoryViewTests, NamesHoldingAmpersandsShowAsTheyAreInTheRowsAndTheRestoreQuestion) {
    const QString joinedLabel = QStringLiteral("de.bits&bytes.sync");
    const QString aloneLabel = QStringLiteral("de.ebbe&&flut.agent");
    const QString grantClient = QStringLiteral("Bits & Bytes");
    const QString appName = QStringLiteral("Ebbe && Flut");
    const QStringList names{joinedLabel, aloneLabel, grantClient, appName};
    const auto stored = record(
        {agentRemoved(joinedLabel.toStdString(), now - 600),
         ChangeEvent(ChangeEvent::Kind::added, std::nullopt,
                     subjectOf(grantOf(grantClient.toStdString(), "kTCCServiceCamera")), Date{now - 300}),
         ChangeEvent(ChangeEvent::Kind::added, std::nullopt, subjectOf(appOf(appName.toStdString())),
                     Date{now - 200})});
    // The id of the stored removal is looked up by kind, not by position, so the joined receipt
    // links to the right change.
    const auto removal = std::find_if(stored.begin(), stored.end(), [](const HistoryEvent& event) {
        return event.event.kind() == ChangeEvent::Kind::removed;
    });
    ASSERT_NE(removal, stored.end());
    receipts->entries = {receiptFor(aloneLabel.toStdString(), now - 160),
                         receiptFor(joinedLabel.toStdString(), now - 600, removal->id)};
    open();

    testing::ShownTexts rows;
    rows.addWidget(view.get());
    testing::expectNamesIntact(rows, names, names);

    auto* receipt = qobject_cast<RestorableReceiptRow*>(view->rowWidget(1));
    ASSERT_NE(receipt, nullptr);
    QTest::mouseClick(receipt->restoreButton()->button(), Qt::LeftButton);
    ASSERT_NE(view->confirmation(), nullptr);
    testing::ShownTexts question;
    question.addWidget(view->confirmation());
    testing::expectNamesIntact(question, {aloneLabel}, names);
    QTest::keyClick(view->confirmation(), Qt::Key_Escape);
    EXPECT_TRUE(testing::waitFor([&] { return view->confirmation() == nullptr; })) << "the question is gone";
}

// A reset started from the permissions screen finishes while the history screen is open. Its
// outcome banner belongs to that other screen, so the history shows none, but the history still
// reloads and picks up the change recorded just before.
TEST_F(HistoryViewTests, AnOutcomeOfAnotherScreenIsNotShownButReloadsTheHistory) {
    open();
    EXPECT_EQ(count(RowKind::event), 0);
    record({grantAdded(1, now - 60)});
    bool finished = false;
    rig.runner.resetPermission(grantOf("Foo", "kTCCServiceCamera"), ostrakit::ActionContext::permissions,
                               [&] { finished = true; });
    ASSERT_TRUE(testing::waitFor([&] { return finished; }, 10000));
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_FALSE(view->isShowingResult());
    EXPECT_EQ(count(RowKind::event), 1);
}

// When the receipt read fails, the error label carries the thrown message. Because nothing loaded,
// the empty state shows as well.
TEST_F(HistoryViewTests, AFailedLoadIsShownAboveWhatWasLoadedBefore) {
    receipts->failure = "Quittungen nicht lesbar";
    open();
    ASSERT_NE(view->loadErrorLabel(), nullptr);
    EXPECT_FALSE(view->loadErrorLabel()->isHidden());
    EXPECT_TRUE(view->loadErrorLabel()->text().contains(QStringLiteral("Quittungen nicht lesbar")));
    EXPECT_TRUE(view->isEmptyStateShown());
}

// The result banner and the load error are the list's first rows, in that order: they scroll away with
// the changes rather than standing fixed above the list, and take the height their texts need.
TEST_F(HistoryViewTests, TheResultBannerAndTheLoadErrorAreTheListsFirstRowsAndScrollWithIt) {
    std::vector<ChangeEvent> events;
    for (int i = 0; i < 40; ++i) {
        events.push_back(grantAdded(i, now - 3600 - i));
    }
    record(events);
    receipts->failure = "Quittungen nicht lesbar";
    open();
    bool finished = false;
    rig.runner.restore(receiptFor("de.example.agent", now - 120), ostrakit::ActionContext::history,
                       [&] { finished = true; });
    ASSERT_TRUE(testing::waitFor([&] { return finished; }, 10000));
    ASSERT_NO_FATAL_FAILURE(settle());
    QWidget* viewport = view->list()->viewport();
    auto* banner = view->findChild<ActionResultBanner*>();
    auto* error = view->findChild<QLabel*>(QStringLiteral("historyLoadError"));
    ASSERT_NE(banner, nullptr);
    ASSERT_NE(error, nullptr);
    ASSERT_TRUE(viewport->isAncestorOf(banner));
    ASSERT_TRUE(viewport->isAncestorOf(error));
    EXPECT_TRUE(banner->isVisible());
    EXPECT_TRUE(error->text().contains(QStringLiteral("Quittungen nicht lesbar")));
    const auto top = [viewport](QWidget* widget) { return widget->mapTo(viewport, QPoint(0, 0)).y(); };
    EXPECT_GE(top(banner), 0);
    // The banner's bottom edge must lie at or above the error's top edge.
    EXPECT_LT(top(banner) + banner->height(), top(error) + 1) << "the error stands below the banner";
    // Each row is as high as its widget needs: nothing of the banner is cut.
    const QRect bannerRow = view->list()->visualRect(view->listModel()->index(0, 0));
    // The banner must be at least as tall as its height for its width, and its row's rectangle
    // must hold all of it.
    EXPECT_GE(banner->height(), banner->heightForWidth(banner->width()));
    EXPECT_LE(top(banner) + banner->height(), bannerRow.bottom() + 1);
    // The changes follow below them.
    QWidget* firstChange = view->rowWidget(2);
    ASSERT_NE(qobject_cast<HistoryEventRow*>(firstChange), nullptr);
    EXPECT_GE(top(firstChange), top(error) + error->height());

    // Scrolled down, both are gone from sight with the first changes.
    QScrollBar* scroll = view->list()->verticalScrollBar();
    ASSERT_GT(scroll->maximum(), 0);
    scroll->setValue(scroll->maximum());
    EXPECT_TRUE(testing::waitFor([&] { return top(banner) + banner->height() < 1; }))
        << "the banner scrolled away";
    EXPECT_TRUE(testing::waitFor([&] { return top(error) + error->height() < 1; }))
        << "the error scrolled away";
}

// The button's state comes from the runner and the helper lock, and it updates on refresh(). A
// maintenance activity on the lock blocks it. A running restore of its own receipt makes it spin,
// while a button for any other receipt is blocked meanwhile. Once the runner has no running
// record, it is ready again.
TEST(RestoreButtonTests, FollowsTheRunnersStateAndOnlyItsOwnRestoreSpins) {
    testing::application();
    testing::ActionRunnerRig rig;
    const ReceiptEntry entry = receiptFor("de.example.agent", now);
    RestoreButton button(entry, rig.runner, [] {});
    EXPECT_EQ(button.state(), RestoreButtonState::ready);
    EXPECT_TRUE(button.button()->isEnabled());
    EXPECT_EQ(button.button()->toolTip(), QStringLiteral("Gesicherte Plist zurücklegen"));

    rig.lock->setCurrent(ostrakit::HelperActivityLock::Activity::helperMaintenance);
    button.refresh();
    EXPECT_EQ(button.state(), RestoreButtonState::blocked);
    EXPECT_FALSE(button.button()->isEnabled());
    rig.lock->setCurrent(std::nullopt);

    rig.coordinator->gated = true;
    rig.runner.restore(entry, ostrakit::ActionContext::history);
    button.refresh();
    EXPECT_EQ(button.state(), RestoreButtonState::restoring);
    // Made while the first restore is still gated, so its state reflects a restore of a different
    // entry.
    RestoreButton other(receiptFor("de.example.other", now), rig.runner, [] {});
    EXPECT_EQ(other.state(), RestoreButtonState::blocked);
    rig.coordinator->proceed.fire();
    ASSERT_TRUE(testing::waitFor([&] { return !rig.runner.runningRecordID().has_value(); }, 10000));
    button.refresh();
    EXPECT_EQ(button.state(), RestoreButtonState::ready);
}

// The clock stands at minute + 45. An entry 10 s after the minute start is 35 s old and reads
// "jetzt". An entry an hour in the future also reads "jetzt", rather than a time ahead. One minute
// before the start is 105 s back, and this reads as one minute, so part minutes are dropped. The
// privileged flag picks "System" over "Benutzer".
TEST(RestorableReceiptRowTests, TheRemovalLineNamesTheDomainAndNeverLiesInTheFuture) {
    testing::application();
    struct Case {
        double removedAt;
        bool privileged;
        QString line;
    };
    // 45 s into a minute.
    constexpr double minute = 999'999'960;
    const std::vector<Case> cases{
        {minute + 10, false, QStringLiteral("Entfernt jetzt · Benutzer")},
        {minute + 3600, false, QStringLiteral("Entfernt jetzt · Benutzer")},
        {minute - 60, true, QStringLiteral("Entfernt vor 1 Minute · System")},
        {minute - 3 * 86400, true, QStringLiteral("Entfernt vor 3 Tagen · System")},
    };
    for (const Case& c : cases) {
        const auto entry = receiptFor("x", c.removedAt, std::nullopt, c.privileged);
        EXPECT_EQ(RestorableReceiptRow::removalLine(entry, Date{minute + 45}), c.line) << c.removedAt;
    }
}

// The list's rules, without widgets.
TEST(HistoryListModelTests, TheLoadMoreRowAndTheEmptyStateFollowTheFilterAndThePaging) {
    const auto oldest = HistoryEvent{support::UUID::random(), grantAdded(1, now - 86400), false};
    const auto newer = HistoryEvent{support::UUID::random(), grantAdded(2, now - 100), false};
    struct Case {
        const char* name;
        std::vector<HistoryEvent> events;
        bool hasMore;
        HistoryFilter::Period period;
        bool loadMoreShown;
        bool isEmpty;
    };
    const std::vector<Case> cases{
        {"more pages, whole history", {newer, oldest}, true, HistoryFilter::Period::all, true, false},
        // The oldest event lies exactly at the day's cutoff: nothing older can match.
        {"oldest at the cutoff", {newer, oldest}, true, HistoryFilter::Period::day, false, false},
        {"no more pages", {newer, oldest}, false, HistoryFilter::Period::all, false, false},
        // Only older events loaded for a short period: no row shows, but no empty state either.
        {"nothing matching yet", {oldest}, true, HistoryFilter::Period::day, false, false},
        {"nothing at all", {}, false, HistoryFilter::Period::all, false, true},
    };
    for (const Case& c : cases) {
        HistoryListModel::Input input;
        input.events = c.events;
        input.hasMore = c.hasMore;
        input.filter.period = c.period;
        input.now = Date{now};
        const auto content = HistoryListModel::content(input);
        // A load-more row counts only as the last row; an empty row list means there is none.
        const bool loadMore = !content.rows.empty() && content.rows.back().kind == RowKind::loadMore;
        EXPECT_EQ(loadMore, c.loadMoreShown) << c.name;
        EXPECT_EQ(content.isEmpty, c.isEmpty) << c.name;
    }
}

// Rows are matched by their event's id across calls to setRows. Adding two events before the
// load-more row sends one insertion of rows 2 to 3. Marking all four events read changes their
// data in place, four changes, and dropping the load-more row is one removal, with no reset in
// either step.
TEST(HistoryListModelTests, NewRowsAreAppliedAsTheSmallestChange) {
    testing::application();
    HistoryListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    auto eventRow = [](int n, bool read) {
        HistoryListModel::Row row;
        row.kind = RowKind::event;
        row.event = std::make_shared<const HistoryEvent>(HistoryEvent{
            support::UUID::fromBytes(std::string(15, '\0') + char(n)).value(), grantAdded(n, now - n), read});
        return row;
    };
    HistoryListModel::Row more;
    more.kind = RowKind::loadMore;
    model.setRows({eventRow(1, false), eventRow(2, false), more});

    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setRows({eventRow(1, false), eventRow(2, false), eventRow(3, false), eventRow(4, false), more});
    ASSERT_EQ(inserted.count(), 1);
    // The signal's arguments are the parent, the first row and the last row, here 2 and 3.
    EXPECT_EQ(inserted.front().at(1).toInt(), 2);
    EXPECT_EQ(inserted.front().at(2).toInt(), 3);
    EXPECT_EQ(changed.count(), 0);

    model.setRows({eventRow(1, true), eventRow(2, true), eventRow(3, true), eventRow(4, true)});
    EXPECT_EQ(changed.count(), 4);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(model.rowCount(), 4);
    EXPECT_TRUE(model.row(0).event->isRead);
}

// Where a label's text stands on its baseline, from its geometry in `row` and its font: a plain label places
// its line as its vertical alignment says, an eliding label draws its lines from the top.
int drawnBaseline(const QLabel* label, const QWidget* row) {
    const QFontMetrics metrics(label->font());
    const QRect area = label->contentsRect();
    int top = area.top();
    if (qobject_cast<const ElidingLabel*>(label) == nullptr) {
        if (label->alignment() & Qt::AlignVCenter) {
            top = area.top() + (area.height() - metrics.height()) / 2;
        } else if (label->alignment() & Qt::AlignBottom) {
            top = area.bottom() + 1 - metrics.height();
        }
    }
    return label->mapTo(row, QPoint(0, top)).y() + metrics.ascent();
}

// Whether `label` draws its text in the secondary colour: the colour its drawing takes, and no pixel of its
// text as dark as black text.
void expectSecondaryText(QLabel* label) {
    // Three checks: the palette's foreground colour, then no pixel within a tolerance of 40 of
    // black, then the secondary colour as laid over the ground colour actually drawn. The ground
    // is read from the top-left pixel, which the check takes as background.
    ASSERT_NE(label, nullptr);
    SCOPED_TRACE(label->objectName().toStdString());
    EXPECT_EQ(label->palette().color(QPalette::Active, label->foregroundRole()), Palette::secondaryText());
    const QImage drawn = testing::DrawnColours::of(*label);
    EXPECT_FALSE(testing::DrawnColours::shows(drawn, Qt::black, 40)) << "schwarz gezeichnet";
    const QColor ground = drawn.pixelColor(0, 0);
    EXPECT_TRUE(testing::DrawnColours::shows(drawn, testing::DrawnColours::over(Palette::secondaryText(), ground)));
}

// In the list, a change row draws its time and body in the secondary colour, its time on the title's
// baseline and its body right under the title, whatever height the list gives the row; the load error
// stands beside its warning symbol in the secondary colour.
TEST_F(HistoryViewTests, ChangeRowsInTheListDrawSecondaryTextsOnTheTitlesBaselineAndTheErrorWithItsSymbol) {
    const auto stored = record({agentRemoved("de.example.agent", now - 600), grantAdded(1, now - 300)});
    receipts->entries = {receiptFor("de.example.agent", now - 600, stored.front().id)};
    open();
    ASSERT_EQ(count(RowKind::event), 2);
    for (int row = rowOf(RowKind::event); row < static_cast<int>(kinds().size()); ++row) {
        SCOPED_TRACE(row);
        ASSERT_TRUE(testing::waitFor([&] { return qobject_cast<HistoryEventRow*>(view->rowWidget(row)) != nullptr &&
                                                  view->rowWidget(row)->isVisible(); }));
        auto* eventRow = qobject_cast<HistoryEventRow*>(view->rowWidget(row));
        auto* title = eventRow->findChild<QLabel*>(QStringLiteral("changeTitle"));
        auto* time = eventRow->findChild<QLabel*>(QStringLiteral("changeTime"));
        auto* body = eventRow->findChild<QLabel*>(QStringLiteral("changeBody"));
        ASSERT_NE(title, nullptr);
        expectSecondaryText(time);
        expectSecondaryText(body);
        EXPECT_NEAR(drawnBaseline(time, eventRow), drawnBaseline(title, eventRow), 1);
        // The title's one line ends a line's height below where it starts; the body's text starts at its top.
        const int titleBottom = title->mapTo(eventRow, QPoint(0, title->contentsRect().top())).y() +
                                QFontMetrics(title->font()).lineSpacing();
        EXPECT_NEAR(body->mapTo(eventRow, QPoint(0, 0)).y() - titleBottom, 2, 1);
    }

    receipts->failure = "Quittungen nicht lesbar";
    view->hide();
    view->show();
    ASSERT_TRUE(testing::waitFor([&] { return view->loadErrorLabel() != nullptr && view->loadErrorLabel()->isVisible(); }));
    QLabel* error = view->loadErrorLabel();
    expectSecondaryText(error);
    // Only direct children of the error's parent are searched, so the symbol found is the one
    // beside the label.
    auto* symbol = error->parentWidget()->findChild<SymbolLabel*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(symbol, nullptr);
    EXPECT_FALSE(symbol->isHidden());
    EXPECT_EQ(symbol->symbol(), QStringLiteral("exclamationmark.triangle"));
    // A symbol name unknown to SymbolIcons would be drawn only as a plain circle.
    EXPECT_TRUE(SymbolIcons::isKnown(symbol->symbol().toStdString())) << "drawn as a plain circle";
    EXPECT_EQ(symbol->color(), Palette::secondaryText());
}

// What a screen reader finds in the list: each change as one element that says its title, its time and its
// body, each receipt with its removal line, and the restore and load-more buttons, which do what a click
// does when pressed through the accessibility interface.
TEST_F(HistoryViewTests, AScreenReaderHearsEachRowAsOneAndPressesItsButtons) {
    testing::AccessibleReader reader;
    std::vector<ChangeEvent> events{agentRemoved("de.example.agent", now - 60)};
    for (int n = 0; n < 120; ++n) {
        events.push_back(grantAdded(n, now - 3600 - n));
    }
    const auto stored = record(events);
    const auto removal = std::find_if(stored.begin(), stored.end(), [](const HistoryEvent& event) {
        return event.event.kind() == ChangeEvent::Kind::removed;
    });
    ASSERT_NE(removal, stored.end());
    const ReceiptEntry joined = receiptFor("de.example.agent", now - 60, removal->id);
    const ReceiptEntry alone = receiptFor("de.example.alone", now - 160);
    receipts->entries = {joined, alone};
    open();
    ASSERT_EQ(count(RowKind::loadMore), 1);

    // Walks the accessibility tree from the view through an explicit stack, so children are
    // visited depth first. Invalid or null interfaces are skipped together with anything below
    // them.
    const auto nodes = [&] {
        std::vector<QAccessibleInterface*> found;
        std::vector<QAccessibleInterface*> queue{QAccessible::queryAccessibleInterface(view.get())};
        while (!queue.empty()) {
            QAccessibleInterface* node = queue.back();
            queue.pop_back();
            if (node == nullptr || !node->isValid()) {
                continue;
            }
            found.push_back(node);
            for (int i = 0; i < node->childCount(); ++i) {
                queue.push_back(node->child(i));
            }
        }
        return found;
    };
    const auto named = [&](QAccessible::Role role, const QString& name) {
        std::vector<QAccessibleInterface*> matching;
        for (QAccessibleInterface* node : nodes()) {
            if (node->role() == role && node->text(QAccessible::Name) == name) {
                matching.push_back(node);
            }
        }
        return matching;
    };
    // Asserts that the node offers the press action before invoking it, so a missing action fails
    // the test rather than doing nothing.
    const auto press = [](QAccessibleInterface* node) {
        QAccessibleActionInterface* actions = node->actionInterface();
        ASSERT_NE(actions, nullptr);
        ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
        actions->doAction(QAccessibleActionInterface::pressAction());
    };

    // The change with its receipt: one element reading what the row draws, holding only its button.
    auto* eventRow = qobject_cast<HistoryEventRow*>(view->rowWidget(rowOf(RowKind::event)));
    ASSERT_NE(eventRow, nullptr);
    const ChangeRow* change = eventRow->changeRow();
    // The one list item must read title, time and body joined by ", ". No separate static text
    // with the title may exist, or a screen reader would read the title twice.
    const QString spoken = change->titleText() + QStringLiteral(", ") + change->timeText() +
                           QStringLiteral(", ") + change->bodyText();
    const auto rows = named(QAccessible::ListItem, spoken);
    ASSERT_EQ(rows.size(), 1u) << spoken.toStdString();
    EXPECT_TRUE(named(QAccessible::StaticText, change->titleText()).empty()) << "the title is read on its own";
    ASSERT_EQ(rows.front()->childCount(), 1);
    QAccessibleInterface* restore = rows.front()->child(0);
    EXPECT_EQ(restore->role(), QAccessible::Button);
    EXPECT_EQ(restore->text(QAccessible::Name), QStringLiteral("Wiederherstellen …"));
    ASSERT_NO_FATAL_FAILURE(press(restore));
    ASSERT_TRUE(testing::waitFor([&] { return view->confirmation() != nullptr; }));
    EXPECT_EQ(view->pendingRestore(), joined);
    QTest::keyClick(view->confirmation(), Qt::Key_Escape);
    ASSERT_TRUE(testing::waitFor([&] { return view->confirmation() == nullptr; }));

    // The receipt on its own: its label and removal line as one, and its own restore button.
    auto* receiptRow = qobject_cast<RestorableReceiptRow*>(view->rowWidget(rowOf(RowKind::receipt)));
    ASSERT_NE(receiptRow, nullptr);
    const auto receiptNodes =
        named(QAccessible::ListItem, receiptRow->labelText() + QStringLiteral(", ") + receiptRow->removalText());
    ASSERT_EQ(receiptNodes.size(), 1u);
    ASSERT_EQ(receiptNodes.front()->childCount(), 1);
    // Pressing the receipt's only child must open the question for the lone receipt, the same as a
    // mouse click.
    ASSERT_NO_FATAL_FAILURE(press(receiptNodes.front()->child(0)));
    ASSERT_TRUE(testing::waitFor([&] { return view->confirmation() != nullptr; }));
    EXPECT_EQ(view->pendingRestore(), alone);
    QTest::keyClick(view->confirmation(), Qt::Key_Escape);
    ASSERT_TRUE(testing::waitFor([&] { return view->confirmation() == nullptr; }));

    // The load-more button is found below the fold, and pressing it loads the next page.
    const auto loadMore = named(QAccessible::Button, QStringLiteral("Ältere Änderungen laden"));
    ASSERT_EQ(loadMore.size(), 1u);
    ASSERT_NO_FATAL_FAILURE(press(loadMore.front()));
    // The first page held 100 of the 121 changes, and the next page brings the remaining 21.
    ASSERT_TRUE(testing::waitFor([&] { return count(RowKind::event) == 121; }, 10000));
}

// Every row a screen reader meets in the list has a name, the load-more row too, whether it offers its
// link or shows that the next page is loading; so has every stop of the Tab key.
TEST_F(HistoryViewTests, AScreenReaderMeetsNoUnnamedRowOrStop) {
    testing::AccessibleReader reader;
    std::vector<ChangeEvent> events{agentRemoved("de.example.agent", now - 60)};
    for (int n = 0; n < 120; ++n) {
        events.push_back(grantAdded(n, now - 3600 - n));
    }
    record(events);
    receipts->entries = {receiptFor("de.example.alone", now - 160)};
    open();
    ASSERT_EQ(count(RowKind::loadMore), 1);
    ASSERT_TRUE(testing::waitFor([&] { return view->rowWidget(rowOf(RowKind::loadMore)) != nullptr; }));
    EXPECT_TRUE(testing::nothingUnnamedToRead(view.get()));
    // The Tab check needs an active window, so the test waits until the view has become active.
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    EXPECT_TRUE(testing::nothingUnnamedOnTab(view.get()));

    for (const bool loading : {false, true}) {
        SCOPED_TRACE(loading);
        LoadMoreRow row(loading, [] {});
        row.resize(400, 40);
        row.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(&row);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->role(), QAccessible::ListItem);
        EXPECT_TRUE(testing::nothingUnnamedToRead(&row));
    }
}

}  // namespace
}  // namespace velmora::app
