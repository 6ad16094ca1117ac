// The screens in the main window as the screen set puts them in: only the overview is made with the
// window, every other screen when its section is first shown, and a link from outside (a notification's
// click) into a screen not yet made still lands on its record.
#include <gtest/gtest.h>

#include <QApplication>

#include "../DemoMacPresentation.hpp"
#include "../QtTestApp.hpp"
#include "../WaitFor.hpp"
#include "Ostrakit/Monitoring/NotificationDestination.hpp"
#include "Ostrakit/Presentation/AppGroup.hpp"
#include "Ostrakit/Presentation/PresentationSnapshot.hpp"
#include "Velmora/Screens/AppFilterMenu.hpp"
#include "Velmora/Screens/AppsScreenModel.hpp"
#include "Velmora/Screens/AppsView.hpp"
#include "Velmora/Screens/DashboardView.hpp"
#include "Velmora/Screens/PermissionsModel.hpp"
#include "Velmora/Screens/PermissionsView.hpp"
#include "Velmora/Screens/ScreenSet.hpp"
#include "Velmora/Screens/SecurityCheckRow.hpp"
#include "Velmora/Screens/SecurityView.hpp"
#include "Velmora/Shell/AppModel.hpp"
#include "Velmora/Shell/MainWindowNavigator.hpp"
#include "Velmora/Shell/PrerequisitesModel.hpp"
#include "Velmora/Shell/RootView.hpp"

namespace velmora::app {
namespace {

class ScreenSetTests : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::application();
        appModel.setPresentation(testing::DemoMacPresentation::shared().presentation);
        window = std::make_unique<RootView>(&appModel, &navigator);
        ScreenSet::install(*window, appModel, prerequisites);
        window->resize(1100, 720);
        window->show();
    }

    const ostrakit::PresentationSnapshot& presentation() const { return *appModel.presentation(); }

    AppModel appModel;
    PrerequisitesModel prerequisites;
    MainWindowNavigator navigator;
    std::unique_ptr<RootView> window;
};

TEST_F(ScreenSetTests, OnlyTheOverviewIsMadeWithTheWindowAndEachOtherScreenWhenItsSectionIsShown) {
    EXPECT_NE(qobject_cast<DashboardView*>(window->currentScreen()), nullptr);
    for (const MainSection section : support::allCases<MainSection>()) {
        EXPECT_EQ(window->hasMadeScreen(section), section == MainSection::overview) << title(section).toStdString();
    }

    // Made in the turn the section is chosen, shown in the next, the overview standing until then.
    QWidget* overview = window->currentScreen();
    window->windowModel()->setSection(MainSection::autostart);
    EXPECT_TRUE(window->hasMadeScreen(MainSection::autostart));
    EXPECT_FALSE(window->hasMadeScreen(MainSection::apps));
    EXPECT_EQ(window->currentScreen(), overview);
    EXPECT_EQ(window->windowTitle(), title(MainSection::autostart));
    ASSERT_TRUE(
        testing::waitFor([&] { return window->currentScreen() == window->screen(MainSection::autostart); }));
    EXPECT_NE(window->currentScreen()->objectName(), QStringLiteral("screenPlaceholder"));

    // Asking for a screen makes it without showing it; it is made once.
    QWidget* history = window->screen(MainSection::history);
    EXPECT_TRUE(window->hasMadeScreen(MainSection::history));
    EXPECT_EQ(window->windowModel()->section(), MainSection::autostart);
    window->windowModel()->setSection(MainSection::history);
    EXPECT_EQ(window->currentScreen(), history);

    // The apps list's filter menu joins the toolbar with its screen and shows only beside it.
    auto* apps = qobject_cast<AppsView*>(window->screen(MainSection::apps));
    ASSERT_NE(apps, nullptr);
    QApplication::processEvents();
    EXPECT_FALSE(apps->filterMenu()->isVisible());
    window->windowModel()->setSection(MainSection::apps);
    QApplication::processEvents();
    EXPECT_TRUE(apps->filterMenu()->isVisible());
}

TEST_F(ScreenSetTests, ADeepLinkIntoAScreenNotYetMadeSelectsItsRecord) {
    // An application, by its notification.
    const ostrakit::InstalledApp& app = presentation().installedApps.back();
    ASSERT_FALSE(window->hasMadeScreen(MainSection::apps));
    navigator.open(MainWindowRequest::forTarget({ostrakit::NotificationDestination::InstalledApp{app.path}}));
    ASSERT_EQ(window->windowModel()->section(), MainSection::apps);
    ASSERT_TRUE(
        testing::waitFor([&] { return window->currentScreen() == window->screen(MainSection::apps); }));
    auto* apps = qobject_cast<AppsView*>(window->currentScreen());
    ASSERT_NE(apps, nullptr);
    EXPECT_EQ(apps->model()->selection(), app.path);

    // A security check, by its notification.
    const std::string check = presentation().security.checks.back().id;
    ASSERT_FALSE(window->hasMadeScreen(MainSection::security));
    navigator.open({MainSection::security, check});
    ASSERT_TRUE(
        testing::waitFor([&] { return window->currentScreen() == window->screen(MainSection::security); }));
    auto* security = qobject_cast<SecurityView*>(window->currentScreen());
    ASSERT_NE(security, nullptr);
    ASSERT_NE(security->row(check), nullptr);
    EXPECT_TRUE(security->row(check)->isFocused());

    // A grant: its application's row is selected.
    const ostrakit::PermissionGrant& grant = *presentation().serviceGroups.front().grants.front();
    ASSERT_FALSE(window->hasMadeScreen(MainSection::permissions));
    navigator.open({MainSection::permissions, grant.id()});
    ASSERT_TRUE(testing::waitFor(
        [&] { return window->currentScreen() == window->screen(MainSection::permissions); }));
    auto* permissions = qobject_cast<PermissionsView*>(window->currentScreen());
    ASSERT_NE(permissions, nullptr);
    EXPECT_EQ(permissions->model()->selectedAppID(), ostrakit::groupKey(grant.client));
}

}  // namespace
}  // namespace velmora::app
