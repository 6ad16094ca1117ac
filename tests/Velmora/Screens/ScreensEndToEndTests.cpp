// The history screen, the removal sheet and the cleanup screen in the real main window over the
// application's real object graph (store, engine, scan sources, runner, stand-in tools) on a fresh demo
// Mac: what the user does there must end in the simulated Trash, and the restore must put a plist back
// byte for byte, without touching a file of another installed application.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <SQLiteCpp/SQLiteCpp.h>
#include <nlohmann/json.hpp>

#include "../QtTestApp.hpp"
#include "../Scanned.hpp"
#include "../WaitFor.hpp"
#include "Ostrakit/AppMetadata/AppResolver.hpp"
#include "Ostrakit/AppMetadata/BundleLocation.hpp"
#include "Ostrakit/AppMetadata/BundleNameReader.hpp"
#include "Ostrakit/AppMetadata/SpotlightBundleLocator.hpp"
#include "Ostrakit/HelperClient/HelperClient.hpp"
#include "Ostrakit/HelperClient/HelperSocketConnection.hpp"
#include "Ostrakit/History/HistoryModel.hpp"
#include "Ostrakit/Monitoring/MonitoringEngine.hpp"
#include "Ostrakit/Monitoring/UserNotifying.hpp"
#include "Ostrakit/Presentation/ActionRunner.hpp"
#include "Platform/FileEventStream.hpp"
#include "Platform/MacScreen.hpp"
#include "Platform/SystemRoot.hpp"
#include "Platform/Workspace.hpp"
#include "Shared/ProcessCommandRunner.hpp"
#include "Simulator/MacBuilder.hpp"
#include "Simulator/MacPreset.hpp"
#include "Simulator/StateFile.hpp"
#include "Support/Clock.hpp"
#include "Velmora/Components/ActionConfirmationSheet.hpp"
#include "Velmora/Components/ActionResultBanner.hpp"
#include "Velmora/Components/ActionResultContainer.hpp"
#include "Velmora/Components/ConfirmationButtonRow.hpp"
#include "Velmora/Models/CleanupModel.hpp"
#include "Velmora/Screens/AppsView.hpp"
#include "Velmora/Screens/CleanupView.hpp"
#include "Velmora/Screens/HistoryListModel.hpp"
#include "Velmora/Screens/HistoryRows.hpp"
#include "Velmora/Screens/HistoryView.hpp"
#include "Velmora/Screens/RemovalSelectionRows.hpp"
#include "Velmora/Screens/RemovalSheet.hpp"
#include "Velmora/Screens/ScreenSet.hpp"
#include "Velmora/Shell/AppModel.hpp"
#include "Velmora/Navigation/MainWindowModel.hpp"
#include "Velmora/Shell/PrerequisitesModel.hpp"
#include "Velmora/Shell/RootView.hpp"
#include "tests/Platform/MacScreenRecords.hpp"

namespace velmora::app {
namespace {

// Unticks what the sheet would reset or remove besides files, so a removal moves files only.
void untickGrantsAndAutostartItems(RemovalSheet& sheet) {
    const auto& review = *sheet.model().review();
    for (const auto& grant : review.grants) {
        if (QCheckBox* box = sheet.rows()->checkBox(std::string(grant.id())); box && box->isChecked()) {
            box->click();
        }
    }
    for (const auto& item : review.autostartItems) {
        if (QCheckBox* box = sheet.rows()->checkBox(std::string(item.id())); box && box->isChecked()) {
            box->click();
        }
    }
}

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int slow = 180'000;

class NoNotifications final : public ostrakit::UserNotifying {
  public:
    bool requestAuthorization() override { return true; }
    void post(const std::string&, const std::string&, const std::string&,
              const ostrakit::NotificationDestination&) override {}
};

std::string bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

class ScreensEndToEndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::application();
        std::string pattern = (fs::temp_directory_path() / "velmora-screens-e2e-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        sim::MacBuilder::Options options;
        options.systool = fs::path(VELMORA_BINARY_DIR) / "Simulator" / "velmora-systool";
        sim::MacPresets::create(folder / "mac", sim::MacPreset::demo, sim::MacPresets::defaultSeed, options);
        {
            // The test runs as the Mac's user. Nobody has decided yet whether Velmora may drive the Finder,
            // which moves files to the Trash: the Mac asks at the first removal.
            auto builder = sim::MacBuilder::open(folder / "mac");
            builder.mapRealUid(::geteuid(), "anna");
            builder.flush();
        }
        root = std::make_shared<const platform::SystemRoot>(folder / "mac");

        AppModel::Environment environment;
        environment.root = root;
        environment.storage = ostrakit::StorageLocation::defaultLocation(*root);
        environment.helperClient = ostrakit::HelperClient::make(ostrakit::HelperClient::Configuration::standard(
            [root = root] { return ostrakit::HelperSocketConnection::toHelper(root); }));
        environment.workspace = std::make_shared<platform::SimulatedWorkspace>(root, "de.quenlid.Velmora");
        // The app's resolver, but Spotlight is waited for as long as the test waits for anything. The
        // removed apps' leftovers are offered only once Spotlight has said their identifiers are gone;
        // on a loaded machine the first scan's queries can outlast the app's limit per query, and the
        // app then rightly offers nothing of those apps for a minute, which leaves the tests here with
        // nothing of them to move.
        const auto now = support::systemDateProvider();
        environment.appResolver = std::make_shared<ostrakit::AppResolver>(
            root, std::make_shared<ostrakit::WorkspaceBundleLocator>(environment.workspace),
            AppModel::makeSigningInspector(root),
            std::make_shared<ostrakit::SpotlightBundleLocator>(std::make_shared<shared::ProcessCommandRunner>(root),
                                                               std::chrono::milliseconds(slow), now),
            std::make_shared<ostrakit::BundleNameReader>(root, [] { return std::vector<std::string>{"de"}; }), now,
            3600);
        environment.notifier = std::make_shared<NoNotifications>();
        environment.fileEvents = std::make_shared<platform::InotifyFileEventStream>(root);
        model = std::make_unique<AppModel>(std::move(environment));
        window = std::make_unique<RootView>(model.get(), nullptr);
        ScreenSet::install(*window, *model, prerequisites);
        window->resize(1100, 720);
        window->show();
        model->start();
        ASSERT_TRUE(testing::waitFor(
            [&] { return model->monitoring().snapshot != nullptr && !model->monitoring().isScanning; },
            slow));
    }

    void TearDown() override {
        window.reset();
        if (model && model->engine() != nullptr) {
            model->engine()->stop();
        }
        model.reset();
        std::error_code error;
        fs::remove_all(folder, error);
    }

    fs::path host(const std::string& macPath) const { return *root->resolve(macPath); }

    // Every path with its size below the installed applications' bundles.
    std::map<std::string, std::uintmax_t> installedAppFiles() const {
        std::map<std::string, std::uintmax_t> files;
        for (const ostrakit::InstalledApp& app : model->monitoring().snapshot->installedApps) {
            const fs::path bundle = host(app.path);
            if (!fs::is_directory(fs::symlink_status(bundle))) {
                continue;
            }
            for (const auto& entry : fs::recursive_directory_iterator(bundle)) {
                std::error_code error;
                const bool regular = entry.is_regular_file(error);
                files[entry.path().string()] = regular ? entry.file_size(error) : 0;
            }
        }
        return files;
    }

    // The names in the user's Trash.
    std::set<std::string> trashNames() const {
        std::set<std::string> names;
        const fs::path trash = host("/Users/anna/.Trash");
        if (fs::is_directory(trash)) {
            for (const auto& entry : fs::directory_iterator(trash)) {
                names.insert(entry.path().filename().string());
            }
        }
        return names;
    }

    ::testing::AssertionResult scanned() { return testing::scanned(*model, std::chrono::milliseconds(slow)); }

    // Waits until the runner has published the outcome of an action started in `context`.
    void waitForOutcome(ostrakit::ActionContext context) {
        ASSERT_TRUE(testing::waitFor([&] { return model->actions().result(context).has_value(); }, slow));
        ASSERT_TRUE(testing::waitFor([&] { return !model->actions().runningRecordID().has_value(); }, slow));
    }

    // Opens the removal sheet of the app from the apps section, ticks every file it offers (and neither
    // grants nor autostart items) and confirms; the files of the plan, once the outcome is in.
    std::vector<std::string> removeWithItsFiles(const std::string& appPath) {
        window->windowModel()->show(MainSection::apps);
        const auto& apps = model->monitoring().snapshot->installedApps;
        const auto app = std::ranges::find(apps, appPath, &ostrakit::InstalledApp::path);
        EXPECT_NE(app, apps.end()) << appPath;
        if (app == apps.end()) {
            return {};
        }
        window->windowModel()->setRemovalRequest(RemovalRequest{*app, RemovalRequest::Mode::uninstall, false});
        RemovalSheet* sheet = nullptr;
        EXPECT_TRUE(testing::waitFor([&] { return (sheet = window->findChild<RemovalSheet*>()) != nullptr; }, 10'000));
        if (sheet == nullptr) {
            return {};
        }
        EXPECT_TRUE(testing::waitFor(
            [&] { return sheet->model().search().phase() == CancellableSearch::Phase::finished; }, slow));
        EXPECT_NE(sheet->rows(), nullptr);
        if (sheet->rows() == nullptr) {
            return {};
        }
        const auto& review = *sheet->model().review();
        for (const auto& section : review.sections) {
            for (const auto& row : section.rows) {
                if (QCheckBox* box = sheet->rows()->checkBox(row.candidate.path); box && !box->isChecked()) {
                    box->click();
                }
            }
        }
        untickGrantsAndAutostartItems(*sheet);
        const auto plan = sheet->model().plan();
        EXPECT_TRUE(plan.has_value());
        EXPECT_TRUE(sheet->confirmButton()->isEnabled());
        std::vector<std::string> files;
        for (const auto& file : plan ? plan->files : decltype(plan->files){}) {
            files.push_back(file.path);
        }
        QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
        waitForOutcome(ostrakit::ActionContext::apps);
        return files;
    }

    // The text the apps section's banner shows, empty while it shows none.
    QString appsBannerText() const {
        auto* apps = qobject_cast<AppsView*>(window->screen(MainSection::apps));
        if (apps == nullptr || !apps->resultContainer()->isShowingResult()) {
            return {};
        }
        return apps->resultContainer()->banner()->textLabel()->text();
    }

    // The prompts the Mac showed, one JSON object each.
    std::vector<nlohmann::json> prompts() const { return platform::testing::shownPrompts(folder / "mac"); }

    // auth_value of Velmora's decision for the Finder in the user's TCC database, none without one.
    std::optional<std::int64_t> finderDecision() const {
        SQLite::Database db(host("/Users/anna/Library/Application Support/com.apple.TCC/TCC.db").string(),
                            SQLite::OPEN_READONLY);
        SQLite::Statement query(db,
                                "SELECT auth_value FROM access WHERE service = 'kTCCServiceAppleEvents' AND "
                                "client = 'de.quenlid.Velmora' AND client_type = 0 AND "
                                "indirect_object_identifier = 'com.apple.finder'");
        return query.executeStep() ? std::optional<std::int64_t>(query.getColumn(0).getInt64()) : std::nullopt;
    }

    void setConsent(const char* answer) const {
        sim::StateFile::write(folder / "mac", platform::MacScreen::consentFileName, nlohmann::ordered_json{{"answer", answer}});
    }

    fs::path folder;
    std::shared_ptr<const platform::SystemRoot> root;
    std::unique_ptr<AppModel> model;
    PrerequisitesModel prerequisites;
    std::unique_ptr<RootView> window;
};

TEST_F(ScreensEndToEndTest, AnAppRemovedThroughTheSheetLiesInTheTrashWithTheLeftoversChosen) {
    const auto& apps = model->monitoring().snapshot->installedApps;
    const auto app = std::ranges::find(apps, std::string("/Applications/Wolkenfahrt.app"), &ostrakit::InstalledApp::path);
    ASSERT_NE(app, apps.end());
    const ostrakit::InstalledApp removed = *app;
    auto othersBefore = installedAppFiles();
    std::erase_if(othersBefore, [&](const auto& entry) { return entry.first.starts_with(host(removed.path).string()); });

    window->windowModel()->setRemovalRequest(RemovalRequest{removed, RemovalRequest::Mode::uninstall, false});
    RemovalSheet* sheet = nullptr;
    ASSERT_TRUE(
        testing::waitFor([&] { return (sheet = window->findChild<RemovalSheet*>()) != nullptr; }, 10'000));
    ASSERT_TRUE(testing::waitFor(
        [&] { return sheet->model().search().phase() == CancellableSearch::Phase::finished; }, slow));
    ASSERT_NE(sheet->rows(), nullptr);

    // The user keeps the app and its files but one, and leaves its rights and items alone.
    const auto& review = *sheet->model().review();
    std::vector<std::string> files;
    for (const auto& section : review.sections) {
        for (const auto& row : section.rows) {
            files.push_back(row.candidate.path);
        }
    }
    ASSERT_GE(files.size(), 3u);
    std::string kept;
    for (const std::string& path : files) {
        QCheckBox* box = sheet->rows()->checkBox(path);
        ASSERT_NE(box, nullptr);
        if (path != removed.path && kept.empty() && box->isChecked()) {
            kept = path;
            box->click();
        } else if (!box->isChecked()) {
            box->click();
        }
    }
    ASSERT_FALSE(kept.empty());
    untickGrantsAndAutostartItems(*sheet);
    const auto plan = sheet->model().plan();
    ASSERT_TRUE(plan.has_value());
    ASSERT_TRUE(sheet->confirmButton()->isEnabled());
    QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
    ASSERT_NO_FATAL_FAILURE(waitForOutcome(ostrakit::ActionContext::apps));
    EXPECT_FALSE(window->windowModel()->removalRequest().has_value());

    const auto trash = trashNames();
    EXPECT_TRUE(trash.contains("Wolkenfahrt.app"));
    for (const auto& file : plan->files) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(host(file.path)))) << file.path;
        const std::string name = fs::path(file.path).filename().string();
        // The Finder renames an item whose name the Trash holds already; its name still starts the same.
        EXPECT_TRUE(std::ranges::any_of(trash, [&](const std::string& entry) {
            return entry.starts_with(fs::path(name).stem().string());
        })) << file.path;
    }
    EXPECT_TRUE(fs::exists(fs::symlink_status(host(kept)))) << kept;
    auto othersAfter = installedAppFiles();
    std::erase_if(othersAfter, [&](const auto& entry) { return entry.first.starts_with(host(removed.path).string()); });
    EXPECT_EQ(othersAfter, othersBefore);
}

TEST_F(ScreensEndToEndTest, ARemovedLaunchAgentIsRestoredFromTheHistoryByteForByte) {
    const auto& items = model->monitoring().snapshot->autostartItems;
    const auto agent = std::ranges::find(items, std::string("de.wolkenfahrt.sync.agent"), &ostrakit::AutostartItem::label);
    ASSERT_NE(agent, items.end());
    ASSERT_TRUE(agent->plistPath.has_value());
    const ostrakit::AutostartItem item = *agent;
    const fs::path plist = host(*item.plistPath);
    const std::string original = bytesOf(plist);
    ASSERT_FALSE(original.empty());

    bool removedDone = false;
    model->actions().removeAutostart(item, ostrakit::ActionContext::autostart, [&] { removedDone = true; });
    ASSERT_TRUE(testing::waitFor([&] { return removedDone; }, slow));
    ASSERT_FALSE(fs::exists(plist)) << model->actions().lastResult()->presentation.text;

    window->windowModel()->show(MainSection::history);
    auto* history = qobject_cast<HistoryView*>(window->screen(MainSection::history));
    ASSERT_NE(history, nullptr);
    // The scan after the removal recorded it; its row offers the receipt.
    int row = -1;
    const auto findRow = [&] {
        const auto& rows = history->listModel()->rows();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const auto& candidate = rows[i];
            if (candidate.kind == HistoryListModel::RowKind::event && candidate.receipt &&
                candidate.event->event.kind() == ostrakit::ChangeEvent::Kind::removed &&
                candidate.receipt->label == item.label) {
                row = static_cast<int>(i);
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(testing::waitFor([&] { return findRow(); }, slow));
    auto* eventRow = qobject_cast<HistoryEventRow*>(history->rowWidget(row));
    ASSERT_NE(eventRow, nullptr);
    ASSERT_NE(eventRow->restoreButton(), nullptr);
    ASSERT_TRUE(testing::waitFor([&] { return eventRow->restoreButton()->button()->isEnabled(); }, slow));

    QTest::mouseClick(eventRow->restoreButton()->button(), Qt::LeftButton);
    ASSERT_NE(history->confirmation(), nullptr);
    QTest::mouseClick(history->confirmation()->buttonRow()->confirmButton(), Qt::LeftButton);
    ASSERT_NO_FATAL_FAILURE(waitForOutcome(ostrakit::ActionContext::history));

    ASSERT_TRUE(fs::exists(plist));
    EXPECT_EQ(bytesOf(plist), original);
    // The used receipt is gone, so the history offers the restore no more.
    ASSERT_TRUE(testing::waitFor([&] { return !findRow(); }, slow));
}

TEST_F(ScreensEndToEndTest, TheCleanupScreenMovesTheDemosOrphansToTheTrashAndNothingOfAnInstalledApp) {
    const auto before = installedAppFiles();
    window->windowModel()->show(MainSection::cleanup);
    auto* cleanup = qobject_cast<CleanupView*>(window->screen(MainSection::cleanup));
    ASSERT_NE(cleanup, nullptr);
    ASSERT_TRUE(testing::waitFor([&] { return cleanup->searchButton()->isEnabled(); }, slow));
    QTest::mouseClick(cleanup->searchButton(), Qt::LeftButton);
    ASSERT_TRUE(testing::waitFor([&] { return model->cleanup().presentation().has_value(); }, slow));
    // Without the helper the search cannot see everything and ticks no file: the user takes all offered.
    ASSERT_NE(cleanup->rows(), nullptr);
    for (const std::string& id : cleanup->rows()->identifiers()) {
        QCheckBox* box = cleanup->rows()->checkBox(id);
        if (box->isEnabled() && !box->isChecked()) {
            box->click();
        }
    }
    const auto plan = model->cleanup().plan();
    ASSERT_TRUE(plan.has_value());
    ASSERT_FALSE(plan->files.empty());
    ASSERT_TRUE(std::ranges::any_of(plan->files, [](const ostrakit::LeftoverCandidate& file) {
        return file.path == "/Users/anna/Library/Caches/de.himmelsdaten.sternkarte";
    }));

    // A scan that ends while the user is still choosing leaves the list and the ticks as they are. It
    // also leaves the engine idle, so the scan the move asks for before it touches anything is the only
    // one it waits for.
    ASSERT_TRUE(scanned());
    EXPECT_EQ(model->cleanup().plan(), plan);
    ASSERT_TRUE(cleanup->trashButton()->isEnabled());

    QTest::mouseClick(cleanup->trashButton(), Qt::LeftButton);
    ASSERT_NE(cleanup->confirmation(), nullptr);
    EXPECT_EQ(cleanup->pendingPlan(), plan);
    QTest::mouseClick(cleanup->confirmation()->buttonRow()->confirmButton(), Qt::LeftButton);
    ASSERT_NO_FATAL_FAILURE(waitForOutcome(ostrakit::ActionContext::cleanup));

    // Exactly what was ticked left its place.
    for (const auto& file : plan->files) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(host(file.path))))
            << file.path << ": " << model->actions().result(ostrakit::ActionContext::cleanup)->text;
    }
    const auto trash = trashNames();
    EXPECT_TRUE(trash.contains("de.himmelsdaten.sternkarte"));
    // The installed applications and their data stay.
    EXPECT_EQ(installedAppFiles(), before);
    for (const std::string path : {
             "/Users/anna/Library/Application Support/de.tonwerk.suite/Bibliothek.db",
             "/Users/anna/Library/Caches/de.kartenwerk.mac/Kacheln.db",
             "/Users/anna/Library/Caches/de.wolkenfahrt.sync/Cache.db",
         }) {
        EXPECT_TRUE(fs::exists(host(path))) << path;
    }
    // A new search over the state after the removal follows.
    ASSERT_TRUE(testing::waitFor([&] { return model->cleanup().presentation().has_value(); }, slow));
}

TEST_F(ScreensEndToEndTest, TheFirstRemovalOnAFreshMacAsksForTheFinderOnceAndTheAnswerIsKept) {
    ASSERT_FALSE(finderDecision().has_value());
    const auto files = removeWithItsFiles("/Applications/Wolkenfahrt.app");
    ASSERT_GE(files.size(), 3u);
    EXPECT_NE(appsBannerText(), QString());
    const auto asked = prompts();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0]["prompt"], "kTCCServiceAppleEvents");
    EXPECT_EQ(asked[0]["target"], "com.apple.finder");
    EXPECT_EQ(asked[0]["answer"], "allow");
    EXPECT_EQ(finderDecision(), std::optional<std::int64_t>(2));
    EXPECT_TRUE(trashNames().contains("Wolkenfahrt.app"));
    for (const std::string& file : files) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(host(file)))) << file;
    }

    // The next removal finds the decision and asks nothing, whatever the person would answer now.
    setConsent("deny");
    const auto more = removeWithItsFiles("/Applications/Bildfeile.app");
    ASSERT_FALSE(more.empty());
    EXPECT_EQ(prompts().size(), 1u);
    EXPECT_TRUE(trashNames().contains("Bildfeile.app"));
    for (const std::string& file : more) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(host(file)))) << file;
    }
}

TEST_F(ScreensEndToEndTest, APromptLeftOpenOrDeclinedMovesNothingAndTheBannerSaysWhy) {
    struct Case {
        const char* answer;
        QString banner;
        std::optional<std::int64_t> decision;
        std::size_t prompts;
    };
    // In this order: an open prompt stores nothing, so the Mac asks again the next time.
    const std::vector<Case> cases{
        {"unanswered", QStringLiteral("Automation-Freigabe für den Finder nicht prüfbar (Fehler -1744)."),
         std::nullopt, 1},
        {"deny", QStringLiteral("Keine Automation-Freigabe für den Finder – nichts wurde verändert."), 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        setConsent(c.answer);
        const auto trashBefore = trashNames();
        const auto files = removeWithItsFiles("/Applications/Wolkenfahrt.app");
        ASSERT_FALSE(files.empty());
        EXPECT_EQ(appsBannerText(), c.banner);
        EXPECT_EQ(finderDecision(), c.decision);
        EXPECT_EQ(prompts().size(), c.prompts);
        EXPECT_EQ(trashNames(), trashBefore);
        for (const std::string& file : files) {
            EXPECT_TRUE(fs::exists(fs::symlink_status(host(file)))) << file;
        }
    }
}

}  // namespace
}  // namespace velmora::app
