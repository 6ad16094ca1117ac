// The whole application on a fresh demo Mac, with the simulator's real stand-in tools.
//
// The real velmora program is started as a process: its first scan lands in the history file, a launch
// agent written into the Mac afterwards arrives in the history by itself, and a quit marks the lock. What
// the window shows is read in-process: the same delegate and scenes that main() builds run in the test
// program, so their widgets (dashboard tiles, tray badge, sidebar) can be asked directly. No test-only
// switch exists in the program.
#include <sqlite3.h>

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QSignalSpy>
#include <QTest>

#include <filesystem>

#include "../QtTestApp.hpp"
#include "../WaitFor.hpp"
#include "Ostrakit/Actions/ActionCoordinator.hpp"
#include "Ostrakit/History/SQLiteSnapshotStore.hpp"
#include "Ostrakit/Monitoring/MonitoringEngine.hpp"
#include "Ostrakit/Presentation/ActionRunner.hpp"
#include "Ostrakit/Presentation/MenuBarBadge.hpp"
#include "Ostrakit/Presentation/PresentationSnapshot.hpp"
#include "Platform/NotificationCenter.hpp"
#include "Platform/SystemRoot.hpp"
#include "Platform/UserDefaults.hpp"
#include "Platform/Workspace.hpp"
#include "Shared/VelmoraIdentity.hpp"
#include "Simulator/LaunchdRuntimeState.hpp"
#include "Simulator/MacPreset.hpp"
#include "Simulator/StateFile.hpp"
#include "Support/Clock.hpp"
#include "Support/ContinuousClock.hpp"
#include "Support/PlistValue.hpp"
#include "Velmora/Components/MetricTile.hpp"
#include "Velmora/Components/RecentChangesBox.hpp"
#include "Velmora/Screens/DashboardContent.hpp"
#include "Velmora/Screens/DashboardView.hpp"
#include "Velmora/Shell/AppDelegate.hpp"
#include "Velmora/Shell/InstanceStartup.hpp"
#include "Velmora/Shell/MenuBarLabel.hpp"
#include "Velmora/Shell/RootView.hpp"
#include "Velmora/Shell/SidebarView.hpp"
#include "Velmora/App/VelmoraApp.hpp"
#include "VelmoraProcess.hpp"

namespace velmora::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::eventually;
using testing::readAll;
using testing::VelmoraProcess;

constexpr const char* bundleID = "de.quenlid.Velmora";
constexpr const char* newAgentLabel = "de.neuling.updater";
constexpr const char* newAgentPlist = "~/Library/LaunchAgents/de.neuling.updater.plist";

class ApplicationEndToEndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::application();
        std::string pattern = (fs::temp_directory_path() / "velmora-app-e2e-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        sim::MacBuilder::Options options;
        options.systool = fs::path(VELMORA_BINARY_DIR) / "Simulator" / "velmora-systool";
        sim::MacPresets::create(folder / "mac", sim::MacPreset::demo, sim::MacPresets::defaultSeed, options);
        root = std::make_shared<const platform::SystemRoot>(folder / "mac");
    }
    void TearDown() override {
        std::error_code error;
        fs::remove_all(folder, error);
    }

    fs::path host(const std::string& macPath) const {
        std::string path = macPath;
        if (path.starts_with("~")) {
            path = root->homeDirectory() + path.substr(1);
        }
        return *root->resolve(path);
    }
    fs::path storage() const { return host("~/Library/Application Support/Velmora"); }

    // A launch agent of an app the Mac has not seen, as an installer would leave it.
    void writeNewAgent() const {
        support::PlistValue::Dictionary agent{
            {"Label", support::PlistValue(newAgentLabel)},
            {"ProgramArguments", support::PlistValue(support::PlistValue::Array{
                                     support::PlistValue("/Applications/Neuling.app/Contents/MacOS/updater")})},
            {"RunAtLoad", support::PlistValue(true)},
        };
        support::PlistValue(agent).writeToFile(host(newAgentPlist), support::PlistFormat::xml);
    }

    static bool isNewAgentEvent(const ostrakit::HistoryEvent& event) {
        const auto* item = std::get_if<ostrakit::AutostartItem>(&event.event.subject().value);
        return event.event.kind() == ostrakit::ChangeEvent::Kind::added && item && item->label == newAgentLabel;
    }

    fs::path folder;
    std::shared_ptr<const platform::SystemRoot> root;
};

// The app as main() builds it, in this process: the lock, the delegate, the scenes, launched.
struct InProcessApp {
    std::unique_ptr<InstanceStartup> startup;
    std::unique_ptr<AppDelegate> delegate;
    std::unique_ptr<VelmoraApp> scenes;

    explicit InProcessApp(const std::shared_ptr<const platform::SystemRoot>& root) {
        auto workspace = std::make_shared<platform::SimulatedWorkspace>(root, bundleID);
        startup = std::make_unique<InstanceStartup>(root, workspace, std::make_shared<support::SystemContinuousClock>());
        EXPECT_EQ(startup->run(), InstanceStartup::Decision::startInterface);
        AppDelegate::Environment environment;
        environment.root = root;
        environment.workspace = workspace;
        environment.notificationCenter =
            std::make_shared<platform::SimulatedNotificationCenter>(root, bundleID, "Velmora", nullptr);
        environment.lock = startup->lock();
        environment.defaults = platform::UserDefaults::open(*root, bundleID);
        delegate = std::make_unique<AppDelegate>(std::move(environment));
        scenes = std::make_unique<VelmoraApp>(*delegate);
        delegate->applicationDidFinishLaunching();
        scenes->launch();
    }

    AppModel& model() const { return delegate->appModel(); }
    bool firstScanShown() const {
        return model().monitoring().lastCheckedAt && !model().monitoring().isScanning && model().presentation();
    }
    DashboardView* dashboard() const {
        return qobject_cast<DashboardView*>(scenes->mainWindow().screen(MainSection::overview));
    }
    // Quits as the menu does and waits until the app may end.
    void quit() const {
        QSignalSpy ended(delegate.get(), &AppDelegate::mayTerminate);
        delegate->applicationShouldTerminate();
        EXPECT_TRUE(ended.count() > 0 || ended.wait(120'000));
    }
};

// How many scans the history file holds, read without writing to it; 0 while it is not yet a history.
int storedSnapshots(const fs::path& file) {
    sqlite3* database = nullptr;
    int count = 0;
    if (sqlite3_open_v2(file.c_str(), &database, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(database, "SELECT count(*) FROM StoredSnapshot", -1, &statement, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            count = sqlite3_column_int(statement, 0);
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(database);
    return count;
}

TEST_F(ApplicationEndToEndTest, TheProgramStoresItsFirstScanNoticesANewLaunchAgentByItselfAndMarksItsLockOnQuit) {
    VelmoraProcess app(folder / "mac", folder / "velmora.log");
    ASSERT_GT(app.pid(), 0);
    const fs::path historyFile = storage() / "History.store";
    ASSERT_TRUE(eventually([&] { return fs::exists(historyFile); }, 60s)) << app.output();

    // A second connection to the app's history file, as another reader would open it, once the app has
    // stored its first scan there. Until then the file is only looked at read-only: a store opened
    // beside the app's own while that one is still being created could look foreign to the app.
    ASSERT_TRUE(eventually([&] { return storedSnapshots(historyFile) > 0; }, 120s)) << app.output();
    const auto store = ostrakit::SQLiteSnapshotStore::open(storage());
    ASSERT_TRUE(eventually([&] { return store->latestSnapshot().has_value(); }, 120s)) << app.output();
    const auto first = store->latestSnapshot();
    EXPECT_FALSE(first->installedApps.empty());
    EXPECT_FALSE(first->autostartItems.empty());
    EXPECT_EQ(store->lastCheckedAt(), first->takenAt);

    writeNewAgent();
    ASSERT_TRUE(eventually(
        [&] {
            const auto events = store->events(50);
            return std::ranges::any_of(events, &ApplicationEndToEndTest::isNewAgentEvent);
        },
        60s))
        << app.output();
    EXPECT_GE(store->unreadCount(), 1);

    ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
    EXPECT_EQ(app.waitForExit(60s), std::optional<int>(0)) << app.output();
    EXPECT_EQ(readAll(storage() / "Instance.lock"), "terminating " + std::to_string(app.pid()) + "\n");
}

TEST_F(ApplicationEndToEndTest, TheWindowShowsTheFirstScanAndANewLaunchAgentArrivesInTheWindowAndTheHistory) {
    InProcessApp app(root);
    RootView& window = app.scenes->mainWindow();
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QStringLiteral("Velmora"));
    EXPECT_EQ(window.objectName(), QStringLiteral("main"));
    EXPECT_EQ(window.size(), VelmoraApp::defaultSize);
    EXPECT_EQ(window.minimumSize(), VelmoraApp::minimumSize);
    ASSERT_TRUE(testing::waitFor([&] { return app.firstScanShown(); }, 180'000));

    // The window's figures are those of the scan the history holds.
    const auto store = ostrakit::SQLiteSnapshotStore::open(storage());
    const auto stored = store->latestSnapshot();
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->takenAt, app.model().monitoring().snapshot->takenAt);
    const auto& presentation = *app.model().presentation();
    EXPECT_EQ(presentation.installedApps.size(), stored->installedApps.size());
    DashboardView* dashboard = app.dashboard();
    ASSERT_NE(dashboard, nullptr);
    const auto figures = DashboardFigures::of(presentation);
    const std::array<std::int64_t, 4> values{figures.appsWithAccess, figures.newSince7Days, figures.flaggedCount,
                                             figures.securityHintCount};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(dashboard->tileGrid()->tiles()[i]->valueText(), QLocale().toString(static_cast<qlonglong>(values[i])))
            << i;
    }
    EXPECT_GT(figures.appsWithAccess, 0);
    // The first scan is the baseline: nothing unread, no badge.
    EXPECT_EQ(store->unreadCount(), 0);
    EXPECT_TRUE(app.scenes->menuBarLabel().badge().is<ostrakit::MenuBarBadge::None>());

    // An agent appears on the Mac; nobody touches the app.
    writeNewAgent();
    ASSERT_TRUE(testing::waitFor(
        [&] {
            return std::ranges::any_of(app.model().monitoring().recentEvents,
                                       &ApplicationEndToEndTest::isNewAgentEvent);
        },
        60'000));
    const std::int64_t unread = store->unreadCount();
    EXPECT_GE(unread, 1);
    ASSERT_TRUE(testing::waitFor([&] { return app.model().monitoring().unreadCount == unread; }, 10'000));
    EXPECT_EQ(app.scenes->menuBarLabel().badge(), ostrakit::MenuBarBadge(unread));
    EXPECT_EQ(window.sidebar()->badge(MainSection::history), unread);
    EXPECT_TRUE(std::ranges::any_of(store->events(50), &ApplicationEndToEndTest::isNewAgentEvent));
    ASSERT_TRUE(testing::waitFor(
        [&] {
            return std::ranges::any_of(app.model().recentAdditions(),
                                       &ApplicationEndToEndTest::isNewAgentEvent);
        },
        10'000));
    ASSERT_TRUE(
        testing::waitFor([&] { return !dashboard->recentChanges()->rowButtons().isEmpty(); }, 10'000));

    app.quit();
}

TEST_F(ApplicationEndToEndTest, AQuitDuringAnActionMarksTheLockAtOnceAndEndsOnlyAfterTheActionAndTheEngine) {
    InProcessApp app(root);
    ASSERT_TRUE(testing::waitFor([&] { return app.firstScanShown(); }, 180'000));
    const auto& items = app.model().monitoring().snapshot->autostartItems;
    const auto agent = std::ranges::find_if(items, [](const ostrakit::AutostartItem& item) {
        return item.label == "de.wolkenfahrt.sync.agent";
    });
    ASSERT_NE(agent, items.end());

    bool finished = false;
    app.model().actions().changeAutostart(*agent, false, ostrakit::ActionContext::autostart, [&] { finished = true; });
    ASSERT_TRUE(app.model().actions().runningRecordID().has_value());
    QSignalSpy ended(app.delegate.get(), &AppDelegate::mayTerminate);
    bool finishedFirst = false;
    bool engineStoppedFirst = false;
    QObject::connect(app.delegate.get(), &AppDelegate::mayTerminate, [&] {
        finishedFirst = finished;
        engineStoppedFirst = app.model().engine()->lifecycle() == ostrakit::MonitoringEngine::Lifecycle::stopped;
    });
    app.delegate->applicationShouldTerminate();

    // Marked before anything else: a copy started now waits for this one.
    EXPECT_EQ(readAll(storage() / "Instance.lock"), "terminating " + std::to_string(::getpid()) + "\n");
    EXPECT_EQ(ended.count(), 0);
    ASSERT_TRUE(ended.wait(120'000));
    // The action ran to its end before the engine stopped: carried out, not abandoned. (Its confirming
    // scan is not waited for once the app quits, so it may read as not yet verified.)
    EXPECT_TRUE(finishedFirst);
    EXPECT_TRUE(engineStoppedFirst);
    const auto result = app.model().actions().result(ostrakit::ActionContext::autostart);
    ASSERT_TRUE(result.has_value());
    EXPECT_NE(result->text, ostrakit::ActionCoordinator::cancelledText);
    EXPECT_NE(result->tone, ostrakit::PresentationTone::critical) << result->text;
    const auto launchd = sim::LaunchdRuntimeState::fromJson(sim::StateFile::read(folder / "mac", sim::LaunchdRuntimeState::fileName));
    const auto& domain = launchd.domains.at("gui/" + std::to_string(root->consoleUser().uid));
    EXPECT_FALSE(domain.contains("de.wolkenfahrt.sync.agent") && domain.at("de.wolkenfahrt.sync.agent").loaded);
}

}  // namespace
}  // namespace velmora::app
