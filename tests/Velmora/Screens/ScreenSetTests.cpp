// The screens in the main window as the screen set puts them in: only the overview is made with the
// window, every other screen when its section is first shown, and a link from outside (a notification's
// click) into a screen not yet made still lands on its record.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include "../AccessibleReader.hpp"
#include "../DemoMacPresentation.hpp"
#include "../QtTestApp.hpp"
#include "../ReaderStops.hpp"
#include "../WaitFor.hpp"
#include "Ostrakit/Monitoring/NotificationDestination.hpp"
#include "Ostrakit/Presentation/AppGroup.hpp"
#include "Ostrakit/Presentation/PresentationSnapshot.hpp"
#include "Velmora/Components/ElidingLabel.hpp"
#include "Velmora/Components/InventorySearchField.hpp"
#include "Velmora/Components/ListFilterMenu.hpp"
#include "Velmora/Components/MetricTile.hpp"
#include "Velmora/Components/NoSelectionView.hpp"
#include "Velmora/Screens/AppFilterMenu.hpp"
#include "Velmora/Screens/AppsScreenModel.hpp"
#include "Velmora/Screens/AppsView.hpp"
#include "Velmora/Screens/AutostartView.hpp"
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
#include "Velmora/Shell/SidebarView.hpp"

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
        EXPECT_EQ(window->hasMadeScreen(section), section == MainSection::overview)
            << title(section).toStdString();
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
    // Nothing to wait for: the menu must stay hidden; the turn lets a show on its way come through.
    QApplication::processEvents();
    EXPECT_FALSE(apps->filterMenu()->isVisible());
    window->windowModel()->setSection(MainSection::apps);
    EXPECT_TRUE(testing::waitFor([&] { return apps->filterMenu()->isVisible(); })) << "the filter menu shows";
}

// The overview's tiles stand in as many columns of at least 200 points, 16 apart, as the grid's width
// holds: four in a row in a window of 1100 x 720, fewer in narrower ones. A caption keeps to two lines,
// cut with an ellipsis where it needs more, so the tiles of a row keep one height.
TEST_F(ScreenSetTests, TheOverviewsTilesFillAsManyColumnsOfAtLeast200PointsAsFit) {
    auto* overview = qobject_cast<DashboardView*>(window->currentScreen());
    ASSERT_NE(overview, nullptr);
    const auto& tiles = overview->tileGrid()->tiles();
    const auto inFirstRow = [&] {
        const auto besideTheFirst = [&](const MetricTile* tile) { return tile->y() == tiles[0]->y(); };
        return static_cast<int>(std::count_if(tiles.begin(), tiles.end(), besideTheFirst));
    };
    const auto fitting = [&] { return std::clamp((overview->tileGrid()->width() + 16) / 216, 1, 4); };
    for (const int width : {1100, 900, 800}) {
        SCOPED_TRACE(width);
        window->resize(width, 720);
        const auto captionsWhole = [&] {
            return std::all_of(tiles.begin(), tiles.end(), [](const MetricTile* tile) {
                auto* caption = tile->findChild<QLabel*>(QStringLiteral("tileCaption"));
                return caption->height() >= caption->heightForWidth(caption->width());
            });
        };
        // Laid out: the window at its width, the tiles in their columns and every caption in its room.
        ASSERT_TRUE(testing::waitFor([&] {
            return window->width() == width && tiles[0]->isVisible() && inFirstRow() == fitting() &&
                   tiles[0]->width() >= 200 && captionsWhole();
        })) << inFirstRow()
            << " in a row, " << tiles[0]->width() << " wide, grid " << overview->tileGrid()->width();
        if (width == 1100) {
            EXPECT_EQ(inFirstRow(), 4);
        }
        for (int i = 0; i < 4; ++i) {
            const MetricTile* tile = tiles[i];
            EXPECT_GE(tile->width(), 200) << i;
            auto* caption = tile->findChild<QLabel*>(QStringLiteral("tileCaption"));
            ASSERT_NE(caption, nullptr);
            const QString shown = caption->text();
            EXPECT_TRUE(shown == tile->content().caption ||
                        (shown.endsWith(QChar(0x2026)) &&
                         tile->content().caption.startsWith(shown.chopped(1).trimmed())))
                << i << ": " << shown.toStdString();
            EXPECT_LE(ElidingLabel::lineCount(shown, caption->font(), caption->contentsRect().width()), 2)
                << i;
            EXPECT_GE(caption->height(), caption->heightForWidth(caption->width())) << i << " is cut";
            EXPECT_LE(caption->geometry().bottom(), tile->height() - 16) << i;
            if (i > 0 && tile->y() == tiles[i - 1]->y()) {
                EXPECT_EQ(tile->x() - tiles[i - 1]->geometry().right() - 1, 16) << i;
                EXPECT_EQ(tile->height(), tiles[i - 1]->height()) << i;
            }
        }
    }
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

// Leaving the autostart section drops its selection, as leaving the screen would; a closed window opens
// again as a new one: the overview, no search texts or filters, every screen made afresh without its
// selection. What is checked is what the window shows: title, sidebar, search field, filter menu, the
// list's rows and the detail pane's hint.
TEST_F(ScreenSetTests, LeavingAutostartDropsItsSelectionAndAClosedWindowOpensAgainAsANewOne) {
    auto* model = window->windowModel();
    const auto autostart = [&] {
        return qobject_cast<AutostartView*>(window->screen(MainSection::autostart));
    };
    const auto showAutostart = [&] {
        model->setSection(MainSection::autostart);
        return testing::waitFor([&] { return window->currentScreen() == autostart(); });
    };
    const std::string item = presentation().autostartSections.front().items.front()->id();
    const auto select = [&] {
        autostart()->model()->select(item);
        return autostart()->detailView() != nullptr;
    };

    ASSERT_TRUE(showAutostart());
    ASSERT_TRUE(select());
    model->setSection(MainSection::apps);
    ASSERT_TRUE(showAutostart());
    EXPECT_EQ(autostart()->model()->selection(), std::nullopt);
    EXPECT_EQ(autostart()->detailView(), nullptr);
    EXPECT_TRUE(autostart()->noSelectionView()->isVisibleTo(autostart()));

    // A deep link still selects: leaving drops only what was chosen in the screen.
    model->show(MainSection::autostart);
    model->setFocusedRecordID(item);
    EXPECT_NE(autostart()->detailView(), nullptr);

    // Search, filter and selection, then the window is closed and opened again.
    const int allRows = autostart()->list()->model()->rowCount();
    model->setSection(MainSection::apps);
    ASSERT_TRUE(
        testing::waitFor([&] { return window->currentScreen() == window->screen(MainSection::apps); }));
    auto* oldApps = qobject_cast<AppsView*>(window->screen(MainSection::apps));
    oldApps->model()->setSelection(presentation().installedApps.front()->path);
    ASSERT_TRUE(oldApps->isShowingDetail());
    ASSERT_TRUE(showAutostart());
    model->setSearchText(MainSection::autostart, QStringLiteral("zzz-nichts"));
    model->setFilter(MainSection::autostart,
                     ListFilter{ostrakit::GrantStateFilter::all, ostrakit::ScopeFilter::user, true});
    ASSERT_TRUE(select());
    QPointer<QWidget> before = autostart();
    window->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    window->show();
    EXPECT_TRUE(before.isNull()) << "the old screen is gone";
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Übersicht"));
    EXPECT_EQ(window->sidebar()->selection(), MainSection::overview);
    EXPECT_NE(qobject_cast<DashboardView*>(window->currentScreen()), nullptr);
    EXPECT_FALSE(window->hasMadeScreen(MainSection::autostart));

    ASSERT_TRUE(showAutostart());
    EXPECT_EQ(window->searchField()->text(), QString());
    EXPECT_FALSE(window->filterMenu(MainSection::autostart)->isActive());
    EXPECT_EQ(autostart()->list()->model()->rowCount(), allRows);
    EXPECT_EQ(autostart()->detailView(), nullptr);
    EXPECT_TRUE(autostart()->noSelectionView()->isVisibleTo(autostart()));
    EXPECT_EQ(model->focusedRecordID(), std::nullopt);

    // The apps screen too comes back without its selection, and with one filter menu in the toolbar.
    model->setSection(MainSection::apps);
    ASSERT_TRUE(
        testing::waitFor([&] { return window->currentScreen() == window->screen(MainSection::apps); }));
    auto* apps = qobject_cast<AppsView*>(window->screen(MainSection::apps));
    ASSERT_NE(apps, nullptr);
    EXPECT_FALSE(apps->isShowingDetail());
    // The old window's menu goes with its screen, in a later turn.
    EXPECT_TRUE(testing::waitFor([&] { return window->findChildren<AppFilterMenu*>().size() == 1; }))
        << window->findChildren<AppFilterMenu*>().size() << " filter menus";
}

// An assistive technology reads the whole window, hidden pages included, while the screens are made and
// remade: the security screen made on its first showing, then its list, the autostart and history lists
// after new scans, and every screen after the window was closed. It walks by index, reads the nodes it
// learnt before, and answers every accessibility event at once, also inside a widget's destruction.
TEST_F(ScreenSetTests, AnAssistiveTechnologyReadsTheWindowWhileItsScreensAreMadeAnew) {
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    testing::AccessibleReader reader;
    reader.setAnswersDuringEvents(true);
    ASSERT_GT(reader.walk(window.get()), 10);
    QTimer client;
    QObject::connect(&client, &QTimer::timeout, [&] {
        reader.revisit();
        reader.walk(window.get());
    });
    client.start(0);
    auto* model = window->windowModel();
    const auto turn = [] {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    const auto rescan = [&] {
        // The keyboard on a button of the shown screen, as after pressing it.
        const auto buttons = window->currentScreen()->findChildren<QPushButton*>();
        for (QPushButton* button : buttons) {
            if (button->isVisible() && button->isEnabled()) {
                button->setFocus();
                break;
            }
        }
        appModel.setPresentation(std::make_shared<ostrakit::PresentationSnapshot>(presentation()));
        turn();
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        for (const MainSection section :
             {MainSection::security, MainSection::autostart, MainSection::history, MainSection::permissions,
              MainSection::apps, MainSection::cleanup}) {
            model->setSection(section);
            turn();
            ASSERT_TRUE(testing::waitFor([&] { return window->currentScreen() == window->screen(section); }));
            rescan();
            reader.revisit();
            EXPECT_EQ(testing::AccessibleReader::strangers(), 0);
        }
        model->show(MainSection::security);
        model->setFocusedRecordID(std::string("firewall"));
        turn();
        rescan();
        window->close();
        turn();
        reader.revisit();
        window->show();
        turn();
    }
    client.stop();
    EXPECT_GT(reader.walk(window.get()), 10);
    EXPECT_GT(reader.eventsRead(), 0);
    EXPECT_EQ(reader.answersPastTheEnd(), 0);
}

// On the overview, the permissions with an application chosen and the security screen, a screen reader
// meets nothing without a name: not what it reads (an image, a text, a list item) and not where the Tab
// key stops; what only holds other elements is no stop of its own.
TEST_F(ScreenSetTests, AScreenReaderMeetsNothingUnnamedOnTheScreensOrInTheTabChain) {
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    const ostrakit::PermissionGrant& grant = *presentation().serviceGroups.front().grants.front();
    const std::string autostartItem = presentation().autostartSections.front().items.front()->id();
    struct Case {
        MainSection section;
        std::function<void()> open;
    };
    const std::vector<Case> cases = {
        {MainSection::overview, [&] { window->windowModel()->setSection(MainSection::overview); }},
        {MainSection::permissions,
         [&] {
             navigator.open({MainSection::permissions, grant.id()});
         }},
        {MainSection::security, [&] { window->windowModel()->setSection(MainSection::security); }},
        {MainSection::apps,
         [&] {
             const ostrakit::InstalledApp& app = presentation().installedApps.back();
             navigator.open(
                 MainWindowRequest::forTarget({ostrakit::NotificationDestination::InstalledApp{app.path}}));
         }},
        {MainSection::autostart,
         [&] {
             navigator.open({MainSection::autostart, autostartItem});
         }},
        {MainSection::cleanup, [&] { window->windowModel()->setSection(MainSection::cleanup); }},
        {MainSection::history, [&] { window->windowModel()->setSection(MainSection::history); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(title(c.section).toStdString());
        c.open();
        ASSERT_TRUE(testing::waitFor([&] {
            QWidget* screen = window->screen(c.section);
            return window->currentScreen() == screen && screen->isVisible();
        }));
        if (c.section == MainSection::permissions) {
            auto* permissions = qobject_cast<PermissionsView*>(window->currentScreen());
            ASSERT_NE(permissions, nullptr);
            ASSERT_TRUE(testing::waitFor([&] { return permissions->model()->selectedAppID().has_value(); }));
        }
        EXPECT_TRUE(testing::nothingUnnamedToRead(window->currentScreen()));
        EXPECT_TRUE(testing::nothingUnnamedOnTab(window.get()));
    }
}

}  // namespace
}  // namespace velmora::app
