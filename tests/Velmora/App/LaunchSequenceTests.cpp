// The application's start in turns of the event loop, on an empty simulated Mac: nothing is built before
// the loop runs, the window comes up in the delegate's order, and a quit request at any moment ends in the
// delegate's deferred quit.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <variant>

#include "../Exposed.hpp"
#include "../QtTestApp.hpp"
#include "../WaitFor.hpp"
#include "../Shell/EmptyMacFolder.hpp"
#include "Ostrakit/Foundation/InstanceLock.hpp"
#include "Platform/NotificationCenter.hpp"
#include "Platform/SystemRoot.hpp"
#include "Platform/Workspace.hpp"
#include "Simulator/MacPreset.hpp"
#include "Velmora/App/LaunchSequence.hpp"
#include "Velmora/Components/InventorySearchField.hpp"
#include "Velmora/Shell/RootView.hpp"
#include "Velmora/App/VelmoraApp.hpp"

namespace velmora::app {
namespace {

class LaunchSequenceTests : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { emptyMac = std::make_unique<testing::EmptyMacFolder>("velmora-launch"); }
    static void TearDownTestSuite() { emptyMac.reset(); }

    AppDelegate::Environment environment() {
        testing::application();
        auto root = std::make_shared<const platform::SystemRoot>(emptyMac->mac());
        AppDelegate::Environment made;
        made.root = root;
        made.workspace = std::make_shared<platform::SimulatedWorkspace>(root, "de.quenlid.Velmora");
        made.notificationCenter =
            std::make_shared<platform::SimulatedNotificationCenter>(root, "de.quenlid.Velmora", "Velmora", nullptr);
        static int counter = 0;
        made.storage = ostrakit::StorageLocation::at("/Users/Shared/velmora-launch-" + std::to_string(++counter));
        return made;
    }

    static inline std::unique_ptr<testing::EmptyMacFolder> emptyMac;
};

std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(LaunchSequenceTests, TheWindowComesUpInTurnsOfTheLoopAfterTheDelegate) {
    LaunchSequence sequence(environment());
    QSignalSpy launched(&sequence, &LaunchSequence::launched);
    // Counts the loop's turns while the sequence runs.
    int turns = 0;
    QTimer counter;
    QObject::connect(&counter, &QTimer::timeout, [&] { ++turns; });
    counter.start(0);
    sequence.start();
    EXPECT_EQ(sequence.delegate(), nullptr);
    EXPECT_EQ(sequence.scenes(), nullptr);

    ASSERT_TRUE(testing::waitFor([&] { return sequence.isLaunched(); }, 30'000));
    counter.stop();
    EXPECT_EQ(launched.count(), 1);
    ASSERT_NE(sequence.delegate(), nullptr);
    ASSERT_NE(sequence.scenes(), nullptr);
    EXPECT_TRUE(sequence.scenes()->mainWindow().isVisible());
    // One step a turn: the loop came round between the delegate, the scenes and the two launches.
    EXPECT_GE(turns, 3);

    QSignalSpy ended(sequence.delegate(), &AppDelegate::mayTerminate);
    sequence.requestQuit();
    EXPECT_TRUE(sequence.delegate()->isTerminating());
    EXPECT_TRUE(ended.count() > 0 || ended.wait(30'000));
}

// The edit fields' own menu speaks German like the rest of the window, whatever locale the process has.
TEST_F(LaunchSequenceTests, QtsOwnTextsAreGermanOnceTheAppHasStarted) {
    LaunchSequence sequence(environment());
    sequence.start();
    ASSERT_TRUE(testing::waitFor([&] { return sequence.isLaunched(); }, 30'000));
    auto* search = sequence.scenes()->mainWindow().findChild<InventorySearchField*>();
    ASSERT_NE(search, nullptr);
    std::unique_ptr<QMenu> menu(search->createStandardContextMenu());
    QStringList shown;
    for (QAction* action : menu->actions()) {
        if (!action->isSeparator()) {
            // As the menu draws it: the mnemonic marker taken out, the shortcut in a column of its own.
            shown << action->text().section(QLatin1Char('\t'), 0, 0).remove(QLatin1Char('&'));
        }
    }
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Rückgängig"), QStringLiteral("Wiederherstellen"),
                                  QStringLiteral("Ausschneiden"), QStringLiteral("Kopieren"),
                                  QStringLiteral("Einfügen"), QStringLiteral("Löschen"),
                                  QStringLiteral("Alles auswählen")}));
    const QStringList exposed = testing::exposedItemNames(menu.get());
    EXPECT_TRUE(exposed.contains(QStringLiteral("Alles auswählen\tStrg+A")))
        << exposed.join(QStringLiteral(" | ")).toStdString();

    QSignalSpy ended(sequence.delegate(), &AppDelegate::mayTerminate);
    sequence.requestQuit();
    EXPECT_TRUE(ended.count() > 0 || ended.wait(30'000));
}

TEST_F(LaunchSequenceTests, AQuitBeforeTheDelegateExistsIsItsDeferredQuitAndShowsNoWindow) {
    LaunchSequence sequence(environment());
    sequence.start();
    sequence.requestQuit();
    ASSERT_NE(sequence.delegate(), nullptr);
    EXPECT_TRUE(sequence.delegate()->isTerminating());
    QSignalSpy ended(sequence.delegate(), &AppDelegate::mayTerminate);
    EXPECT_TRUE(ended.count() > 0 || ended.wait(30'000));
    QTest::qWait(50);
    EXPECT_EQ(sequence.scenes(), nullptr);
    EXPECT_FALSE(sequence.isLaunched());
}

TEST_F(LaunchSequenceTests, AQuitBetweenAnyTwoPartsBuildsTheRestMarksTheLockAndEndsWithoutShowingTheWindow) {
    // The start takes a dozen turns (the delegate and the scenes part by part); a quit after each number
    // of them, up to one past the launch.
    bool reachedTheLaunch = false;
    bool quitAHalfBuiltDelegate = false;
    bool quitHalfBuiltScenes = false;
    for (int turns = 0; !reachedTheLaunch; ++turns) {
        SCOPED_TRACE(turns);
        ASSERT_LT(turns, 40) << "the start never ended";
        auto made = environment();
        const std::string lockFile = made.storage->directory + "/Instance.lock";
        auto acquisition = ostrakit::InstanceLock::tryAcquire(*made.root, lockFile);
        ASSERT_TRUE(std::holds_alternative<ostrakit::InstanceLock::Acquired>(acquisition));
        made.lock = std::get<ostrakit::InstanceLock::Acquired>(acquisition).lock;
        made.lock->writeRecord(ostrakit::InstanceLock::State::running);
        const auto root = made.root;

        LaunchSequence sequence(std::move(made));
        sequence.start();
        for (int turn = 0; turn < turns; ++turn) {
            // One dispatch of the loop: the step queued last runs, and queues the next.
            QCoreApplication::processEvents();
        }
        reachedTheLaunch = sequence.isLaunched();
        quitAHalfBuiltDelegate |= sequence.delegate() != nullptr && !sequence.delegate()->isBuilt();
        quitHalfBuiltScenes |= sequence.scenes() != nullptr && !sequence.scenes()->isBuilt();
        const bool shownBefore = sequence.scenes() != nullptr && sequence.scenes()->mainWindow().isVisible();
        sequence.requestQuit();

        ASSERT_NE(sequence.delegate(), nullptr);
        AppDelegate& delegate = *sequence.delegate();
        EXPECT_TRUE(delegate.isTerminating());
        // Whatever part the start had come to, the delegate is whole: the lock is marked at once.
        EXPECT_TRUE(delegate.isBuilt());
        EXPECT_EQ(readAll(*root->resolve(lockFile)), "terminating " + std::to_string(::getpid()) + "\n");
        QSignalSpy ended(&delegate, &AppDelegate::mayTerminate);
        EXPECT_TRUE(ended.count() > 0 || ended.wait(30'000));
        // The start goes no further: a window not yet up stays hidden.
        QTest::qWait(50);
        EXPECT_EQ(sequence.isLaunched(), reachedTheLaunch);
        if (sequence.scenes() != nullptr && !shownBefore) {
            EXPECT_FALSE(sequence.scenes()->mainWindow().isVisible());
        }
    }
    EXPECT_TRUE(quitAHalfBuiltDelegate);
    EXPECT_TRUE(quitHalfBuiltScenes);
}

}  // namespace
}  // namespace velmora::app
