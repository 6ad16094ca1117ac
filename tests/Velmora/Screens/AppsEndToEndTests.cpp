// The apps screen in the real application graph over a fresh demo Mac: the engine's first scan fills the
// list, the real loaders bring the icons of the bundles and the usage details of what is on screen, and
// a sort by size brings the usage of every application.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAction>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "../QtTestApp.hpp"
#include "../WaitFor.hpp"
#include "Ostrakit/HelperClient/HelperClient.hpp"
#include "Ostrakit/HelperClient/HelperSocketConnection.hpp"
#include "Ostrakit/Monitoring/MonitoringEngine.hpp"
#include "Ostrakit/Monitoring/UserNotifying.hpp"
#include "Ostrakit/Presentation/PresentationSnapshot.hpp"
#include "Platform/FileEventStream.hpp"
#include "Platform/SimulatorState.hpp"
#include "Platform/SystemRoot.hpp"
#include "Platform/Workspace.hpp"
#include "Simulator/MacPreset.hpp"
#include "Velmora/Components/AppIconCache.hpp"
#include "Velmora/Models/AppDetailsModel.hpp"
#include "Velmora/Screens/AppFilterMenu.hpp"
#include "Velmora/Screens/AppsView.hpp"
#include "Velmora/Screens/InstalledAppDetailView.hpp"
#include "Velmora/Screens/InstalledAppRowView.hpp"
#include "Velmora/Screens/ScreenSet.hpp"
#include "Velmora/Shell/AppModel.hpp"
#include "Velmora/Shell/PrerequisitesModel.hpp"
#include "Velmora/Shell/RootView.hpp"

namespace velmora::app {
namespace {

namespace fs = std::filesystem;

// A notifier that reports authorization as granted and drops every notification it is handed, so
// the engine's notifying goes nowhere during the test.
class NoNotifications final : public ostrakit::UserNotifying {
  public:
    bool requestAuthorization() override { return true; }
    void post(const std::string&, const std::string&, const std::string&,
              const ostrakit::NotificationDestination&) override {}
};

// The steps run in order on one shared state: the first scan fills the list, the rows on screen
// get usage and icons, an off-screen app's detail loads its own usage, the reveal button reaches
// the workspace, and a size sort loads every app.
TEST(AppsEndToEndTests, TheRealGraphFillsTheListWithIconsAndUsageAndASizeSortLoadsEveryApp) {
    testing::application();
    // mkdtemp replaces the trailing XXXXXX of the writable buffer in place and creates the
    // directory, returning null on failure, so afterwards the string holds the real folder name.
    std::string pattern = (fs::temp_directory_path() / "velmora-apps-e2e-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path folder = pattern;
    sim::MacBuilder::Options options;
    // The simulated Mac is built with the systool from the build tree, located through the build
    // directory the test is compiled with.
    options.systool = fs::path(VELMORA_BINARY_DIR) / "Simulator" / "velmora-systool";
    // The demo preset with the default seed makes the same apps on every run, which is what lets
    // the test look one of them up by name further down.
    sim::MacPresets::create(folder / "mac", sim::MacPreset::demo, sim::MacPresets::defaultSeed, options);
    // One shared root is handed to the helper connection, the workspace, the app resolver and the
    // file events, so all of them act on the same simulated Mac.
    const auto root = std::make_shared<const platform::SystemRoot>(folder / "mac");

    AppModel::Environment environment;
    environment.root = root;
    environment.storage = ostrakit::StorageLocation::at("/Users/Shared/velmora-apps-e2e");
    // The connection factory captures the root by value, so every connection it makes points at
    // this Mac's helper for as long as the client lives.
    environment.helperClient = ostrakit::HelperClient::make(ostrakit::HelperClient::Configuration::standard(
        [root] { return ostrakit::HelperSocketConnection::toHelper(root); }));
    environment.workspace = std::make_shared<platform::SimulatedWorkspace>(root, "de.quenlid.Velmora");
    environment.appResolver = AppModel::makeAppResolver(root, environment.workspace);
    environment.notifier = std::make_shared<NoNotifications>();
    environment.fileEvents = std::make_shared<platform::InotifyFileEventStream>(root);
    {
        AppModel appModel(environment);
        PrerequisitesModel prerequisites;
        RootView window(&appModel, nullptr);
        ScreenSet::install(window, appModel, prerequisites);
        window.resize(1100, 700);
        window.show();
        // Selecting the apps section makes the apps screen the shown one, and only a shown screen
        // asks for the usage of its rows.
        window.windowModel()->setSection(MainSection::apps);
        // qobject_cast yields null if the apps section holds no AppsView, which the next assertion
        // turns into a failure instead of a crash.
        auto* apps = qobject_cast<AppsView*>(window.screen(MainSection::apps));
        ASSERT_NE(apps, nullptr);
        QElapsedTimer clock;
        clock.start();
        QObject::connect(&appModel.appDetails(), &AppDetailsModel::detailsChanged, [&] {
            fprintf(stderr, "%lld ms: %zu details\n", clock.elapsed(), appModel.appDetails().details().size());
        });
        QObject::connect(&appModel, &AppModel::presentationChanged, [&] {
            });
        // The first scan runs asynchronously, hence the long wait for a presentation with at least
        // one installed app.
        appModel.start();
        ASSERT_TRUE(testing::waitFor(
            [&] { return appModel.presentation() && !appModel.presentation()->installedApps.empty(); },
            120'000));
        // The list model follows the presentation a little later, so the test waits until it has
        // one row per installed app.
        const auto* rows = apps->model()->list();
        ASSERT_TRUE(testing::waitFor([&] {
            return rows->rowCount() == static_cast<int>(appModel.presentation()->installedApps.size());
        }));

        // What is on screen gets its usage and its icon.
        const auto& shown = apps->list()->shownPaths();
        // Maps a path to its row in the list; a negative index means the path is not in the list.
        const auto shownRow = [&](const std::string& path) { return rows->indexOf(path); };
        // The non-empty check keeps all_of from passing on an empty range before anything is laid
        // out; after that, every shown path needs a row that has finished loading.
        ASSERT_TRUE(testing::waitFor(
            [&] {
                return !shown.empty() &&
                       std::all_of(shown.begin(), shown.end(), [&](const std::string& path) {
                           return shownRow(path) >= 0 && !rows->row(shownRow(path)).isLoading;
                       });
            },
            60'000));
        // At least one shown row has a real size instead of the dash placeholder, so the loaders
        // returned usage and not only emptiness.
        EXPECT_TRUE(std::any_of(shown.begin(), shown.end(),
                                [&](const std::string& path) { return rows->texts(shownRow(path)).sizeText != "–"; }));
        // Icons come through the icon cache, apart from usage, so the test waits until at least
        // one shown row's icon is cached under the identity the row view asks for.
        ASSERT_TRUE(testing::waitFor(
            [&] {
                return std::any_of(shown.begin(), shown.end(), [&](const std::string& path) {
                    return appModel.iconCache()
                        .cachedIcon(InstalledAppRowView::iconIdentity(*rows->row(shownRow(path)).app))
                        .has_value();
                });
            },
            30'000));

        // A detail's usage is loaded though its row is off screen: the detail shows the size, not the
        // loading text.
        std::string offScreen;
        // The app is looked up by its name in the demo preset; if the name occurred twice, the
        // last match would be kept.
        for (const ostrakit::InstalledApp& app : appModel.presentation()->installedApps) {
            if (app.name == "Zeitwaage") {
                offScreen = app.path;
            }
        }
        ASSERT_FALSE(offScreen.empty());
        // A precondition of the scenario: the chosen app must not be among the shown rows, so its
        // usage can only come from the request its detail makes.
        ASSERT_EQ(std::count(shown.begin(), shown.end(), offScreen), 0);
        apps->model()->setSelection(offScreen);
        ASSERT_TRUE(apps->isShowingDetail());
        // The size fact starts with the loading text and changes once the detail's own usage
        // request completes.
        ASSERT_TRUE(testing::waitFor(
            [&] { return apps->detailView()->detail()->fact("Größe")->value != "Wird ermittelt …"; },
            30'000));
        EXPECT_NE(apps->detailView()->detail()->fact("Größe")->value, "Unbekannt");

        // "Im Finder zeigen" hands the app's real path to the Mac's workspace.
        auto* reveal = apps->detailView()->findChild<QPushButton*>(QStringLiteral("revealButton"));
        ASSERT_NE(reveal, nullptr);
        QTest::mouseClick(reveal, Qt::LeftButton);
        // The simulated workspace records each revealed file as one JSON line in its state file,
        // so exactly one line with the app's path is expected.
        std::ifstream revealed(platform::SimulatorState::path(*root, platform::SimulatedWorkspace::revealedFilesFileName));
        std::string line;
        ASSERT_TRUE(std::getline(revealed, line));
        EXPECT_EQ(nlohmann::json::parse(line).at("path"), offScreen);
        EXPECT_FALSE(std::getline(revealed, line));

        // By size, every application is loaded, largest first.
        apps->filterMenu()->action(QStringLiteral("sort:size"))->trigger();
        ASSERT_TRUE(testing::waitFor(
            [&] {
                return std::none_of(rows->rows().begin(), rows->rows().end(),
                                    [](const auto& row) { return row.isLoading; });
            },
            120'000));
        // Rows without a size are skipped without resetting the previous size, so the descending
        // check runs across the sized rows only.
        std::optional<std::int64_t> previous;
        for (const auto& row : rows->rows()) {
            if (row.details.size) {
                if (previous) {
                    EXPECT_LE(*row.details.size, *previous) << row.app->name;
                }
                previous = row.details.size;
            }
        }
        // engine() can return null, hence the check; stopping the engine ends its work before the
        // model that owns it is destroyed at the end of the scope.
        if (auto* engine = appModel.engine()) {
            engine->stop();
        }
    }
    // The error_code overload keeps a failing cleanup from throwing after the test has already
    // passed or failed.
    std::error_code error;
    fs::remove_all(folder, error);
}

}  // namespace
}  // namespace velmora::app
