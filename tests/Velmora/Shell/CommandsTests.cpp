// The menu commands: the scan command follows the scanning flag, the removal command the action the
// focused view publishes. Driven by key presses on a real window, offscreen.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QTest>
#include <QVBoxLayout>

#include "../QtTestApp.hpp"
#include "Velmora/Shell/AppCommands.hpp"
#include "Velmora/Shell/AppModel.hpp"
#include "Velmora/Shell/RemoveAppAction.hpp"
#include "Velmora/Shell/ScanCommands.hpp"

namespace velmora::app {
namespace {

// A list that offers the removal of its selected row while no sheet is open.
class AppList final : public QListWidget, public RemoveAppPublisher {
  public:
    // removals counts how often a published action has run, and removed keeps the row name of the
    // latest run.
    int removals = 0;
    QString removed;
    // While true, removeSelectedApp offers nothing, standing in for an open sheet.
    bool sheetOpen = false;

    AppList() {
        addItems({QStringLiteral("Notizwerk"), QStringLiteral("Zeitwaage")});
        // Each selection change announces that the offered action may differ, so the removal
        // command's enabled state can be brought up to date.
        connect(this, &QListWidget::itemSelectionChanged, [] { publishedActionChanged(); });
    }
    // Offers nothing while a sheet is open or no row is selected; otherwise an action bound to the
    // first selected row.
    std::optional<RemoveAppAction> removeSelectedApp() const override {
        if (sheetOpen || selectedItems().isEmpty()) {
            return std::nullopt;
        }
        const QString name = selectedItems().first()->text();
        // The method is const, but the returned action must update this list's counters when it
        // runs later.
        auto* self = const_cast<AppList*>(this);
        // The name is captured when the action is published, so running it removes the row
        // selected then, even if the selection moves afterwards.
        return RemoveAppAction{[self, name] {
            ++self->removals;
            self->removed = name;
        }};
    }
};

class CommandsTests : public ::testing::Test {
  protected:
    void SetUp() override {
        auto* content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        search = new QLineEdit;
        list = new AppList;
        layout->addWidget(search);
        layout->addWidget(list);
        window.setCentralWidget(content);
        // Both actions sit in the menu bar so that their shortcuts reach them through the window.
        window.menuBar()->addMenu(QStringLiteral("Bearbeiten"))->addAction(commands.removeAppAction());
        window.menuBar()->addMenu(QStringLiteral("Darstellung"))->addAction(scan.scanAction());
        window.show();
        window.activateWindow();
        // The key clicks below go through the window's shortcuts, which need it active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // First: every widget below needs the application.
    QApplication& app = testing::application();
    AppModel appModel;
    QMainWindow window;
    QLineEdit* search = nullptr;
    AppList* list = nullptr;
    AppCommands commands;
    // Declared after appModel, so it is built on a model that already exists and destroyed before
    // that model.
    ScanCommands scan{appModel};
};

TEST_F(CommandsTests, TheScanCommandAsksForAScanAndIsDisabledWhileOneRuns) {
    int scans = 0;
    // The request replaces a real scan, so each triggering shows up as one count.
    appModel.setScanRequest([&] { ++scans; });
    EXPECT_EQ(scan.scanAction()->text(), QStringLiteral("Jetzt scannen"));
    EXPECT_EQ(scan.scanAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
    QTest::keyClick(&window, Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(scans, 1);

    ostrakit::MonitoringState scanning;
    scanning.isScanning = true;
    // A state with isScanning set disables the action, and the same key press then leaves the
    // count at 1.
    appModel.setMonitoring(scanning);
    EXPECT_FALSE(scan.scanAction()->isEnabled());
    QTest::keyClick(&window, Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(scans, 1);

    // A default state has isScanning false, which enables the action again.
    appModel.setMonitoring({});
    EXPECT_TRUE(scan.scanAction()->isEnabled());
}

TEST_F(CommandsTests, WithoutAnEngineTheScanCommandStaysEnabledAndDoesNothing) {
    // A model built with no environment has no engine; triggering must not make it report a scan.
    AppModel detached;
    ScanCommands command(detached);
    EXPECT_FALSE(detached.hasEngine());
    EXPECT_TRUE(command.scanAction()->isEnabled());
    command.scanAction()->trigger();
    EXPECT_FALSE(detached.monitoring().isScanning);
}

TEST_F(CommandsTests, TheRemovalCommandRunsWhatTheFocusedListPublishes) {
    QAction* remove = commands.removeAppAction();
    EXPECT_EQ(remove->text(), QStringLiteral("App entfernen …"));
    EXPECT_TRUE(remove->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_Backspace)));

    struct Step {
        const char* name;
        QWidget* focus;
        int selectedRow;
        bool sheetOpen;
        bool enabled;
    };
    // Only the last step enables the command, so the loop removes exactly once, and the removed
    // row is row 1, Zeitwaage.
    for (const Step& step : {Step{"search field focused", search, 1, false, false},
                             Step{"list focused, nothing selected", list, -1, false, false},
                             Step{"list focused, a sheet open", list, 1, true, false},
                             Step{"list focused, an app selected", list, 1, false, true}}) {
        SCOPED_TRACE(step.name);
        list->sheetOpen = step.sheetOpen;
        list->clearSelection();
        if (step.selectedRow >= 0) {
            list->setCurrentRow(step.selectedRow);
        }
        step.focus->setFocus();
        // Lets the focus change take effect before the published action is re-read.
        QApplication::processEvents();
        RemoveAppPublisher::publishedActionChanged();
        EXPECT_EQ(remove->isEnabled(), step.enabled);
        const int before = list->removals;
        QTest::keyClick(step.focus, Qt::Key_Backspace, Qt::ControlModifier);
        EXPECT_EQ(list->removals, before + (step.enabled ? 1 : 0));
    }
    EXPECT_EQ(list->removed, QStringLiteral("Zeitwaage"));

    // The menu item runs the same action once.
    remove->trigger();
    // Two removals: one from the loop's enabled step and one from this trigger, with the last
    // step's focus, selection and closed sheet still in place.
    EXPECT_EQ(list->removals, 2);
}

}  // namespace
}  // namespace velmora::app
