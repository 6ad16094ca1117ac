#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <optional>
#include <vector>

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include "../../Ostrakit/Presentation/ChangeEventFixtures.hpp"
#include "../HostTimeZone.hpp"
#include "../QtTestApp.hpp"
#include "../ReaderStops.hpp"
#include "../WaitFor.hpp"
#include "Velmora/Components/BusyIndicator.hpp"
#include "Velmora/Components/FilterMenu.hpp"
#include "Velmora/Components/InventorySearchField.hpp"
#include "Velmora/Components/ListFilterMenu.hpp"
#include "Velmora/Shell/AppModel.hpp"
#include "Velmora/Shell/MainWindowNavigator.hpp"
#include "Velmora/Shell/MenuBarPanel.hpp"
#include "Velmora/Shell/PrerequisitesModel.hpp"
#include "Velmora/Shell/RootView.hpp"
#include "Velmora/Shell/ScanToolbarItem.hpp"
#include "Velmora/Shell/SidebarView.hpp"

namespace velmora::app {
namespace {

using support::Date;

class RootViewTests : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::application();
        window = std::make_unique<RootView>(
            &appModel, &navigator, [] { return Date::fromUnixTime(1797327000); },
            [] { return *support::Calendar::inTimeZone("Europe/Berlin"); });
        window->show();
    }

    QRect rowRect(MainSection section) {
        return window->sidebar()->visualItemRect(window->sidebar()->itemFor(section));
    }

    AppModel appModel;
    MainWindowNavigator navigator;
    std::unique_ptr<RootView> window;
};

TEST_F(RootViewTests, TheSidebarListsTheSectionsAndChoosingOneShowsItsScreen) {
    auto* sidebar = window->sidebar();
    QAbstractItemModelTester tester(sidebar->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(sidebar->count(), 7);
    QStringList titles;
    for (int row = 0; row < sidebar->count(); ++row) {
        titles << sidebar->item(row)->text();
    }
    EXPECT_EQ(titles, (QStringList{"Übersicht", "Apps", "Aufräumen", "Berechtigungen", "Autostart",
                                   "Sicherheit", "Verlauf"}));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Übersicht"));

    window->windowModel()->setSearchText(MainSection::apps, QStringLiteral("foo"));
    QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, {}, rowRect(MainSection::security).center());
    EXPECT_EQ(window->windowModel()->section(), MainSection::security);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Sicherheit"));
    EXPECT_EQ(window->currentScreen(), window->screen(MainSection::security));
    // Other sections keep their search.
    EXPECT_EQ(window->windowModel()->searchText(MainSection::apps), QStringLiteral("foo"));

    // By keyboard too, and the model's writes move the sidebar.
    sidebar->setFocus();
    QTest::keyClick(sidebar, Qt::Key_Down);
    EXPECT_EQ(window->windowModel()->section(), MainSection::history);
    window->windowModel()->show(MainSection::apps);
    EXPECT_EQ(sidebar->selection(), MainSection::apps);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Apps"));
}

TEST_F(RootViewTests, OnlyTheHistoryRowCarriesTheUnreadCount) {
    auto* sidebar = window->sidebar();
    for (const auto section : support::allCases<MainSection>()) {
        EXPECT_EQ(sidebar->badge(section), 0);
    }
    ostrakit::MonitoringState state;
    state.unreadCount = 3;
    appModel.setMonitoring(state);
    for (const auto section : support::allCases<MainSection>()) {
        EXPECT_EQ(sidebar->badge(section), section == MainSection::history ? 3 : 0);
    }
    EXPECT_EQ(sidebar->itemFor(MainSection::history)->data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("Verlauf, 3 ungelesen"));
}

TEST_F(RootViewTests, TheScanButtonTurnsIntoTheSpinnerWhileAScanRuns) {
    int requests = 0;
    auto* item = window->scanItem();
    EXPECT_TRUE(item->button()->isVisible());
    EXPECT_FALSE(item->progress()->isVisible());
    EXPECT_EQ(item->button()->text(), QStringLiteral("Jetzt scannen"));
    EXPECT_EQ(item->button()->toolTip(), QStringLiteral("Jetzt scannen"));
    EXPECT_EQ(window->statusLine(), QStringLiteral("Noch kein Scan durchgeführt"));

    // Without an engine the button is there and changes nothing.
    QTest::mouseClick(item->button(), Qt::LeftButton);
    EXPECT_FALSE(appModel.hasEngine());

    appModel.setScanRequest([&] { ++requests; });
    QTest::mouseClick(item->button(), Qt::LeftButton);
    EXPECT_EQ(requests, 1);

    ostrakit::MonitoringState state;
    state.isScanning = true;
    appModel.setMonitoring(state);
    EXPECT_FALSE(item->button()->isVisible());
    EXPECT_TRUE(item->progress()->isVisible());
    EXPECT_TRUE(item->progress()->isSpinning());
    EXPECT_EQ(item->progress()->accessibleName(), QStringLiteral("Scan läuft"));
    EXPECT_EQ(window->statusLine(), QStringLiteral("Scan läuft …"));

    state.isScanning = false;
    state.lastCheckedAt = Date::fromUnixTime(1797327000 - 60);
    appModel.setMonitoring(state);
    EXPECT_TRUE(item->button()->isVisible());
    EXPECT_FALSE(item->progress()->isSpinning());
    EXPECT_EQ(window->statusLine(), QStringLiteral("Zuletzt geprüft: 10:29"));

    // The status line's clock runs only while the window is shown.
    EXPECT_TRUE(window->isTicking());
    window->hide();
    EXPECT_FALSE(window->isTicking());
}

// The spinner takes the button's place in the same room: nothing beside it moves while a scan runs.
TEST_F(RootViewTests, TheToolbarKeepsItsPlacesWhileAScanRuns) {
    window->resize(1100, 720);
    window->windowModel()->show(MainSection::permissions);
    auto* item = window->scanItem();
    auto* filter = window->filterMenu(MainSection::permissions);
    ASSERT_NE(filter, nullptr);
    // Laid out: every toolbar item as wide as it asks to be.
    const auto settled = [&] {
        return window->searchField()->isVisible() && filter->isVisible() &&
               item->width() == item->sizeHint().width() &&
               window->searchField()->width() >= window->searchField()->sizeHint().width();
    };
    const auto places = [&] {
        const auto in = [&](QWidget* widget) { return QRect(widget->mapTo(window.get(), QPoint()), widget->size()); };
        return std::array{in(window->searchField()), in(filter), in(item)};
    };
    ASSERT_TRUE(testing::waitFor(settled));
    const auto before = places();
    const QRect buttonArea(item->button()->mapTo(window.get(), QPoint()), item->button()->size());

    ostrakit::MonitoringState state;
    for (const bool scanning : {true, false}) {
        state.isScanning = scanning;
        appModel.setMonitoring(state);
        // The item has placed what it shows now.
        QWidget* shown = scanning ? static_cast<QWidget*>(item->progress()) : item->button();
        ASSERT_TRUE(testing::waitFor([&] {
            return settled() && shown->isVisible() && item->rect().contains(shown->geometry()) &&
                   std::abs(shown->geometry().center().x() - item->rect().center().x()) <= 1;
        })) << scanning;
        const auto now = places();
        EXPECT_EQ(now[0], before[0]) << "Suchfeld, Scan läuft: " << scanning;
        EXPECT_EQ(now[1], before[1]) << "Filterknopf, Scan läuft: " << scanning;
        EXPECT_EQ(now[2], before[2]) << "Scan-Element, Scan läuft: " << scanning;
        if (scanning) {
            // Within the room the button had.
            EXPECT_TRUE(buttonArea.contains(QRect(shown->mapTo(window.get(), QPoint()), shown->size())));
        }
    }
}

// The status line beside it says "Scan läuft …" while a scan runs, shorter or longer than what it says
// before and after; the search field keeps its place and its width throughout, in every section that has
// one and whatever the line said before.
TEST_F(RootViewTests, TheSearchFieldKeepsItsWidthWhileAScanRuns) {
    struct Case {
        const char* name;
        MainSection section;
        std::optional<Date> lastChecked;
    };
    const Case cases[] = {
        {"noch kein Scan, Apps", MainSection::apps, std::nullopt},
        {"heute geprüft, Berechtigungen", MainSection::permissions, Date::fromUnixTime(1797327000 - 60)},
        {"vor Tagen geprüft, Autostart", MainSection::autostart, Date::fromUnixTime(1797327000 - 9 * 86400)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ostrakit::MonitoringState state;
        state.lastCheckedAt = c.lastChecked;
        appModel.setMonitoring(state);
        RootView view(
            &appModel, &navigator, [] { return Date::fromUnixTime(1797327000); },
            [] { return *support::Calendar::inTimeZone("Europe/Berlin"); });
        view.windowModel()->show(c.section);
        view.show();
        auto* field = view.searchField();
        auto* line = view.findChild<QLabel*>(QStringLiteral("statusLine"));
        ASSERT_NE(line, nullptr);
        ListFilterMenu* filter = view.filterMenu(c.section);
        const auto place = [&] { return QRect(field->mapTo(&view, QPoint()), field->size()); };
        // Laid out: the status line holds its whole text, the field stands left of the filter button and
        // the scan item shows the button or the spinner the state asks for.
        const auto laidOut = [&](bool scanning) {
            return field->isVisible() && line->width() == line->sizeHint().width() &&
                   (filter == nullptr || (filter->isVisible() && filter->x() > field->geometry().right())) &&
                   view.scanItem()->width() == view.scanItem()->sizeHint().width() &&
                   view.scanItem()->progress()->isVisible() == scanning;
        };
        ASSERT_TRUE(testing::waitFor([&] { return laidOut(false); }));
        const QRect before = place();
        const QString lineBefore = line->text();

        for (const bool scanning : {true, false}) {
            state.isScanning = scanning;
            appModel.setMonitoring(state);
            ASSERT_TRUE(testing::waitFor([&] { return laidOut(scanning); })) << line->text().toStdString();
            EXPECT_EQ(place(), before)
                << "Scan läuft: " << scanning << ", Statuszeile vorher „" << lineBefore.toStdString()
                << "“, jetzt „" << line->text().toStdString() << "“";
        }
    }
}

// Sections with a search field and sections without share one toolbar height: switching between them
// moves neither the sidebar, nor the screen's first line, nor the scan button.
TEST_F(RootViewTests, TheToolbarKeepsOneHeightInEverySection) {
    window->resize(1100, 720);
    // As the apps screen does, a screen puts a filter button of its own in the toolbar, shown with it
    // (here at its end, which moves the scan button sideways, but not up or down).
    window->setScreenFactory(MainSection::apps, [this] {
        auto* filter = new FilterMenu(QStringLiteral("Apps filtern"));
        QAction* item = window->toolbar()->addWidget(filter);
        auto* screen = new QWidget;
        const auto follow = [this, item] {
            item->setVisible(window->windowModel()->section() == MainSection::apps);
        };
        QObject::connect(window->windowModel(), &MainWindowModel::sectionChanged, screen, follow);
        follow();
        return screen;
    });
    auto* toolbar = window->toolbar();
    auto* button = window->scanItem()->button();
    const auto in = [&](QWidget* widget) {
        return QRect(widget->mapTo(window.get(), QPoint()), widget->size());
    };
    // Laid out: the search field is there only in the sections that have one, and the window gave the
    // toolbar the height it asks for and put the sidebar and the screen below it.
    const auto settled = [&](MainSection section) {
        const bool hasSearch = InventorySearchField::prompt(section).has_value();
        return window->searchField()->isVisible() == hasSearch && button->isVisible() &&
               toolbar->height() == toolbar->sizeHint().expandedTo(toolbar->minimumSize()).height() &&
               window->centralWidget()->y() >= toolbar->geometry().bottom();
    };
    struct Places {
        QRect toolbar;
        QRect scanButton;
        QRect sidebar;
        QRect screen;
    };
    const auto places = [&] {
        return Places{in(toolbar), in(button), in(window->sidebar()), in(window->currentScreen())};
    };
    ASSERT_TRUE(testing::waitFor([&] { return settled(MainSection::overview); }));
    const Places first = places();
    // Every section after every other kind, and back to the first.
    std::vector<MainSection> sections;
    for (const MainSection section : support::allCases<MainSection>()) {
        sections.push_back(section);
    }
    sections.push_back(MainSection::overview);
    for (const MainSection section : sections) {
        SCOPED_TRACE(title(section).toStdString());
        window->windowModel()->setSection(section);
        ASSERT_TRUE(testing::waitFor([&] { return settled(section); }));
        const Places now = places();
        EXPECT_EQ(now.toolbar, first.toolbar);
        EXPECT_EQ(now.scanButton.top(), first.scanButton.top());
        EXPECT_EQ(now.scanButton.height(), first.scanButton.height());
        EXPECT_EQ(now.sidebar, first.sidebar);
        EXPECT_EQ(now.screen.top(), first.screen.top());
    }
}

// A search field that widened with its first character (room for the clear button) pushed its left edge
// across the toolbar, and narrowed again when cleared: it keeps one width and one place whatever it holds.
TEST_F(RootViewTests, TheSearchFieldKeepsItsWidthWhateverItHolds) {
    window->resize(1100, 720);
    window->windowModel()->show(MainSection::apps);
    auto* field = window->searchField();
    const auto place = [&] { return QRect(field->mapTo(window.get(), QPoint()), field->size()); };
    // Laid out: the field is as wide as it asks to be for what it holds now.
    const auto settled = [&] { return field->isVisible() && field->width() == field->sizeHint().width(); };
    ASSERT_TRUE(testing::waitFor(settled));
    const QRect empty = place();
    struct Step {
        const char* name;
        std::function<void()> act;
        QString text;
    };
    const Step steps[] = {
        {"ein Zeichen", [&] { QTest::keyClicks(field, QStringLiteral("k")); }, QStringLiteral("k")},
        {"mehr Text", [&] { QTest::keyClicks(field, QStringLiteral("amera")); }, QStringLiteral("kamera")},
        {"geleert", [&] { field->clear(); }, QString()},
        {"wieder ein Zeichen", [&] { QTest::keyClicks(field, QStringLiteral("x")); }, QStringLiteral("x")},
        {"gelöscht",
         [&] {
             field->selectAll();
             QTest::keyClick(field, Qt::Key_Backspace);
         },
         QString()},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        ASSERT_EQ(field->text(), step.text);
        ASSERT_TRUE(testing::waitFor(settled)) << field->width() << " statt " << field->sizeHint().width();
        EXPECT_EQ(place(), empty);
    }
}

// The clear button shows while the field holds text. A screen reader meets it by its name, and pressing
// it there clears the search as a click does; gone with the text, it is met no more.
TEST_F(RootViewTests, TheSearchFieldsClearButtonIsReadByNameAndClearsWhenPressedThere) {
    window->windowModel()->show(MainSection::permissions);
    auto* field = window->searchField();
    ASSERT_TRUE(testing::waitFor([&] { return field->isVisible(); }));
    // The buttons below the field a reader meets: shown ones only.
    const auto shownButtons = [&] {
        std::vector<QAccessibleInterface*> buttons;
        for (QAccessibleInterface* node : testing::shownNodes(field)) {
            if (node->role() == QAccessible::PushButton || node->role() == QAccessible::Button) {
                buttons.push_back(node);
            }
        }
        return buttons;
    };
    EXPECT_TRUE(testing::nothingUnnamedToRead(field));

    QTest::keyClicks(field, QStringLiteral("kam"));
    ASSERT_TRUE(testing::waitFor([&] { return !shownButtons().empty(); }));
    EXPECT_TRUE(testing::nothingUnnamedToRead(field));
    const auto buttons = shownButtons();
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_EQ(buttons.front()->text(QAccessible::Name), QStringLiteral("Suche löschen"));

    QAccessibleActionInterface* actions = buttons.front()->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    actions->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(testing::waitFor([&] { return field->text().isEmpty(); }));
    EXPECT_EQ(window->windowModel()->searchText(MainSection::permissions), QString());
    ASSERT_TRUE(testing::waitFor([&] { return shownButtons().empty(); }));
    EXPECT_TRUE(testing::nothingUnnamedToRead(field));
}

// Its text changes on its own only when the day of the last check has passed: then, and not every
// minute, the window wakes to show the date.
TEST_F(RootViewTests, AtMidnightTheStatusLineNamesTheDayOfTheLastCheck) {
    // 2026-12-16 00:00 in Berlin.
    constexpr double midnight = 1797375600;
    double now = midnight - 0.3;
    RootView late(
        &appModel, &navigator, [&now] { return Date::fromUnixTime(now); },
        [] { return *support::Calendar::inTimeZone("Europe/Berlin"); });
    ostrakit::MonitoringState state;
    state.lastCheckedAt = Date::fromUnixTime(midnight - 3600);
    appModel.setMonitoring(state);
    late.show();
    EXPECT_EQ(late.statusLine(), QStringLiteral("Zuletzt geprüft: 23:00"));
    now = midnight + 0.5;
    ASSERT_TRUE(testing::waitFor(
        [&] { return late.statusLine() != QStringLiteral("Zuletzt geprüft: 23:00"); }, 3000));
    EXPECT_TRUE(late.statusLine().startsWith(QStringLiteral("Zuletzt geprüft: 15.12.")) ||
                late.statusLine().startsWith(QStringLiteral("Zuletzt geprüft: 15. Dez.")))
        << late.statusLine().toStdString();
    EXPECT_TRUE(late.statusLine().endsWith(QStringLiteral("23:00"))) << late.statusLine().toStdString();
    // The next tick is tomorrow's midnight.
    EXPECT_TRUE(late.isTicking());
}

// The time of the last check is read in the time zone the host is in when the text is made: after the
// zone changes, the next scan's status line, in the window and in the menu-bar panel, says what a fresh
// start would.
TEST_F(RootViewTests, AfterTheTimeZoneChangesTheNextScanShowsTheLastCheckInTheNewOne) {
    testing::HostTimeZone zone;
    zone.set("UTC");
    // 2026-12-15 09:30 UTC, 21:30 twelve hours east.
    const auto now = [] { return Date::fromUnixTime(1797327000); };
    RootView current(&appModel, &navigator, now);
    PrerequisitesModel prerequisites;
    MenuBarPanel panel(appModel, prerequisites, nullptr, navigator, now);
    current.show();
    panel.show();
    const auto panelLine = [&] {
        auto* status = panel.findChild<QLabel*>(QStringLiteral("panelStatus"));
        return status != nullptr ? status->text() : QString();
    };
    ostrakit::MonitoringState state;
    state.lastCheckedAt = Date::fromUnixTime(1797327000 - 60);
    appModel.setMonitoring(state);
    EXPECT_EQ(current.statusLine(), QStringLiteral("Zuletzt geprüft: 09:29"));
    EXPECT_EQ(panelLine(), QStringLiteral("Zuletzt geprüft: 09:29"));

    zone.set("Etc/GMT-12");
    state.isScanning = true;
    appModel.setMonitoring(state);
    state.isScanning = false;
    state.lastCheckedAt = Date::fromUnixTime(1797327000 - 30);
    appModel.setMonitoring(state);
    EXPECT_EQ(current.statusLine(), QStringLiteral("Zuletzt geprüft: 21:29"));
    EXPECT_EQ(panelLine(), QStringLiteral("Zuletzt geprüft: 21:29"));
}

TEST_F(RootViewTests, TheSearchFieldFollowsTheSectionAndStoresItsText) {
    auto* field = window->searchField();
    EXPECT_FALSE(window->isSearchVisible());
    window->windowModel()->show(MainSection::permissions);
    EXPECT_TRUE(window->isSearchVisible());
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Apps und Dienste durchsuchen"));
    QTest::keyClicks(field, QStringLiteral("kam"));
    EXPECT_EQ(window->windowModel()->searchText(MainSection::permissions), QStringLiteral("kam"));

    window->windowModel()->setSection(MainSection::autostart);
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Autostart-Einträge durchsuchen"));
    EXPECT_EQ(field->text(), QString());
    window->windowModel()->setSection(MainSection::permissions);
    EXPECT_EQ(field->text(), QStringLiteral("kam"));

    // Clearing stores an empty text for the section.
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(window->windowModel()->searchText(MainSection::permissions), QString());
    EXPECT_EQ(window->windowModel()->searchTexts().count(MainSection::permissions), 1u);

    window->windowModel()->setSection(MainSection::security);
    EXPECT_FALSE(window->isSearchVisible());
    for (const auto section : support::allCases<MainSection>()) {
        window->windowModel()->setSection(section);
        const bool hasMenu = section == MainSection::permissions || section == MainSection::autostart;
        EXPECT_EQ(window->isFilterMenuVisible(section), hasMenu);
        EXPECT_EQ(window->filterMenu(section) != nullptr, hasMenu);
    }
    window->windowModel()->setSection(MainSection::apps);
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Apps durchsuchen"));
}

TEST_F(RootViewTests, NavigationRequestsWaitingOrArrivingAreApplied) {
    // A request made while no window exists waits, and the window made later takes it at once.
    MainWindowNavigator waiting;
    waiting.open({MainSection::security, "firewall"});
    RootView second(&appModel, &waiting);
    EXPECT_EQ(second.windowModel()->section(), MainSection::security);
    EXPECT_EQ(second.windowModel()->focusedRecordID(), "firewall");
    EXPECT_EQ(waiting.request(), std::nullopt);

    navigator.open(MainWindowRequest::forTarget({ostrakit::NotificationDestination::History{}}));
    EXPECT_EQ(window->windowModel()->section(), MainSection::history);
    EXPECT_EQ(window->windowModel()->focusedRecordID(), std::nullopt);
}

TEST_F(RootViewTests, ARemovalRequestOpensTheSheetAndClosingItClearsTheRequest) {
    QDialog* sheet = nullptr;
    window->setRemovalSheetFactory([&](const RemovalRequest& request, QWidget* parent) {
        sheet = new QDialog(parent);
        sheet->setObjectName(QString::fromStdString(request.id()));
        return sheet;
    });
    window->windowModel()->setRemovalRequest(
        RemovalRequest{ostrakit::testing::appOf("Foo"), RemovalRequest::Mode::uninstall, false});
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->objectName(), QStringLiteral("uninstall|/Applications/Foo.app"));
    EXPECT_TRUE(window->windowModel()->isPresentingSheet());
    sheet->reject();
    EXPECT_EQ(window->windowModel()->removalRequest(), std::nullopt);
}

TEST_F(RootViewTests, APlacedScreenReplacesThePlaceholder) {
    auto* screen = new QWidget;
    window->setScreen(MainSection::cleanup, screen);
    window->windowModel()->show(MainSection::cleanup);
    EXPECT_EQ(window->currentScreen(), screen);
}

}  // namespace
}  // namespace velmora::app
