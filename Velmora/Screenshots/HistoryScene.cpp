/*
 * Builds a history with its own store, shows it in a HistoryView and saves a picture after a
 * second load has failed. The steps depend on their order. The first load must finish with events.
 * The reload then makes the receipt reader throw. Only after the error label is visible is the
 * view grabbed. The observer is detached before the view and the history go out of scope.
 */
#include "Velmora/Screenshots/HistoryScene.hpp"

#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QTemporaryDir>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <vector>

#include "Ostrakit/History/HistoryModel.hpp"
#include "Ostrakit/History/SQLiteSnapshotStore.hpp"
#include "Ostrakit/Records/Snapshot.hpp"
#include "Support/NewThread.hpp"
#include "Velmora/Components/GuiThread.hpp"
#include "Velmora/Navigation/MainWindowModel.hpp"
#include "Velmora/Screens/HistoryView.hpp"
#include "Velmora/Shell/AppModel.hpp"

namespace velmora::app {

namespace {

// Hands out the receipts once; every later read fails, as a receipt store that went missing does.
class FailingAfterFirstRead final : public ostrakit::ReceiptReading {
  public:
    explicit FailingAfterFirstRead(std::vector<ostrakit::ReceiptEntry> entries) : entries_(std::move(entries)) {}

    std::vector<ostrakit::ReceiptEntry> allEntries() override {
        // exchange returns the previous value: false on the first call and true on every later
        // call. Only the first call therefore gets the entries. The flag is atomic because loads
        // run on a new thread.
        if (read_.exchange(true)) {
            throw std::runtime_error("Die Quittungen der entfernten Einträge sind nicht lesbar.");
        }
        return entries_;
    }

  private:
    std::vector<ostrakit::ReceiptEntry> entries_;
    std::atomic<bool> read_{false};
};

// Each entry gets a fresh random id, and a backup path built from the item's label.
ostrakit::ReceiptEntry receiptOf(const ostrakit::AutostartItem& item, support::Date removedAt, bool privileged) {
    ostrakit::ReceiptEntry entry;
    entry.id = support::UUID::random();
    entry.label = item.label;
    entry.removedAt = removedAt;
    entry.receipt.label = item.label;
    entry.receipt.backupPath = "/Users/anna/Library/Application Support/Velmora/Backups/" + item.label + ".plist";
    entry.receipt.isPrivileged = privileged;
    return entry;
}

}  // namespace

bool writeHistoryWithRestoreAndLoadError(AppModel& appModel, const ostrakit::Snapshot& snapshot,
                                         const QString& file,
                                         const std::function<void(const std::function<bool()>&)>& waitFor) {
    // The scene needs two autostart items and one grant. Without them it returns false and writes
    // nothing.
    if (snapshot.autostartItems.size() < 2 || snapshot.grants.empty()) {
        return false;
    }
    // The store sits in a temporary folder that is deleted when this function returns.
    QTemporaryDir folder;
    const auto store = ostrakit::SQLiteSnapshotStore::open(folder.path().toStdString());
    const support::Date now = support::Date::now();
    const auto& removed = snapshot.autostartItems[0];
    const auto& alone = snapshot.autostartItems[1];
    // Saves an empty snapshot with two events: the first item removed two hours ago and the first
    // grant added 25 minutes ago.
    const auto stored = store->save(
        ostrakit::Snapshot{},
        {ostrakit::ChangeEvent(ostrakit::ChangeEvent::Kind::removed, ostrakit::ChangeSubject::autostartItem(removed),
                               std::nullopt, support::Date::fromUnixTime(now.unixTime() - 2 * 3600)),
         ostrakit::ChangeEvent(ostrakit::ChangeEvent::Kind::added, std::nullopt,
                               ostrakit::ChangeSubject::grant(snapshot.grants.front()),
                               support::Date::fromUnixTime(now.unixTime() - 25 * 60))});
    // The second item's receipt is two days old, privileged and tied to no event. The first item's
    // receipt is linked to the first stored event through eventID below.
    std::vector<ostrakit::ReceiptEntry> receipts{receiptOf(alone, support::Date::fromUnixTime(now.unixTime() - 2 * 86'400), true),
                                                 receiptOf(removed, support::Date::fromUnixTime(now.unixTime() - 2 * 3600), false)};
    receipts.back().eventID = stored.front().id;
    ostrakit::HistoryModel history(
        store, std::make_shared<FailingAfterFirstRead>(std::move(receipts)),
        [](std::function<void()> work) { support::runOnNewThread(std::move(work)); }, &runOnGuiThread);

    MainWindowModel window;
    HistoryView view(&appModel, HistoryView::Sources{&history, &appModel.actions(), {}}, &window);
    // The observer captures the view by reference, which is why it is cleared before returning.
    history.setObserver([&view](ostrakit::HistoryModel::Property) { view.historyChanged(); });
    view.resize(820, 420);
    view.show();
    // The first load shows the changes and the receipts; the second cannot read the receipts again.
    waitFor([&] { return !history.isLoading() && !history.events().empty(); });
    history.reload();
    waitFor([&] { return !history.isLoading() && history.loadError().has_value(); });
    // Delivers the notifications queued on the GUI thread after the failed load, before waiting
    // for the label to appear.
    QApplication::processEvents();
    waitFor([&] { return view.loadErrorLabel() != nullptr && view.loadErrorLabel()->isVisible(); });
    const bool written = view.grab().save(file);
    history.setObserver({});
    return written;
}

}  // namespace velmora::app
