// The delegate's answers to the platform on an empty simulated Mac: notification clicks through the real
// notification centre (its desktop service faked, as no session bus is here), and what closing the last
// window means with and without a tray.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAccessible>
#include <QAction>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "../QtTestApp.hpp"
#include "../ReaderStops.hpp"
#include "../WaitFor.hpp"
#include "EmptyMacFolder.hpp"
#include "Ostrakit/Presentation/OnboardingModel.hpp"
#include "Platform/DesktopNotificationService.hpp"
#include "Platform/NotificationCenter.hpp"
#include "Platform/SystemRoot.hpp"
#include "Platform/UserDefaults.hpp"
#include "Platform/Workspace.hpp"
#include "Simulator/MacPreset.hpp"
#include "Support/PlistValue.hpp"
#include "Velmora/Screens/DashboardView.hpp"
#include "Velmora/Shell/AppDelegate.hpp"
#include "Velmora/Shell/OnboardingView.hpp"
#include "Velmora/Shell/RootView.hpp"
#include "Velmora/Shell/ScanCommands.hpp"
#include "Velmora/Shell/SettingsView.hpp"
#include "Velmora/App/VelmoraApp.hpp"

namespace velmora::app {
namespace {

namespace fs = std::filesystem;

// Reads the whole file into one string; a file that cannot be opened gives an empty string, as the
// failed stream yields no characters.
std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The desktop's notification service as far as a click needs it.
class FakeDesktopService final : public platform::DesktopNotificationService {
  public:
    bool isAvailable() override { return true; }
    // Reports itself available and offers just the "actions" capability.
    std::optional<std::vector<std::string>> capabilities() override { return std::vector<std::string>{"actions"}; }
    // Hands out ids 1, 2, 3 and so on in posting order; post() relies on lastID to learn which id
    // its notification got.
    std::variant<std::uint32_t, std::string> notify(const platform::DesktopNotification&) override {
        std::lock_guard lock(mutex_);
        return ++lastID_;
    }
    void setListener(Listener listener) override {
        std::lock_guard lock(mutex_);
        listener_ = std::move(listener);
    }
    // The listener is copied under the lock and called outside it, so a listener that posts again
    // or sets a new listener does not deadlock on the non-recursive mutex.
    void click(std::uint32_t id, const std::string& action) {
        Listener listener;
        {
            std::lock_guard lock(mutex_);
            listener = listener_;
        }
        // A click before any actionInvoked handler has been set does nothing.
        if (listener.actionInvoked) {
            listener.actionInvoked(id, action);
        }
    }
    std::uint32_t lastID() {
        std::lock_guard lock(mutex_);
        return lastID_;
    }

  private:
    std::mutex mutex_;
    std::uint32_t lastID_ = 0;
    Listener listener_;
};

class AppDelegateTests : public ::testing::Test {
  protected:
    // The empty folder is made once for the suite and removed after its last test.
    static void SetUpTestSuite() { emptyMac = std::make_unique<testing::EmptyMacFolder>("velmora-delegate"); }
    static void TearDownTestSuite() { emptyMac.reset(); }

    void SetUp() override {
        testing::application();
        root = std::make_shared<const platform::SystemRoot>(emptyMac->mac());
        center = std::make_shared<platform::SimulatedNotificationCenter>(root, "de.quenlid.Velmora", "Velmora", service);
        AppDelegate::Environment environment;
        environment.root = root;
        environment.workspace = std::make_shared<platform::SimulatedWorkspace>(root, "de.quenlid.Velmora");
        environment.notificationCenter = center;
        // The static counter gives each SetUp its own storage folder, including the extra SetUp
        // calls inside a test, so no delegate finds another's stored state.
        static int counter = 0;
        environment.storage = ostrakit::StorageLocation::at("/Users/Shared/velmora-delegate-" + std::to_string(++counter));
        delegate = std::make_unique<AppDelegate>(std::move(environment));
    }

    // A notification as the engine's notifier would post it, with this user info.
    std::uint32_t post(support::PlistValue::Dictionary userInfo) {
        platform::NotificationRequest request;
        // The identifier matches the id the fake will hand out next, e.g. "n3" after two posts.
        request.identifier = "n" + std::to_string(service->lastID() + 1);
        request.content.title = "Neue Änderung";
        request.content.userInfo = std::move(userInfo);
        // add gives nullopt on success; lastID afterwards is the id of the notification just
        // posted.
        EXPECT_EQ(center->add(request), std::nullopt);
        return service->lastID();
    }

    static inline std::unique_ptr<testing::EmptyMacFolder> emptyMac;
    std::shared_ptr<const platform::SystemRoot> root;
    // Made with the fixture object, before SetUp, so every centre built by SetUp shares this one
    // service.
    std::shared_ptr<FakeDesktopService> service = std::make_shared<FakeDesktopService>();
    std::shared_ptr<platform::SimulatedNotificationCenter> center;
    std::unique_ptr<AppDelegate> delegate;
};

// Each click with the "default" action sets the navigator's request from the user info's
// destination and calls openWindow once; an unknown check or a missing destination falls back to
// the history section.
TEST_F(AppDelegateTests, AClickOnANotificationOpensTheMainWindowAtItsDestination) {
    int opened = 0;
    // The window opener is swapped for a counter, so opening is counted instead of showing a
    // window.
    delegate->navigator().openWindow = [&] { ++opened; };
    delegate->applicationDidFinishLaunching();
    using Dictionary = support::PlistValue::Dictionary;
    struct Case {
        const char* name;
        Dictionary userInfo;
        MainWindowRequest expected;
    };
    const std::vector<Case> cases{
        {"a security check", {{"destination", support::PlistValue("securityCheck:firewall")}},
         {MainSection::security, std::string("firewall")}},
        {"an application", {{"destination", support::PlistValue("installedApp:/Applications/Notizwerk.app")}},
         {MainSection::apps, std::string("/Applications/Notizwerk.app")}},
        {"the history", {{"destination", support::PlistValue("history")}}, {MainSection::history, std::nullopt}},
        {"an unknown destination", {{"destination", support::PlistValue("securityCheck:unbekannt")}},
         {MainSection::history, std::nullopt}},
        {"no destination", {}, {MainSection::history, std::nullopt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The request is cleared first so that the wait below can only see this case's result.
        delegate->navigator().setRequest(std::nullopt);
        const int before = opened;
        const std::uint32_t id = post(c.userInfo);
        service->click(id, "default");
        // The click may be handled after some event-loop turns, so the test waits until a request
        // is set.
        ASSERT_TRUE(testing::waitFor([&] { return delegate->navigator().request().has_value(); }));
        EXPECT_EQ(delegate->navigator().request(), c.expected);
        EXPECT_EQ(opened, before + 1);
    }

    // Dismissing (any other action) does nothing.
    delegate->navigator().setRequest(std::nullopt);
    service->click(post({{"destination", support::PlistValue("history")}}), "dismiss");
    // Nothing is expected to happen, so there is no event to wait for; a fixed short wait gives a
    // late request the chance to show up.
    QTest::qWait(50);
    EXPECT_EQ(delegate->navigator().request(), std::nullopt);
}

TEST_F(AppDelegateTests, ClosingTheLastWindowQuitsOnlyWhereNoTrayLeadsBack) {
    for (const bool tray : {true, false}) {
        SCOPED_TRACE(tray ? "with a tray" : "without a tray");
        // A second SetUp gives this pass its own delegate, centre and storage; the previous pass's
        // scenes are destroyed at the end of the loop body, before it.
        SetUp();
        VelmoraApp scenes(*delegate);
        scenes.setTrayAvailability([tray] { return tray; });
        // Before any window is shown, the delegate does not ask to end after the last window
        // closes, with or without a tray.
        EXPECT_FALSE(delegate->applicationShouldTerminateAfterLastWindowClosed());
        scenes.showMainWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&scenes.mainWindow()));
        // The spy is made before close so that a mayTerminate sent during the close is counted;
        // the count check below covers a signal that already came.
        QSignalSpy ended(delegate.get(), &AppDelegate::mayTerminate);
        scenes.mainWindow().close();
        if (tray) {
            // Nothing to wait for: the app must go on; the turn lets a quit on its way come through.
            QCoreApplication::processEvents();
            EXPECT_FALSE(delegate->isTerminating());
        } else {
            EXPECT_TRUE(testing::waitFor([&] { return delegate->isTerminating(); })) << "the app quits";
        }
        if (!tray) {
            // Without an engine started there is nothing to drain or stop: the end comes at once.
            EXPECT_TRUE(ended.count() > 0 || ended.wait(30'000));
        }
    }
}

TEST_F(AppDelegateTests, TheOverviewsSetupAndPrivacyRequestsOpenTheOnboardingAndTheMacsSettings) {
    AppDelegate::Environment environment;
    environment.root = root;
    environment.workspace = std::make_shared<platform::SimulatedWorkspace>(root, "de.quenlid.Velmora");
    environment.notificationCenter = center;
    // This delegate also gets user defaults opened from the simulated root, which the fixture's
    // delegate does not get.
    environment.storage = ostrakit::StorageLocation::at("/Users/Shared/velmora-delegate-overview");
    environment.defaults = platform::UserDefaults::open(*root, "de.quenlid.Velmora");
    ASSERT_NE(environment.defaults, nullptr);
    AppDelegate withSettings(std::move(environment));
    VelmoraApp scenes(withSettings);
    // qobject_cast gives nullptr if the overview screen is not a DashboardView, and the assert
    // then stops the test.
    auto* overview = qobject_cast<DashboardView*>(scenes.mainWindow().screen(MainSection::overview));
    ASSERT_NE(overview, nullptr);
    ASSERT_NE(withSettings.onboarding(), nullptr);
    EXPECT_FALSE(withSettings.onboarding()->isPresented());

    // The signals are emitted directly, as the dashboard would send them.
    emit overview->setupRequested();
    EXPECT_TRUE(withSettings.onboarding()->isPresented());
    EXPECT_TRUE(scenes.mainWindow().windowModel()->isPresentingSheet());

    const std::string link = "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles";
    emit overview->openURLRequested(QString::fromStdString(link));
    // The opened links are read back from a file under the simulated root; the test only looks for
    // the pane's name in it.
    const std::string opened = readFile(*root->resolve("/.simulator/opened-links.jsonl"));
    EXPECT_NE(opened.find("Privacy_AllFiles"), std::string::npos) << opened;
}

// On a first start the onboarding sheet is up as soon as the start task runs, before any prerequisite
// has been read; an app set up before waits for the reads (unknown steps ask nothing of the user).
TEST_F(AppDelegateTests, AFirstStartShowsTheOnboardingBeforeThePrerequisitesAreRead) {
    for (const bool setUpBefore : {false, true}) {
        SCOPED_TRACE(setUpBefore ? "set up before" : "first start");
        AppDelegate::Environment environment;
        environment.root = root;
        environment.workspace = std::make_shared<platform::SimulatedWorkspace>(root, "de.quenlid.Velmora");
        environment.notificationCenter = center;
        environment.storage = ostrakit::StorageLocation::at("/Users/Shared/velmora-delegate-start");
        environment.defaults = platform::UserDefaults::open(*root, "de.quenlid.Velmora");
        ASSERT_NE(environment.defaults, nullptr);
        // Each pass writes the completed key before the delegate is made, so the delegate sees it
        // from the start.
        environment.defaults->set(support::PlistValue(setUpBefore), ostrakit::OnboardingModel::completedKey);
        AppDelegate delegate(std::move(environment));
        VelmoraApp scenes(delegate);
        scenes.setTrayAvailability([] { return true; });
        scenes.showWindows();
        ASSERT_FALSE(delegate.prerequisites().fullDiskAccess().has_value());
        scenes.runStartTask();
        // fullDiskAccess is still unknown right after runStartTask, so whether the sheet shows
        // cannot depend on that read.
        ASSERT_FALSE(delegate.prerequisites().fullDiskAccess().has_value()) << "the reads are still under way";
        EXPECT_EQ(delegate.onboarding()->isPresented(), !setUpBefore);
        EXPECT_EQ(scenes.mainWindow().windowModel()->isOnboardingPresented(), !setUpBefore);
        if (!setUpBefore) {
            // The sheet opens a few turns later, once it has been laid out and drawn off screen.
            EXPECT_TRUE(testing::waitFor([&] { return scenes.onboardingView()->isVisible(); }));
        }
        // Both passes share one storage and one defaults location, so the sheet and the window are
        // taken down before the next pass.
        delegate.onboarding()->dismiss();
        scenes.mainWindow().close();
    }
}

// The window's menu bar is a stop like any other: a reader meets it by the app's name, and nothing else
// in the shown window without one.
TEST_F(AppDelegateTests, AReaderMeetsTheMenuBarByTheAppsName) {
    VelmoraApp scenes(*delegate);
    scenes.setTrayAvailability([] { return true; });
    scenes.showMainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&scenes.mainWindow()));
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(scenes.mainWindow().menuBar());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->role(), QAccessible::MenuBar);
    EXPECT_EQ(bar->text(QAccessible::Name).toStdString(), "Velmora");
    // Besides the menu bar, every stop in the shown window must have a name.
    EXPECT_TRUE(testing::nothingUnnamedToRead(&scenes.mainWindow()));
    scenes.mainWindow().close();
}

// Settings, quit and scan are the application's commands: their keys work in whichever of its windows is
// active, the main window closed or open, a sheet over it or not.
TEST_F(AppDelegateTests, TheApplicationsCommandsAnswerTheirKeysInEveryWindow) {
    // Ctrl+R must trigger the scan action from each window, and Ctrl+, must bring up the settings
    // from every window but the settings itself.
    AppDelegate::Environment environment;
    environment.root = root;
    environment.workspace = std::make_shared<platform::SimulatedWorkspace>(root, "de.quenlid.Velmora");
    environment.notificationCenter = center;
    environment.storage = ostrakit::StorageLocation::at("/Users/Shared/velmora-delegate-commands");
    environment.defaults = platform::UserDefaults::open(*root, "de.quenlid.Velmora");
    ASSERT_NE(environment.defaults, nullptr);
    AppDelegate withSettings(std::move(environment));
    VelmoraApp scenes(withSettings);
    scenes.setTrayAvailability([] { return true; });
    // The delegate's engine takes the scan request; the command's trigger is what the key must reach.
    QSignalSpy scans(scenes.scanCommands().scanAction(), &QAction::triggered);
    RootView& main = scenes.mainWindow();
    SettingsView& settings = scenes.settingsWindow();
    // Returns whether the window became active, so that the key clicks go to it.
    const auto activate = [](QWidget* window) {
        window->show();
        window->raise();
        window->activateWindow();
        return QTest::qWaitForWindowActive(window);
    };

    struct Case {
        const char* situation;
        std::function<QWidget*()> arrange;
    };
    // The cases run in order and each arrange builds on the state the one before left: the main
    // window shown, then closed, then the settings closed and the sheet put over the main window.
    const std::vector<Case> cases = {
        {"the settings beside the main window",
         [&]() -> QWidget* {
             scenes.showMainWindow();
             return &settings;
         }},
        {"the settings with the main window closed",
         [&]() -> QWidget* {
             main.close();
             return &settings;
         }},
        {"the onboarding sheet over the main window",
         [&]() -> QWidget* {
             settings.close();
             scenes.showMainWindow();
             withSettings.onboarding()->present();
             return scenes.onboardingView();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.situation);
        QWidget* window = c.arrange();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(activate(window));
        const auto before = scans.count();
        QTest::keyClick(window, Qt::Key_R, Qt::ControlModifier);
        EXPECT_EQ(scans.count(), before + 1) << "Ctrl+R";
        // Before Ctrl+, is tried, the settings are hidden, so seeing them visible afterwards shows
        // that the key worked.
        if (window != &settings) {
            settings.hide();
            ASSERT_TRUE(activate(window));
            QTest::keyClick(window, Qt::Key_Comma, Qt::ControlModifier);
            EXPECT_TRUE(settings.isVisible()) << "Ctrl+,";
        }
    }
    // The sheet is taken down before the quit check.
    withSettings.onboarding()->dismiss();

    // Last, as it ends the app: quitting from the settings.
    main.close();
    ASSERT_TRUE(activate(&settings));
    EXPECT_FALSE(withSettings.isTerminating());
    // Ctrl+Q from the settings, with the main window closed, must set isTerminating before
    // keyClick returns.
    QTest::keyClick(&settings, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(withSettings.isTerminating());
}

}  // namespace
}  // namespace velmora::app
