// The application model over a simulated Mac: its store fallbacks with real SQLite files, and the
// mirroring of states (driven through apply(), as the engine's stream would) with a real store or,
// where a store must fail, a store that fails on purpose.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>

#include "../../Ostrakit/Presentation/ChangeEventFixtures.hpp"
#include "../QtTestApp.hpp"
#include "../WaitFor.hpp"
#include "EmptyMacFolder.hpp"
#include "Ostrakit/HelperClient/HelperClient.hpp"
#include "Ostrakit/HelperClient/HelperSocketConnection.hpp"
#include "Ostrakit/History/SQLiteSnapshotStore.hpp"
#include "Ostrakit/Monitoring/MonitoringEngine.hpp"
#include "Ostrakit/Presentation/ActionRunner.hpp"
#include "Ostrakit/Presentation/PresentationSnapshot.hpp"
#include "Platform/FileEventStream.hpp"
#include "Platform/SystemRoot.hpp"
#include "Platform/Workspace.hpp"
#include "Simulator/MacPreset.hpp"
#include "Velmora/Components/AppIconCache.hpp"
#include "Velmora/Shell/AppModel.hpp"

namespace velmora::app {
namespace {

namespace fs = std::filesystem;
using namespace ostrakit;
using namespace ostrakit::testing;

class NoNotifications final : public UserNotifying {
  public:
    bool requestAuthorization() override { return true; }
    void post(const std::string&, const std::string&, const std::string&, const NotificationDestination&) override {}
};

// A store whose reads of events can be made to fail; everything else is a real in-memory store.
class FailingEventsStore final : public SnapshotStore {
  public:
    std::shared_ptr<SQLiteSnapshotStore> inner = SQLiteSnapshotStore::inMemory();
    std::atomic<bool> failEvents{false};

    std::optional<Snapshot> latestSnapshot() override { return inner->latestSnapshot(); }
    std::vector<HistoryEvent> save(const Snapshot& snapshot, const std::vector<ChangeEvent>& events) override {
        return inner->save(snapshot, events);
    }
    void markChecked(support::Date at) override { inner->markChecked(at); }
    std::optional<support::Date> lastCheckedAt() override { return inner->lastCheckedAt(); }
    std::vector<HistoryEvent> events(std::int64_t limit, const HistoryEvent* after) override {
        if (failEvents) {
            throw std::runtime_error("Lesefehler");
        }
        return inner->events(limit, after);
    }
    std::int64_t unreadCount() override { return inner->unreadCount(); }
    void markAllRead() override { inner->markAllRead(); }
    void deleteEvents(support::Date before) override { inner->deleteEvents(before); }
};

class AppModelTests : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { emptyMac = std::make_unique<testing::EmptyMacFolder>("velmora-appmodel"); }
    static void TearDownTestSuite() { emptyMac.reset(); }

    void SetUp() override {
        testing::application();
        static int counter = 0;
        storageDirectory = "/Users/Shared/velmora-appmodel-" + std::to_string(++counter);
    }

    AppModel::Environment environment() {
        AppModel::Environment made;
        made.root = root;
        made.storage = StorageLocation::at(storageDirectory);
        made.helperClient = HelperClient::make(HelperClient::Configuration::standard(
            [root = root] { return HelperSocketConnection::toHelper(root); }));
        made.workspace = std::make_shared<platform::SimulatedWorkspace>(root, "de.quenlid.Velmora");
        made.appResolver = AppModel::makeAppResolver(root, made.workspace);
        made.notifier = std::make_shared<NoNotifications>();
        made.fileEvents = std::make_shared<platform::InotifyFileEventStream>(root);
        return made;
    }

    fs::path host(const std::string& macPath) const { return *root->resolve(macPath); }

    static MonitoringState stateWith(double takenAt, std::vector<InstalledApp> apps = {}) {
        MonitoringState state;
        Snapshot snapshot;
        snapshot.takenAt = support::Date{takenAt};
        snapshot.installedApps = std::move(apps);
        state.snapshot = std::make_shared<const Snapshot>(std::move(snapshot));
        state.lastCheckedAt = support::Date{takenAt};
        return state;
    }

    static inline std::unique_ptr<testing::EmptyMacFolder> emptyMac;
    std::shared_ptr<const platform::SystemRoot> root = std::make_shared<const platform::SystemRoot>(emptyMac->mac());
    std::string storageDirectory;
};

TEST_F(AppModelTests, TheHistoryStoreFallsBackToMemoryAndThenToNoMonitoringNamingTheFileStoresError) {
    struct Case {
        const char* name;
        bool blockFileStore;
        bool memoryFails;
        const char* prefix;
    };
    for (const Case& c : {Case{"file", false, false, nullptr},
                          Case{"memory", true, false, "Verlauf wird nicht gespeichert: "},
                          Case{"none", true, true, "Überwachung nicht verfügbar: "}})
        for (const bool inParts : {false, true}) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(inParts ? "in parts" : "whole");
            SetUp();
            auto made = environment();
            if (c.blockFileStore) {
                // A file where the storage folder should be: the store cannot be created there.
                fs::create_directories(host(storageDirectory).parent_path());
                std::ofstream(host(storageDirectory)) << "kein Ordner";
            }
            if (c.memoryFails) {
                made.inMemoryStore = []() -> std::shared_ptr<SnapshotStore> {
                    throw std::runtime_error("Speicher-Fehler");
                };
            }
            std::unique_ptr<AppModel> made_;
            if (!inParts) {
                made_ = std::make_unique<AppModel>(std::move(made));
            } else {
                // Built as the launch builds it, with time between the parts for the opening to end: its
                // outcome waits for the whole graph, which the parts built after it would otherwise miss.
                made_ = std::make_unique<AppModel>(std::move(made), AppModel::inParts);
                QSignalSpy early(made_.get(), &AppModel::storeOpenedChanged);
                EXPECT_FALSE(made_->isBuilt());
                while (made_->buildNextPart()) {
                    QTest::qWait(150);
                    EXPECT_EQ(early.count(), 0);
                }
                EXPECT_TRUE(made_->isBuilt());
                EXPECT_FALSE(made_->buildNextPart());
            }
            AppModel& model = *made_;
            // The file is opened off the GUI thread; the model says when that has ended.
            QSignalSpy opened(&model, &AppModel::storeOpenedChanged);
            ASSERT_TRUE(opened.wait(10'000));
            if (!c.prefix) {
                EXPECT_EQ(model.storeError(), std::nullopt);
                EXPECT_TRUE(fs::exists(host(storageDirectory + "/History.store")));
                EXPECT_NE(model.engine(), nullptr);
                continue;
            }
            ASSERT_TRUE(model.storeError().has_value());
            const std::string text = model.storeError()->toStdString();
            EXPECT_TRUE(text.starts_with(c.prefix)) << text;
            EXPECT_NE(text.find("konnte nicht geöffnet werden"), std::string::npos) << text;
            // The folder as the Mac knows it, never the host folder that holds the simulated Mac.
            EXPECT_NE(text.find("„" + storageDirectory + "“"), std::string::npos) << text;
            EXPECT_EQ(text.find(root->hostRoot().string()), std::string::npos) << text;
            EXPECT_EQ(text.find("Speicher-Fehler"), std::string::npos) << text;
            EXPECT_EQ(model.engine() != nullptr, !c.memoryFails);
            EXPECT_EQ(model.store() != nullptr, !c.memoryFails);
            if (c.memoryFails) {
                // Nothing to start; every action fails in the runner.
                bool started = false;
                model.start([&] { started = true; });
                EXPECT_TRUE(started);
                EXPECT_FALSE(model.isStarted());
                model.actions().fixSecurity(SecurityAction::enableFirewall, ActionContext::security);
                ASSERT_TRUE(testing::waitFor(
                    [&] { return model.actions().result(ActionContext::security).has_value(); }));
                EXPECT_EQ(model.actions().result(ActionContext::security)->text,
                          ActionRunner::unavailableText);
                model.apply(stateWith(100));
                EXPECT_EQ(model.additionsLoads(), 0u);
            }
        }
}

TEST_F(AppModelTests, OnlyANewSnapshotRefreshesIconsPrunesTheTrashListAndReachesTheCallback) {
    AppModel model(environment());
    std::vector<double> callbacks;
    model.setOnNewSnapshot([&](const Snapshot& snapshot) { callbacks.push_back(snapshot.takenAt.secondsSinceReferenceDate); });
    const int generation = model.iconCache().generation();

    // The empty first state still loads the additions once: no load was ever started.
    model.apply(MonitoringState{});
    EXPECT_EQ(model.additionsLoads(), 1u);
    EXPECT_TRUE(callbacks.empty());

    const InstalledApp gone = appOf("Notizwerk");
    model.apply(stateWith(100, {gone, appOf("Zeitwaage")}));
    EXPECT_EQ(callbacks, (std::vector<double>{100}));
    EXPECT_EQ(model.iconCache().generation(), generation + 1);
    ASSERT_TRUE(testing::waitFor(
        [&] { return model.presentation() && model.presentation()->installedApps.size() == 2; }));

    // A removal hides the application at once.
    RemovalReport report;
    LeftoverCandidate bundle;
    bundle.path = gone.path;
    bundle.kind = LeftoverKind::appBundle;
    report.entries.push_back({RemovalReport::Subject::file(bundle), RemovalReport::Result::done()});
    model.recordRemoval(report);
    EXPECT_TRUE(model.trashedApps().removedAt.contains(gone.path));
    ASSERT_TRUE(
        testing::waitFor([&] { return model.presentation()->installedApps.size() == std::size_t{1}; }));

    // Only the scanning flag changed: same snapshot time, nothing of the new-snapshot work.
    MonitoringState scanning = stateWith(100, {gone, appOf("Zeitwaage")});
    scanning.isScanning = true;
    QSignalSpy monitoringChanged(&model, &AppModel::monitoringChanged);
    model.apply(scanning);
    EXPECT_EQ(monitoringChanged.count(), 1);
    EXPECT_TRUE(model.monitoring().isScanning);
    EXPECT_EQ(callbacks.size(), 1u);
    EXPECT_EQ(model.iconCache().generation(), generation + 1);
    EXPECT_FALSE(model.trashedApps().isEmpty());
    // An equal state notifies nobody.
    model.apply(scanning);
    EXPECT_EQ(monitoringChanged.count(), 1);

    // A snapshot taken after the removal prunes the entry.
    model.apply(stateWith(support::Date::now().secondsSinceReferenceDate + 5, {appOf("Zeitwaage")}));
    EXPECT_TRUE(model.trashedApps().isEmpty());
    EXPECT_EQ(callbacks.size(), 2u);
    EXPECT_EQ(model.iconCache().generation(), generation + 2);
    // Without a snapshot there is nothing to present.
    model.apply(MonitoringState{});
    ASSERT_TRUE(testing::waitFor([&] { return model.presentation() == nullptr; }));
}

TEST_F(AppModelTests, EachSnapshotCountsDaysInTheTimeZoneOfItsBuild) {
    // Twelve hours before now lies on today's date in exactly one of two time zones twelve hours apart.
    const char* saved = std::getenv("TZ");
    const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
    AppModel model(environment());
    const support::Date now = support::Date::now();
    // Each state has one application more than the one before, so its own snapshot is recognised.
    const auto stateWithXProtect = [&](double takenAt, std::size_t apps) {
        std::vector<InstalledApp> installed;
        for (std::size_t i = 0; i < apps; ++i) {
            installed.push_back(appOf("App " + std::to_string(i)));
        }
        MonitoringState state = stateWith(takenAt, std::move(installed));
        Snapshot snapshot = *state.snapshot;
        snapshot.securityChecks = {checkOf(SecurityCheckKind::xprotect, SecurityState::good,
                                           SecurityFacts::XProtect{"5287", now.addingSeconds(-12 * 3600)})};
        state.snapshot = std::make_shared<const Snapshot>(std::move(snapshot));
        return state;
    };
    std::vector<std::string> summaries;
    for (const char* zone : {"UTC", "Etc/GMT-12"}) {
        ::setenv("TZ", zone, 1);
        ::tzset();
        const std::size_t apps = summaries.size() + 1;
        model.apply(stateWithXProtect(now.secondsSinceReferenceDate + static_cast<double>(apps), apps));
        ASSERT_TRUE(testing::waitFor([&] {
            const auto& presentation = model.presentation();
            return presentation && presentation->installedApps.size() == apps &&
                   presentation->security.checks.size() == 1;
        }));
        summaries.push_back(model.presentation()->security.checks.front().summary);
    }
    if (previous) {
        ::setenv("TZ", previous->c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
    std::sort(summaries.begin(), summaries.end());
    EXPECT_EQ(summaries, (std::vector<std::string>{"Version 5287, installiert gestern.",
                                                   "Version 5287, installiert heute."}));
}

TEST_F(AppModelTests, RecentAdditionsFollowTheStoresEventsAndAFailedLoadKeepsTheListShown) {
    auto made = environment();
    fs::create_directories(host(storageDirectory).parent_path());
    std::ofstream(host(storageDirectory)) << "kein Ordner";
    auto store = std::make_shared<FailingEventsStore>();
    made.inMemoryStore = [store] { return store; };
    AppModel model(std::move(made));
    QSignalSpy opened(&model, &AppModel::storeOpenedChanged);
    ASSERT_TRUE(opened.wait(10'000));

    const double now = support::Date::now().secondsSinceReferenceDate;
    Snapshot snapshot;
    snapshot.takenAt = support::Date{now};
    const auto addedAt = [](const char* name, double at) {
        return ChangeEvent(ChangeEvent::Kind::added, std::nullopt, subjectOf(appOf(name)), support::Date{at});
    };
    const auto old = store->save(snapshot, {addedAt("Alt", now - 8 * 86'400)});
    const auto fresh = store->save(snapshot, {addedAt("Neu", now - 60)});
    MonitoringState state = stateWith(now);
    state.recentEvents = fresh;
    model.apply(state);
    ASSERT_TRUE(testing::waitFor([&] { return model.recentAdditions() == fresh; }));

    // Unchanged events: no reload.
    const auto loads = model.additionsLoads();
    model.apply(state);
    EXPECT_EQ(model.additionsLoads(), loads);

    // Changed events, but the store cannot be read: the list stays as it was.
    store->failEvents = true;
    state.recentEvents = old;
    QSignalSpy changed(&model, &AppModel::recentAdditionsChanged);
    model.apply(state);
    EXPECT_EQ(model.additionsLoads(), loads + 1);
    QTest::qWait(200);
    EXPECT_EQ(model.recentAdditions(), fresh);
    EXPECT_EQ(changed.count(), 0);

    // Two reloads in a row: only the newer one's result counts.
    store->failEvents = false;
    state.recentEvents = {};
    model.apply(state);
    state.recentEvents = fresh;
    model.apply(state);
    ASSERT_TRUE(testing::waitFor([&] { return model.additionsLoads() == loads + 3; }));
    QTest::qWait(100);
    EXPECT_EQ(model.recentAdditions(), fresh);
}

TEST_F(AppModelTests, StartMirrorsTheEnginesStatesOnceWhateverTheNumberOfCalls) {
    // A model still in parts is built whole before it starts.
    AppModel model(environment(), AppModel::inParts);
    EXPECT_FALSE(model.isBuilt());
    EXPECT_EQ(model.engine(), nullptr);
    int started = 0;
    model.start([&] { ++started; });
    EXPECT_TRUE(model.isBuilt());
    EXPECT_TRUE(model.isStarted());
    model.start([&] { ++started; });
    EXPECT_EQ(started, 1);  // the second call returns at once
    ASSERT_TRUE(testing::waitFor([&] { return started == 2; }, 30'000));
    EXPECT_EQ(model.engine()->lifecycle(), MonitoringEngine::Lifecycle::running);
    // The start-up scan of the empty Mac arrives as mirrored states.
    ASSERT_TRUE(testing::waitFor(
        [&] { return model.monitoring().lastCheckedAt.has_value() && !model.monitoring().isScanning; },
        120'000));
    ASSERT_TRUE(testing::waitFor([&] { return model.presentation() != nullptr; }, 30'000));
    EXPECT_EQ(model.store()->lastCheckedAt(), model.monitoring().lastCheckedAt);
    model.engine()->stop();
}

}  // namespace
}  // namespace velmora::app
