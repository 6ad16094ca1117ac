/*
 * Checks the settings window over a PrerequisitesModel fed by a FakePrerequisites system: its
 * width, its window role and name to assistive technology, the recheck button and helper spinner
 * around a refresh, and that a screen reader meets nothing unnamed. With the fake's holdJobs set,
 * the tests look at the view while a refresh is still pending, then call drain() to let it finish.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "../QtTestApp.hpp"
#include "../ReaderStops.hpp"
#include "../WaitFor.hpp"
#include "FakePrerequisites.hpp"
#include "Velmora/Components/BusyIndicator.hpp"
#include "Velmora/Shell/SettingsView.hpp"
#include "Velmora/Shell/SetupChecklistView.hpp"
#include "Velmora/Shell/SetupStepRow.hpp"

namespace velmora::app {
namespace {

using ostrakit::HelperState;
using ostrakit::LoginItemStatus;

class SettingsViewTests : public ::testing::Test {
  protected:
    void SetUp() override { testing::application(); }

    // Row 1 is the helper step; its spinner being visible means the row shows "checking" instead
    // of a status.
    bool helperSpins(SettingsView& view) {
        return view.checklist()->row(1)->findChild<BusyIndicator*>(QStringLiteral("statusSpinner"))->isVisible();
    }

    testing::FakePrerequisites system;
    // Built from the fake, so fields set on system are what the model's next refresh reads.
    std::unique_ptr<PrerequisitesModel> model = system.makeModel();
};

TEST_F(SettingsViewTests, OpeningReadsThePrerequisitesWithoutNumbersOrHelperReset) {
    bool read = false;
    // This refresh finishes before the view exists, so any spinner or disabled button afterwards
    // comes from the view's own opening refresh.
    model->refresh(true, [&] { read = true; });
    ASSERT_TRUE(testing::waitFor([&] { return read; }));
    system.loginItem = LoginItemStatus::enabled;
    // The view's opening refresh stays pending here, so the state during it can be checked before
    // drain().
    system.holdJobs = true;
    SettingsView view(model.get());
    view.show();
    EXPECT_EQ(view.width(), 560);
    // The helper row keeps its state while the opening refresh runs.
    EXPECT_FALSE(helperSpins(view));
    // The recheck button stays disabled while any refresh is running.
    EXPECT_FALSE(view.recheckButton()->isEnabled());
    system.drain();
    EXPECT_TRUE(view.recheckButton()->isEnabled());
    // Proves the opening refresh read the system, since loginItem was changed only after the first
    // refresh ended.
    EXPECT_EQ(model->launchAtLogin(), LoginItemStatus::enabled);
    // All four checklist rows exist but carry no number badge in the settings window.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(view.checklist()->row(i)->findChild<QLabel*>(QStringLiteral("setupRowNumber")), nullptr);
    }
}

TEST_F(SettingsViewTests, RecheckResetsTheHelperRowUntilItAnswers) {
    SettingsView view(model.get());
    view.show();
    system.drain();
    // The opening refresh must end first, or the click below would find the button disabled.
    ASSERT_TRUE(testing::waitFor([&] { return view.recheckButton()->isEnabled(); }));
    system.holdJobs = true;
    // Recheck refreshes with the helper row reset, so its spinner shows until the held jobs
    // answer.
    QTest::mouseClick(view.recheckButton(), Qt::LeftButton);
    EXPECT_TRUE(helperSpins(view));
    EXPECT_FALSE(view.recheckButton()->isEnabled());
    // A refresh started meanwhile skips the update.
    model->refresh(false);
    // Once drained, the recheck's answer clears the spinner and puts the helper state in the
    // model.
    system.drain();
    EXPECT_FALSE(helperSpins(view));
    EXPECT_EQ(model->helperState(), HelperState::ready());
    EXPECT_TRUE(view.recheckButton()->isEnabled());
}

// Assistive technology lists the settings as one of the application's windows, under its title.
TEST_F(SettingsViewTests, TheSettingsWindowIsAWindowToAssistiveTechnology) {
    SettingsView view(model.get());
    view.show();
    // Waits for visibility so the accessible interface is queried for a shown window.
    ASSERT_TRUE(testing::waitFor([&] { return view.isVisible(); }));
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->role(), QAccessible::Window);
    EXPECT_EQ(node->text(QAccessible::Name), QStringLiteral("Einstellungen"));
    // The window must hang under the application node and be found among its children, not only
    // point to it.
    QAccessibleInterface* application = node->parent();
    ASSERT_NE(application, nullptr);
    EXPECT_EQ(application->role(), QAccessible::Application);
    EXPECT_GE(application->indexOfChild(node), 0);
}

// Each step's status symbol repeats what its text says in words: a screen reader meets the texts and the
// controls, in the tree and along the Tab chain, and nothing without a name, whatever the states show.
TEST_F(SettingsViewTests, AScreenReaderMeetsNothingUnnamedInTheSettings) {
    struct Case {
        const char* name;
        HelperState helper;
        bool fullDiskAccess;
        LoginItemStatus loginItem;
    };
    // One case with every step done and one with every step open, so both sets of symbols and
    // buttons are read.
    const Case cases[] = {
        {"alles erledigt", HelperState::ready(), true, LoginItemStatus::enabled},
        {"offene Schritte", HelperState::notInstalled(), false, LoginItemStatus::disabled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        system.helper = c.helper;
        system.fullDiskAccess = c.fullDiskAccess;
        system.loginItem = c.loginItem;
        // A fresh view per case, destroyed at the end of the iteration; the model is shared across
        // cases.
        SettingsView view(model.get());
        view.show();
        system.drain();
        ASSERT_TRUE(testing::waitFor([&] { return view.recheckButton()->isEnabled(); }));
        // An active window is needed for the Tab-chain check.
        view.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
        // Every step shows its symbol now, no spinner.
        for (int i = 0; i < 4; ++i) {
            auto* spinner =
                view.checklist()->row(i)->findChild<BusyIndicator*>(QStringLiteral("statusSpinner"));
            // Polls because the activation may have started another refresh that shows the
            // spinners again for a while.
            ASSERT_TRUE(testing::waitFor([&] { return spinner->isHidden(); })) << i;
        }
        EXPECT_TRUE(testing::nothingUnnamedToRead(&view));
        EXPECT_TRUE(testing::nothingUnnamedOnTab(&view));
    }
}

}  // namespace
}  // namespace velmora::app
