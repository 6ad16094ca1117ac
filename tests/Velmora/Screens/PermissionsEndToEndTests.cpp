// The permissions screen in the real application on a fresh demo Mac: the delegate builds the whole
// graph (engine, sources, action coordinator and runner over the stand-in tools), the main window shows
// the screen, and a grant is reset from it through the confirmation until its row is gone from the
// Mac's permission database.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QPushButton>
#include <QTest>

#include <SQLiteCpp/SQLiteCpp.h>

#include <chrono>
#include <filesystem>

#include "../Scanned.hpp"
#include "PermissionsFixture.hpp"
#include "Ostrakit/Actions/ActionCoordinator.hpp"
#include "Ostrakit/Presentation/ActionOutcomePresentation.hpp"
#include "Platform/NotificationCenter.hpp"
#include "Platform/Workspace.hpp"
#include "Shared/VelmoraIdentity.hpp"
#include "Simulator/MacPreset.hpp"
#include "Velmora/Components/ActionConfirmationSheet.hpp"
#include "Velmora/Components/ActionResultBanner.hpp"
#include "Velmora/Components/BusyIndicator.hpp"
#include "Velmora/Components/ConfirmationButtonRow.hpp"
#include "Velmora/Screens/GrantRow.hpp"
#include "Velmora/Screens/GrantsDetailForm.hpp"
#include "Velmora/Screens/PermissionAppDetailView.hpp"
#include "Velmora/Screens/PermissionsModel.hpp"
#include "Velmora/Screens/PermissionsView.hpp"
#include "Velmora/Shell/AppDelegate.hpp"
#include "Velmora/Shell/MainWindowNavigator.hpp"
#include "Velmora/Shell/RootView.hpp"
#include "Velmora/App/VelmoraApp.hpp"

namespace velmora::app {
namespace {

namespace fs = std::filesystem;
using testing::PermissionsFixture;

bool holdsGrant(const ostrakit::PresentationSnapshot* presentation, const std::string& id) {
    if (presentation == nullptr) {
        return false;
    }
    for (const auto& group : presentation->serviceGroups) {
        for (const ostrakit::PermissionGrant& grant : group.grants) {
            if (grant.id() == id) {
                return true;
            }
        }
    }
    return false;
}

class PermissionsEndToEndTests : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::application();
        std::string pattern = (fs::temp_directory_path() / "velmora-permissions-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        sim::MacBuilder::Options options;
        options.systool = fs::path(VELMORA_BINARY_DIR) / "Simulator" / "velmora-systool";
        sim::MacPresets::create(folder / "mac", sim::MacPreset::demo, sim::MacPresets::defaultSeed, options);
        root = std::make_shared<const platform::SystemRoot>(folder / "mac");

        AppDelegate::Environment environment;
        environment.root = root;
        const std::string bundleID(shared::VelmoraIdentity::appBundleIdentifier);
        environment.workspace = std::make_shared<platform::SimulatedWorkspace>(root, bundleID);
        environment.notificationCenter =
            std::make_shared<platform::SimulatedNotificationCenter>(root, bundleID, "Velmora", nullptr);
        delegate = std::make_unique<AppDelegate>(std::move(environment));
        scenes = std::make_unique<VelmoraApp>(*delegate);
        scenes->launch();
        delegate->applicationDidFinishLaunching();
    }
    void TearDown() override {
        bool drained = false;
        if (delegate) {
            QObject::connect(delegate.get(), &AppDelegate::mayTerminate, [&] { drained = true; });
            delegate->applicationShouldTerminate();
            EXPECT_TRUE(testing::waitFor([&] { return drained; }, 60'000));
        }
        scenes.reset();
        delegate.reset();
        std::error_code error;
        fs::remove_all(folder, error);
    }

    // How many rows of the system permission database name the service and client.
    int rowsInDatabase(const ostrakit::PermissionGrant& grant) const {
        const auto path = root->resolve("/Library/Application Support/com.apple.TCC/TCC.db");
        SQLite::Database database(path->string(), SQLite::OPEN_READONLY);
        SQLite::Statement query(database, "SELECT COUNT(*) FROM access WHERE service = ? AND client = ?");
        query.bind(1, grant.service);
        query.bind(2, grant.clientID);
        query.executeStep();
        return query.getColumn(0).getInt();
    }

    fs::path folder;
    std::shared_ptr<const platform::SystemRoot> root;
    std::unique_ptr<AppDelegate> delegate;
    std::unique_ptr<VelmoraApp> scenes;
};

TEST_F(PermissionsEndToEndTests, AGrantResetFromTheScreenLeavesTheDatabaseAndNeverShowsAgain) {
    AppModel& appModel = delegate->appModel();
    ASSERT_TRUE(testing::waitFor([&] { return appModel.presentation() != nullptr; }, 180'000));
    // Scans asked for at launch are over before the reset: the scan that confirms it is then the only
    // one the reset waits for, not the second in a row.
    ASSERT_TRUE(testing::scanned(appModel, std::chrono::milliseconds(180'000)));
    auto* view = qobject_cast<PermissionsView*>(scenes->mainWindow().screen(MainSection::permissions));
    ASSERT_NE(view, nullptr);

    // A grant of the system database that the policy lets reset.
    const ostrakit::ActionPolicy policy(root);
    std::optional<ostrakit::PermissionGrant> chosen;
    for (const auto& group : appModel.presentation()->serviceGroups) {
        for (const ostrakit::PermissionGrant& grant : group.grants) {
            if (!chosen && grant.scope == ostrakit::TCCScope::system && policy.availability(grant).isAvailable()) {
                chosen = grant;
            }
        }
    }
    ASSERT_TRUE(chosen.has_value());
    const ostrakit::PermissionGrant grant = *chosen;
    ASSERT_EQ(rowsInDatabase(grant), 1);

    // A deep link from outside the window selects the grant's application.
    delegate->navigator().open(MainWindowRequest{MainSection::permissions, grant.id()});
    ASSERT_EQ(scenes->mainWindow().windowModel()->section(), MainSection::permissions);
    ASSERT_EQ(view->model()->selectedAppID(), ostrakit::groupKey(grant.client));
    ASSERT_NE(view->appDetail(), nullptr);
    GrantsDetailForm* form = view->appDetail()->form();
    const auto shownRow = [&]() -> GrantRow* {
        if (view->appDetail() == nullptr) {
            return nullptr;
        }
        for (GrantRow* row : view->appDetail()->form()->rows()) {
            if (row->grant().id() == grant.id()) {
                return row;
            }
        }
        return nullptr;
    };
    ASSERT_NE(shownRow(), nullptr);

    // From the confirmation on, whenever the runner or the presentation changes, the reset grant is
    // either gone from the screen or shown as resetting, never offered again, and its outcome is not
    // shown beside it. The runner may answer before the scan's presentation has come.
    bool sawRunning = false;
    int checks = 0;
    int offeredAgain = 0;
    int outcomeBesideGrant = 0;
    const auto check = [&] {
        if (!sawRunning) {
            return;
        }
        ++checks;
        if (GrantRow* row = shownRow()) {
            offeredAgain += row->resetButton()->isEnabled() || !row->progress()->isVisibleTo(view) ? 1 : 0;
            outcomeBesideGrant += view->resultBanner() != nullptr ? 1 : 0;
        }
    };
    // The checks use this test's locals: they end with it, not with the window, which later states
    // (a deep check's verdict, say) may still reach while the fixture tears down.
    QObject checking;
    QObject::connect(&appModel, &AppModel::actionsChanged, &checking, [&] {
        sawRunning = sawRunning || appModel.actions().runningRecordID() == grant.id();
        check();
    });
    QObject::connect(&appModel, &AppModel::presentationChanged, &checking, check);

    QTest::mouseClick(shownRow()->resetButton(), Qt::LeftButton);
    ActionConfirmationSheet* sheet = form->confirmationSheet();
    ASSERT_NE(sheet, nullptr);
    const auto confirmed = std::chrono::steady_clock::now();
    QTest::mouseClick(sheet->buttonRow()->confirmButton(), Qt::LeftButton);
    EXPECT_EQ(form->confirmationSheet(), nullptr);
    EXPECT_TRUE(sawRunning);

    ASSERT_TRUE(testing::waitFor([&] { return view->resultBanner() != nullptr; }, 120'000));
    const auto waited = std::chrono::steady_clock::now() - confirmed;
    EXPECT_GT(checks, 1);
    EXPECT_EQ(offeredAgain, 0);
    EXPECT_EQ(outcomeBesideGrant, 0);
    ASSERT_NE(view->resultBanner(), nullptr);
    EXPECT_EQ(rowsInDatabase(grant), 0);
    const auto goneFromTheScreen = [&] {
        return shownRow() == nullptr && !holdsGrant(appModel.presentation().get(), grant.id());
    };
    const auto outcome = view->resultBanner()->result();
    ASSERT_TRUE(outcome.has_value());
    if (outcome->text == ostrakit::ActionCoordinator::pendingText) {
        // On a loaded machine the confirming scan can take longer than the app waits for it; the banner
        // then says so, but never before that time is up, and the grant leaves the screen once that scan
        // is in.
        EXPECT_GE(waited, ostrakit::ActionCoordinator::defaultVerificationTimeout);
        EXPECT_TRUE(testing::waitFor(goneFromTheScreen, 120'000));
    } else {
        EXPECT_EQ(outcome,
                  ostrakit::ActionOutcomePresentation::permissionReset(grant, ostrakit::ActionOutcome::done()));
        EXPECT_TRUE(goneFromTheScreen());
    }
}

}  // namespace
}  // namespace velmora::app
