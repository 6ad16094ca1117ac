/*
 * Widget tests of AppsView over the shared demo Mac presentation: the fixture builds the view with
 * a fixed clock, shows it, sets the presentation and feeds the apps to a details model whose
 * loader only queues requests. expectedPaths runs AppInventoryPresenter::rows on the same apps,
 * usage, severities, search and filter, so what the list shows is compared with the presenter's
 * own result instead of hand-written lists. The tests drive the view through the window model,
 * simulated clicks and keys, and read it back through row roles, object names and accessible
 * names. They cover search and the filter menu, the placeholders and their layout, the detail's
 * sections and links into other sections, the removal commands and focus, the context menu, usage
 * requests, and the contrast of rows as drawn; two tests build the detail pane alone or the whole
 * window with its screen set instead of the fixture.
 */
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>

#include <algorithm>
#include <deque>
#include <map>

#include "../../Ostrakit/Presentation/ChangeEventFixtures.hpp"
#include "../DemoMacPresentation.hpp"
#include "../DrawnColours.hpp"
#include "../HostTimeZone.hpp"
#include "../QtTestApp.hpp"
#include "../WaitFor.hpp"
#include "Ostrakit/Presentation/AppInventoryPresenter.hpp"
#include "Ostrakit/Presentation/PresentationSnapshot.hpp"
#include "Velmora/Components/BusyIndicator.hpp"
#include "Velmora/Components/ElidingLabel.hpp"
#include "Velmora/Components/EmptyStateWidget.hpp"
#include "Velmora/Components/InventorySearchField.hpp"
#include "Velmora/Components/NoFilterMatchesView.hpp"
#include "Velmora/Components/NoSelectionView.hpp"
#include "Velmora/Components/Palette.hpp"
#include "Velmora/Models/AppDetailsModel.hpp"
#include "Velmora/Screens/AppContextMenu.hpp"
#include "Velmora/Screens/AppFilterMenu.hpp"
#include "Velmora/Screens/AppsView.hpp"
#include "Velmora/Screens/AutostartItemIcon.hpp"
#include "Velmora/Screens/AutostartItemRow.hpp"
#include "Velmora/Screens/AutostartListModel.hpp"
#include "Velmora/Components/AutostartStatusRow.hpp"
#include "Velmora/Components/BadgeCapsule.hpp"
#include "Velmora/Components/RecordBadgesRow.hpp"
#include "Velmora/Screens/InstalledAppDetailView.hpp"
#include "Velmora/Screens/InstalledAppRowView.hpp"
#include "Velmora/Screens/ScreenSet.hpp"
#include "Velmora/Shell/AppCommands.hpp"
#include "Velmora/Shell/AppModel.hpp"
#include "Velmora/Navigation/MainWindowModel.hpp"
#include "Velmora/Shell/PrerequisitesModel.hpp"
#include "Velmora/Shell/RootView.hpp"

namespace velmora::app {
namespace {

using ostrakit::AppListFilter;
using ostrakit::AppSortOrder;
using ostrakit::AppUsageDetails;
using ostrakit::InstalledApp;
using ostrakit::RecordBadge;
using ostrakit::RiskFinding;

// One fixed now, given both to the screen's environment and to expectedPaths, so the view and the
// presenter count days from the same moment.
constexpr support::Date testNow{1'900'000'000};

class AppsViewTests : public ::testing::Test {
  protected:
    // The window model selects the apps section before the view is made; the view is shown before
    // the presentation arrives, so the first scan result reaches a view already on screen.
    void SetUp() override {
        testing::application();
        demo = &testing::DemoMacPresentation::shared();
        window.setSection(MainSection::apps);
        view = std::make_unique<AppsView>(
            &appModel, &details, &window, nullptr, &appModel.actions(),
            AppsScreenModel::Environment{[] { return testNow; }, &support::Calendar::current, "/Users/anna"});
        search = std::make_unique<InventorySearchField>(&window);
        view->resize(1000, 700);
        view->show();
        appModel.setPresentation(demo->presentation);
        details.update(demo->presentation->installedApps);
    }

    // What the presenter itself makes of the demo Mac for a filter and search: the list must show this.
    std::vector<std::string> expectedPaths(const AppListFilter& filter, const std::string& text = {}) const {
        // The presenter gets the usage loaded so far and severities looked up in the presentation,
        // the same inputs the screen model uses, so the two orders can only differ through the
        // view.
        const auto& p = *demo->presentation;
        const auto& loaded = details.details();
        std::vector<std::string> paths;
        for (const auto& row : ostrakit::AppInventoryPresenter::rows(
                 p.installedApps, {loaded.begin(), loaded.end()},
                 [&p](const std::string& id) { return p.severity(id); }, text, filter, testNow,
                 support::Calendar::current())) {
            paths.push_back(row.app.path);
        }
        return paths;
    }

    // Reads the path role of every row from the model the list view itself holds, which is what
    // the user can actually see.
    std::vector<std::string> shownPaths() const {
        std::vector<std::string> paths;
        const auto* rows = view->list()->model();
        for (int i = 0; i < rows->rowCount(); ++i) {
            paths.push_back(rows->index(i, 0).data(AppsListModel::PathRole).toString().toStdString());
        }
        return paths;
    }

    // Throws when the demo preset has no app of that name, so a renamed demo app fails the test
    // with a message instead of pointing at a wrong app.
    const InstalledApp& app(const char* name) const {
        for (const InstalledApp& candidate : demo->presentation->installedApps) {
            if (candidate.name == name) {
                return candidate;
            }
        }
        throw std::runtime_error(std::string("keine Demo-App ") + name);
    }

    // Scrolling to the row first places its visual rect inside the viewport, so the click lands on
    // that row even when it starts off screen.
    void click(const InstalledApp& target) {
        const int row = view->model()->list()->indexOf(target.path);
        ASSERT_GE(row, 0) << target.name;
        const QModelIndex index = view->list()->model()->index(row, 0);
        view->list()->scrollTo(index);
        QTest::mouseClick(view->list()->viewport(), Qt::LeftButton, {},
                          view->list()->visualRect(index).center());
    }

    // Finds a widget of the detail view by object name; the result is null if no such child
    // exists.
    template <class T = QWidget>
    T* inDetail(const char* name) const {
        return view->detailView()->findChild<T*>(QString::fromLatin1(name));
    }

    // Like the screen model tests' loader, it only queues requests; each test completes them
    // itself, or never.
    struct Loader {
        AppDetailsModel::Load function() {
            return [this](const std::string& path, AppDetailsModel::Completion completion) {
                pending.emplace_back(path, std::move(completion));
            };
        }
        std::deque<std::pair<std::string, AppDetailsModel::Completion>> pending;
    };

    // Declaration order is construction order: loader before details, the models before the view;
    // the view is held in a unique_ptr so a test can destroy it early.
    const testing::DemoMacPresentation* demo = nullptr;
    Loader loader;
    AppModel appModel;
    AppDetailsModel details{loader.function()};
    MainWindowModel window;
    std::unique_ptr<AppsView> view;
    std::unique_ptr<InventorySearchField> search;
};

TEST_F(AppsViewTests, TheListShowsTheDemoMacsAppsAndATypedSearchNarrowsIt) {
    QAbstractItemModelTester tester(view->list()->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_GT(demo->presentation->installedApps.size(), 10u);
    EXPECT_EQ(shownPaths(), expectedPaths({}));
    EXPECT_TRUE(view->placeholder()->isHidden());
    // The notices above the list are one text per notice in the presentation.
    EXPECT_EQ(view->noticeTexts().size(), static_cast<qsizetype>(demo->presentation->appNotices.size()));

    search->setFocus();
    // Typing into the search field updates the window model's search for the apps section, which
    // narrows the list.
    QTest::keyClicks(search.get(), QStringLiteral("feile"));
    EXPECT_EQ(window.searchText(MainSection::apps), QStringLiteral("feile"));
    EXPECT_EQ(shownPaths(), std::vector<std::string>{app("Bildfeile").path});

    // The keys are appended to the text already typed, giving a search that matches nothing.
    QTest::keyClicks(search.get(), QStringLiteral("xyz"));
    EXPECT_TRUE(shownPaths().empty());
    EXPECT_TRUE(view->placeholder()->isVisible());
    EXPECT_EQ(view->placeholder()->title(), QStringLiteral("Keine Ergebnisse für „feilexyz“"));
    // Both the field and the window model's search are cleared before checking that every app
    // returns.
    search->clear();
    window.setSearchText(MainSection::apps, QString());
    EXPECT_EQ(shownPaths().size(), demo->presentation->installedApps.size());
}

TEST_F(AppsViewTests, EachFilterAndEachSortOfTheMenuShowsWhatThePresenterKeeps) {
    AppFilterMenu* menu = view->filterMenu();
    EXPECT_FALSE(menu->isActive());
    const QStringList keys = {"origin:appStore",       "origin:homebrew",          "origin:apple",
                              "origin:direct",         "architecture:appleSilicon", "architecture:intel",
                              "architecture:universal", "onlyFlagged"};
    int nonEmpty = 0;
    for (const QString& key : keys) {
        // Each key starts from the default filter, so each choice is checked on its own.
        window.setAppFilter({});
        QAction* item = menu->action(key);
        ASSERT_NE(item, nullptr) << key.toStdString();
        item->trigger();
        EXPECT_TRUE(menu->isActive()) << key.toStdString();
        EXPECT_TRUE(item->isChecked());
        const auto expected = expectedPaths(window.appFilter());
        EXPECT_EQ(shownPaths(), expected) << key.toStdString();
        // Every single filter drops at least one app, so no choice is a no-op on the demo Mac.
        EXPECT_LT(expected.size(), demo->presentation->installedApps.size()) << key.toStdString();
        nonEmpty += expected.empty() ? 0 : 1;
        if (expected.empty()) {
            // An empty result shows one of the two placeholders, never a bare empty list.
            EXPECT_TRUE(view->placeholder()->isVisible() || view->noMatches()->isVisible());
        }
    }
    EXPECT_GE(nonEmpty, 5) << "the demo Mac has apps of most origins and architectures";

    // Usage values for every app, so the two usage orders differ from the name order.
    window.setAppFilter({});
    // Sizes start at 1000 and each next one is the last times 7919 modulo 100003, so the second is
    // 18763; the last use lies size × 60 seconds before now, so the two usage orders disagree with
    // the name order.
    std::int64_t size = 1000;
    while (!loader.pending.empty()) {
        auto [path, completion] = std::move(loader.pending.front());
        loader.pending.pop_front();
        completion(AppUsageDetails{size, support::Date{testNow.secondsSinceReferenceDate - size * 60}});
        size = (size * 7919) % 100'003;
    }
    // Each sort alone leaves the filter inactive and the reset disabled, and its order matches the
    // presenter's.
    for (const char* key : {"sort:size", "sort:lastUsed", "sort:name"}) {
        menu->action(QString::fromLatin1(key))->trigger();
        EXPECT_FALSE(menu->isActive()) << "the sort alone is no filter";
        EXPECT_FALSE(menu->resetAction()->isEnabled());
        EXPECT_EQ(shownPaths(), expectedPaths(window.appFilter())) << key;
    }
    EXPECT_EQ(window.appFilter().sort, AppSortOrder::name);

    // The reset keeps the sort.
    menu->action(QStringLiteral("sort:size"))->trigger();
    menu->action(QStringLiteral("origin:homebrew"))->trigger();
    ASSERT_TRUE(menu->resetAction()->isEnabled());
    menu->resetAction()->trigger();
    EXPECT_EQ(window.appFilter(), AppListFilter{.sort = AppSortOrder::size});
    EXPECT_TRUE(menu->action(QStringLiteral("sort:size"))->isChecked());
    EXPECT_TRUE(menu->action(QStringLiteral("origin:all"))->isChecked());
}

TEST_F(AppsViewTests, TheFilterMenuListsEveryChoiceInItsOrderWithTheResetLast) {
    QStringList titles;
    for (QAction* item : view->filterMenu()->menu()->actions()) {
        // Separators without text are written as a bar; a heading that is a separator with text
        // keeps its text.
        titles << (item->isSeparator() && item->text().isEmpty() ? QStringLiteral("|") : item->text());
    }
    EXPECT_EQ(titles, (QStringList{"Sortieren nach", "Name", "Größe", "Zuletzt benutzt", "Herkunft",
                                   "Alle Herkünfte", "App Store", "Homebrew", "Apple", "Direkt",
                                   "Architektur", "Alle Architekturen", "Apple Silicon", "Intel", "Universal",
                                   "Nur auffällige", "|", "Filter zurücksetzen"}));
    EXPECT_EQ(view->filterMenu()->accessibleDescription(), QStringLiteral("Apps filtern und sortieren"));
}

TEST_F(AppsViewTests, TheNoMatchPlaceholderResetsTheFiltersAndOnlyFlaggedAloneSaysNothingIsFlagged) {
    // App Store origin, Intel, only-flagged and a last-use sort together match no demo app.
    window.setAppFilter(AppListFilter{ostrakit::AppOriginFilter::appStore,
                                      ostrakit::AppArchitectureFilter::intel, true, AppSortOrder::lastUsed});
    ASSERT_TRUE(shownPaths().empty());
    EXPECT_TRUE(view->placeholder()->isHidden());
    ASSERT_TRUE(view->noMatches()->isVisible());
    EXPECT_EQ(view->noMatches()->description(), QStringLiteral("Keine App passt zu den gewählten Filtern."));
    // The no-match view's button resets the filters but keeps the last-use sort.
    QTest::mouseClick(view->noMatches()->findChild<QPushButton*>(QStringLiteral("emptyStateButton")), Qt::LeftButton);
    EXPECT_EQ(window.appFilter(), AppListFilter{.sort = AppSortOrder::lastUsed});
    EXPECT_TRUE(view->noMatches()->isHidden());

    // Only the only-flagged filter, on a Mac whose flagged apps the search hides: the search is named.
    window.setAppFilter(AppListFilter{.onlyFlagged = true});
    // With only-flagged and a search that hides the flagged apps, the placeholder names the
    // search, not the missing findings.
    window.setSearchText(MainSection::apps, QStringLiteral("Pages"));
    EXPECT_EQ(view->placeholder()->title(), QStringLiteral("Keine Ergebnisse für „Pages“"));
    window.setSearchText(MainSection::apps, QString());
    // A copy of the demo presentation without findings leaves only-flagged with nothing to show.
    auto unflagged = std::make_shared<ostrakit::PresentationSnapshot>(*demo->presentation);
    unflagged->findingsByRecordID = {};
    appModel.setPresentation(unflagged);
    EXPECT_EQ(view->placeholder()->title(), QStringLiteral("Nichts Auffälliges"));
    auto empty = std::make_shared<ostrakit::PresentationSnapshot>();
    // The filter is cleared first, so the empty presentation gives the no-apps reason and not a
    // filter reason.
    window.setAppFilter({});
    appModel.setPresentation(empty);
    EXPECT_EQ(view->placeholder()->title(), QStringLiteral("Keine Apps"));

    // Before the first scan.
    appModel.setPresentation(nullptr);
    EXPECT_EQ(view->placeholder()->title(), QStringLiteral("Noch keine Daten"));
    EXPECT_FALSE(view->isShowingDetail());
    EXPECT_EQ(view->noSelection()->description(), QStringLiteral("Wähle links eine App, um Details zu sehen."));
}

// A search text makes the title as long as the user likes: in the column's first width it wraps, and
// every line of it and of the description lies inside the column.
TEST_F(AppsViewTests, ASearchWithoutResultsIsShownWholeInsideTheNarrowColumn) {
    auto* column = view->findChild<QWidget*>(QStringLiteral("appsListColumn"));
    ASSERT_NE(column, nullptr);
    // The list column starts 300 pixels wide, narrow enough for the long title below to need
    // wrapping.
    ASSERT_EQ(column->width(), 300);
    window.setSearchText(MainSection::apps, QStringLiteral("Wolkenfahrt Reisetagebuch"));
    ASSERT_TRUE(shownPaths().empty());
    ASSERT_TRUE(view->placeholder()->isVisible());
    const QList<QLabel*> texts{view->placeholder()->findChild<QLabel*>(QStringLiteral("emptyStateTitle")),
                               view->placeholder()->findChild<QLabel*>(QStringLiteral("emptyStateDescription"))};
    ASSERT_FALSE(texts.contains(nullptr));
    EXPECT_EQ(texts.front()->text(), QStringLiteral("Keine Ergebnisse für „Wolkenfahrt Reisetagebuch“"));
    // Where each label draws its text, laid out at the width the label has, and whether that is inside
    // the label and the label inside the column.
    const auto needed = [](const QLabel* label) {
        // The area the label's text needs when word-wrapped inside its contents rect with the
        // label's own alignment.
        return label->fontMetrics().boundingRect(label->contentsRect(), int(label->alignment()) | Qt::TextWordWrap,
                                                 label->text());
    };
    // A label fits when it is visible, lies inside the column, contains its wrapped text, and is
    // at least as tall as its height for its width.
    const auto fits = [&](const QLabel* label) {
        const QRect inColumn(label->mapTo(column, QPoint(0, 0)), label->size());
        return label->isVisible() && column->rect().contains(inColumn) &&
               label->contentsRect().contains(needed(label)) &&
               label->height() >= label->heightForWidth(label->width());
    };
    // Layout settles over several event loop turns, so the check is polled; on failure the message
    // gives each label's size, position and needed area.
    EXPECT_TRUE(testing::waitFor([&] { return fits(texts[0]) && fits(texts[1]); }))
        << "title " << texts[0]->width() << "×" << texts[0]->height() << " at "
        << texts[0]->mapTo(column, QPoint(0, 0)).x() << ", needs " << needed(texts[0]).width() << "×"
        << needed(texts[0]).height() << "; description " << texts[1]->width() << "×" << texts[1]->height()
        << ", needs " << needed(texts[1]).width() << "×" << needed(texts[1]).height();
    // Needing more than one line's height shows the title really wrapped rather than fitting by
    // chance.
    EXPECT_GT(needed(texts[0]).height(), texts[0]->fontMetrics().height()) << "the title wraps";
}

TEST_F(AppsViewTests, ClickingARowShowsItsDetailWhichStaysWhileASearchHidesTheRow) {
    EXPECT_FALSE(view->isShowingDetail());
    // Clicking the row selects the app and opens its detail.
    click(app("Fensterwart"));
    EXPECT_EQ(view->model()->selection(), app("Fensterwart").path);
    ASSERT_TRUE(view->isShowingDetail());
    EXPECT_EQ(inDetail<QLabel>("appName")->text(), QStringLiteral("Fensterwart"));
    const QStringList sections = view->detailView()->sections();
    // The first four sections come in this order; Fensterwart also has grants and autostart
    // sections.
    EXPECT_EQ(sections.mid(0, 4), (QStringList{"header", "removalActions", "facts", "location"}));
    EXPECT_TRUE(sections.contains("grants"));
    EXPECT_TRUE(sections.contains("autostart"));

    // The search hides the selected row: the detail stays, and the list has no current index
    // because the row is not in it.
    window.setSearchText(MainSection::apps, QStringLiteral("pages"));
    EXPECT_TRUE(view->isShowingDetail());
    EXPECT_EQ(view->detailView()->detail()->app.path, app("Fensterwart").path);
    EXPECT_FALSE(view->list()->currentIndex().isValid());
    // When the search is cleared, the row returns and becomes the current index again.
    window.setSearchText(MainSection::apps, QString());
    EXPECT_EQ(view->list()->currentIndex().data(AppsListModel::PathRole).toString().toStdString(),
              app("Fensterwart").path);

    // Keyboard: the next row becomes the selection.
    view->list()->setFocus();
    const int row = view->list()->currentIndex().row();
    // The down key moves the current row, and the selection follows it.
    QTest::keyClick(view->list(), Qt::Key_Down);
    EXPECT_EQ(view->model()->selection(), view->model()->list()->row(row + 1).path());
}

// Day counts are counted in the time zone the host is in at each build: after the zone changes, the next
// scan's list row and detail say what a fresh start would. Twelve hours before now lies on today's date in
// UTC and on yesterday's twelve hours east of it.
TEST_F(AppsViewTests, AfterTheTimeZoneChangesTheNextScanCountsTheDaysOfLastUseInTheNewOne) {
    testing::HostTimeZone zone;
    // The host zone is set to UTC before the first build of the list and the detail.
    zone.set("UTC");
    const InstalledApp& pages = app("Pages");
    click(pages);
    const auto* listed = view->list()->model();
    // Each call completes at most one queued request, giving only Pages a size and a last use
    // twelve hours before now, and reports whether Pages' usage has arrived; polling it also
    // completes requests queued later.
    const auto loadPages = [&] {
        if (!loader.pending.empty()) {
            auto [path, completion] = std::move(loader.pending.front());
            loader.pending.pop_front();
            completion(path == pages.path ? AppUsageDetails{4096, testNow.addingSeconds(-12 * 3600)}
                                          : AppUsageDetails{});
        }
        return details.details().contains(pages.path);
    };
    ASSERT_TRUE(testing::waitFor(loadPages));
    const auto shownUse = [&] {
        QString detailValue;
        for (auto* fact : view->detailView()->findChildren<QWidget*>(QStringLiteral("factRow"))) {
            // The last-use fact is found through its accessible name prefix, whose value label
            // holds the shown day text.
            if (fact->accessibleName().startsWith(QStringLiteral("Zuletzt benutzt: "))) {
                detailValue = fact->findChild<QLabel*>(QStringLiteral("factValue"))->text();
            }
        }
        const int row = view->model()->list()->indexOf(pages.path);
        // The row's spoken text, or an empty string when Pages has no row.
        const QString rowText =
            row < 0 ? QString() : listed->index(row, 0).data(Qt::AccessibleTextRole).toString();
        return std::pair{rowText, detailValue};
    };
    ASSERT_TRUE(testing::waitFor([&] { return shownUse().second == QStringLiteral("heute"); }))
        << shownUse().second.toStdString();
    EXPECT_TRUE(shownUse().first.contains(QStringLiteral("Zuletzt benutzt heute")))
        << shownUse().first.toStdString();

    // The host moves to a zone twelve hours east of UTC; nothing changes until the next scan.
    zone.set("Etc/GMT-12");
    // A copy of the same snapshot in a new pointer acts as the next scan and makes the list and
    // the detail rebuild their texts.
    appModel.setPresentation(std::make_shared<const ostrakit::PresentationSnapshot>(*demo->presentation));
    ASSERT_TRUE(testing::waitFor([&] { return shownUse().second == QStringLiteral("gestern"); }))
        << shownUse().second.toStdString();
    EXPECT_TRUE(shownUse().first.contains(QStringLiteral("Zuletzt benutzt gestern")))
        << shownUse().first.toStdString();
    const int row = view->model()->list()->indexOf(pages.path);
    // The row's usage line, read as not loading, carries the same day text as the spoken row.
    EXPECT_EQ(InstalledAppRowView::usageText(view->model()->list()->texts(row), false),
              QStringLiteral("Zuletzt benutzt gestern"));
}

TEST_F(AppsViewTests, TheDetailShowsFactsLocationAndLeadsToGrantsAndAutostartItems) {
    click(app("Pages"));
    // An app without findings, grants and autostart items has four sections.
    EXPECT_EQ(view->detailView()->sections(), (QStringList{"header", "removalActions", "facts", "location"}));
    QStringList factNames;
    for (auto* fact : view->detailView()->findChildren<QWidget*>(QStringLiteral("factRow"))) {
        factNames << fact->accessibleName().section(QStringLiteral(": "), 0, 0);
    }
    // The first eight facts come in this order, which the size lookup below relies on.
    EXPECT_EQ(factNames.mid(0, 8), (QStringList{"Version", "Herkunft", "Architektur", "Signatur", "Team",
                                                "Notarisierung", "Größe", "Zuletzt benutzt"}));
    for (auto* fact : view->detailView()->findChildren<QWidget*>(QStringLiteral("factRow"))) {
        const QString value = fact->findChild<QLabel*>(QStringLiteral("factValue"))->text();
        // Each fact's accessible name ends with its shown value, so the spoken and the shown text
        // agree.
        EXPECT_TRUE(fact->accessibleName().endsWith(QStringLiteral(": ") + value));
    }
    // Index 6 is the size fact; no usage request was completed, so it still shows the loading
    // text.
    const auto* size = view->detailView()->findChildren<QWidget*>(QStringLiteral("factRow")).at(6);
    EXPECT_EQ(size->findChild<QLabel*>(QStringLiteral("factValue"))->text(), QStringLiteral("Wird ermittelt …"));

    // The reveal button emits the app's path instead of acting itself.
    QSignalSpy revealed(view.get(), &AppsView::revealRequested);
    QTest::mouseClick(inDetail<QPushButton>("revealButton"), Qt::LeftButton);
    ASSERT_EQ(revealed.count(), 1);
    EXPECT_EQ(revealed.front().at(0).toString().toStdString(), app("Pages").path);

    click(app("Fensterwart"));
    // A grouping and a search are set in the permissions section first, to see that following a
    // grant link replaces both.
    window.setPermissionsGrouping(PermissionsGrouping::byService);
    window.setSearchText(MainSection::permissions, QStringLiteral("alt"));
    auto grantRows = view->detailView()->findChildren<QPushButton*>(QStringLiteral("grantRow"));
    ASSERT_FALSE(grantRows.empty());
    const auto& grants = view->detailView()->detail()->grants;
    EXPECT_EQ(grantRows.front()->toolTip(), QStringLiteral("In „Berechtigungen“ zeigen"));
    for (int i = 0; i < grantRows.size(); ++i) {
        const auto* state = grantRows[i]->findChild<QLabel*>(QStringLiteral("grantState"));
        EXPECT_TRUE(state->text().at(0).isUpper()) << state->text().toStdString();
        const auto& value = grants[static_cast<std::size_t>(i)].authValue;
        // The state colour comes from the grant's authorization: green for allowed, orange for
        // limited, the secondary text colour otherwise.
        const QColor expected = value.is<ostrakit::AuthValue::Allowed>()   ? Palette::green()
                                : value.is<ostrakit::AuthValue::Limited>() ? Palette::orange()
                                                                           : Palette::secondaryText();
        EXPECT_EQ(state->palette().color(state->foregroundRole()), expected) << state->text().toStdString();
    }
    // The grant link opens the permissions section grouped by app, with its search cleared and the
    // grant focused.
    QTest::mouseClick(grantRows.front(), Qt::LeftButton);
    EXPECT_EQ(window.section(), MainSection::permissions);
    EXPECT_EQ(window.permissionsGrouping(), PermissionsGrouping::byApp);
    EXPECT_EQ(window.searchText(MainSection::permissions), QString());
    EXPECT_EQ(window.focusedRecordID(), grants.front().id());

    window.setSection(MainSection::apps);
    // An autostart link opens the autostart section with that item focused.
    auto autostartRows = view->detailView()->findChildren<QPushButton*>(QStringLiteral("autostartRow"));
    ASSERT_FALSE(autostartRows.empty());
    QTest::mouseClick(autostartRows.front(), Qt::LeftButton);
    EXPECT_EQ(window.section(), MainSection::autostart);
    EXPECT_EQ(window.focusedRecordID(), view->detailView()->detail()->autostartItems.front().id());
}

// The detail lists an application's autostart items with the autostart list's own row: icon or kind
// symbol, the owner or program line, the status capsules and the badges.
TEST_F(AppsViewTests, TheDetailsAutostartItemsAreShownAsTheAutostartListShowsThem) {
    for (const char* name : {"Notizwerk", "Fensterwart"}) {
        SCOPED_TRACE(name);
        click(app(name));
        // Sections made in this turn are shown in a later one.
        ASSERT_TRUE(testing::waitFor([&] {
            const auto rows = view->detailView()->findChildren<AutostartItemRow*>();
            return !rows.empty() && std::all_of(rows.begin(), rows.end(), [&](const AutostartItemRow* row) {
                return row->isVisibleTo(view->detailView());
            });
        })) << "the autostart rows are shown";
        const auto& items = view->detailView()->detail()->autostartItems;
        const auto buttons = view->detailView()->findChildren<QPushButton*>(QStringLiteral("autostartRow"));
        ASSERT_FALSE(items.empty());
        // There is one link button per autostart item of the detail, in the detail's order.
        ASSERT_EQ(buttons.size(), static_cast<qsizetype>(items.size()));
        for (std::size_t i = 0; i < items.size(); ++i) {
            const ostrakit::AutostartItem& item = items[i];
            SCOPED_TRACE(item.id());
            auto* row = buttons[static_cast<qsizetype>(i)]->findChild<AutostartItemRow*>();
            ASSERT_NE(row, nullptr);
            EXPECT_TRUE(row->isVisibleTo(view->detailView()));
            EXPECT_EQ(row->label(), QString::fromStdString(item.label));
            EXPECT_EQ(row->secondLine(), AutostartListModel::secondLine(item));
            QStringList shown;
            for (const auto* capsule : row->statusRow()->capsules()) {
                shown << capsule->title();
            }
            // The enabled capsule is always there; the loaded capsule appears only when the loaded
            // state is known.
            QStringList expected{item.isEnabled ? QStringLiteral("aktiv") : QStringLiteral("deaktiviert")};
            if (item.isLoaded) {
                expected << (*item.isLoaded ? QStringLiteral("geladen") : QStringLiteral("nicht geladen"));
            }
            EXPECT_EQ(shown, expected);
            EXPECT_EQ(row->badgesRow()->badges(), demo->presentation->badges.badges(item.id()));
            // Without an icon cache here, an owner's icon is its placeholder; an item without owner
            // shows its kind's symbol.
            EXPECT_EQ(row->icon()->symbol(),
                      item.owner ? QStringLiteral("app.dashed")
                                 : QString::fromUtf8(AutostartItemIcon::symbolName(item.kind).data()));
            // Read as the list reads the row, and still the link into the autostart section.
            EXPECT_EQ(buttons[static_cast<qsizetype>(i)]->accessibleName(), row->accessibleName());
            // The spoken name includes the capsule titles joined as the row shows them.
            EXPECT_TRUE(row->accessibleName().contains(shown.join(QStringLiteral(", ")))) << row->accessibleName().toStdString();
            EXPECT_EQ(buttons[static_cast<qsizetype>(i)]->toolTip(), QStringLiteral("In „Autostart“ zeigen"));
        }
    }
}

TEST_F(AppsViewTests, TheRemovalButtonsAskForARemovalAndWaitWhileAnActionRunsForTheApp) {
    click(app("Notizwerk"));
    auto* remove = inDetail<QPushButton>("removeAppButton");
    auto* leftovers = inDetail<QPushButton>("showLeftoversButton");
    auto* busy = inDetail<BusyIndicator>("busyIndicator");
    EXPECT_TRUE(remove->isEnabled());
    EXPECT_TRUE(busy->isHidden());

    // A running action of another app leaves this app's buttons enabled.
    view->setRunningRecordID(app("Pages").path);
    EXPECT_TRUE(remove->isEnabled());
    // An action running for this app disables both removal buttons and shows the busy indicator
    // until the running record is cleared.
    view->setRunningRecordID(app("Notizwerk").path);
    EXPECT_FALSE(remove->isEnabled());
    EXPECT_FALSE(leftovers->isEnabled());
    EXPECT_TRUE(busy->isVisible());
    EXPECT_EQ(busy->accessibleName(), QStringLiteral("Aktion läuft"));
    view->setRunningRecordID(std::nullopt);
    EXPECT_TRUE(busy->isHidden());

    // The leftovers button asks for the leftovers mode; the request is cleared before the other
    // button is tried.
    QTest::mouseClick(leftovers, Qt::LeftButton);
    EXPECT_EQ(*window.removalRequest(),
              (RemovalRequest{app("Notizwerk"), RemovalRequest::Mode::leftovers, false}));
    window.setRemovalRequest(std::nullopt);
    QTest::mouseClick(remove, Qt::LeftButton);
    EXPECT_EQ(*window.removalRequest(),
              (RemovalRequest{app("Notizwerk"), RemovalRequest::Mode::uninstall, false}));
}

TEST_F(AppsViewTests, TheRemoveCommandSeesTheActionOnlyWithTheFocusInTheListASelectionAndNoSheet) {
    view->list()->setFocus();
    // The view must be the active window for the list to become the application's focus widget.
    QApplication::setActiveWindow(view.get());
    ASSERT_EQ(QApplication::focusWidget(), view->list());
    // With the list focused but nothing selected, the command has no action.
    EXPECT_FALSE(RemoveAppPublisher::focusedAction()) << "nothing selected";

    QSignalSpy announced(&RemoveAppAnnouncer::shared(), &RemoveAppAnnouncer::changed);
    click(app("Taktgeber"));
    // Selecting an app announces the change through the shared announcer at least once.
    EXPECT_GE(announced.count(), 1);
    auto action = RemoveAppPublisher::focusedAction();
    ASSERT_TRUE(action);
    // Performing the published action asks the window model to uninstall the selected app.
    action->perform();
    EXPECT_EQ(*window.removalRequest(),
              (RemovalRequest{app("Taktgeber"), RemovalRequest::Mode::uninstall, false}));
    // A pending removal request withdraws the action, and clearing it brings the action back.
    EXPECT_FALSE(RemoveAppPublisher::focusedAction()) << "the removal sheet is up";
    window.setRemovalRequest(std::nullopt);
    EXPECT_TRUE(RemoveAppPublisher::focusedAction());

    // Focus elsewhere in the screen: the detail's buttons publish nothing.
    inDetail<QPushButton>("revealButton")->setFocus();
    EXPECT_FALSE(RemoveAppPublisher::focusedAction());
    // Only the focused list publishes the action, so neither a detail button nor the search field
    // gets one.
    EXPECT_FALSE(RemoveAppPublisher::actionFor(search.get()));
}

TEST_F(AppsViewTests, TheContextMenuOffersRemovalRevealAndLeftoversForItsRow) {
    // A menu built directly for one app, against the view's screen model.
    AppContextMenu menu(app("Zeitwaage"), view->model());
    QStringList titles;
    for (QAction* item : menu.actions()) {
        titles << item->text();
        EXPECT_TRUE(item->isEnabled());
    }
    EXPECT_EQ(titles, (QStringList{"App entfernen …", "Im Finder zeigen", "Reste anzeigen"}));
    QSignalSpy revealed(&menu, &AppContextMenu::revealRequested);
    // The second entry only emits the reveal signal; the third asks for leftovers and the first
    // for an uninstall.
    menu.actions().at(1)->trigger();
    EXPECT_EQ(revealed.count(), 1);
    menu.actions().at(2)->trigger();
    EXPECT_EQ(window.removalRequest()->mode, RemovalRequest::Mode::leftovers);
    window.setRemovalRequest(std::nullopt);
    menu.actions().at(0)->trigger();
    EXPECT_EQ(*window.removalRequest(), (RemovalRequest{app("Zeitwaage"), RemovalRequest::Mode::uninstall, false}));

    // The list opens one for the row under the pointer.
    window.setRemovalRequest(std::nullopt);
    const QModelIndex first = view->list()->model()->index(0, 0);
    // Emitting the list's context menu signal at the first row's centre stands in for a right
    // click there.
    emit view->list()->customContextMenuRequested(view->list()->visualRect(first).center());
    // The view creates the menu as its own child named appContextMenu, so the test can find and
    // drive it.
    auto* opened = view->findChild<AppContextMenu*>(QStringLiteral("appContextMenu"));
    ASSERT_NE(opened, nullptr);
    opened->actions().at(0)->trigger();
    EXPECT_EQ(window.removalRequest()->app.path, view->model()->list()->row(0).path());
    // The opened menu is closed so it does not outlive the test's checks.
    opened->close();
}

TEST_F(AppsViewTests, AFocusedAppIsSelectedAndCentredAndAVanishedOneLeavesTheNoSelectionHint) {
    // The last app, in a view only 200 pixels tall, lies far below the first screenful.
    const InstalledApp& target = demo->presentation->installedApps.back();
    view->resize(1000, 200);
    window.setFocusedRecordID(target.path);
    // Focusing the record selects it and scrolls until its row's centre lies inside the viewport.
    EXPECT_EQ(view->model()->selection(), target.path);
    const QRect shown = view->list()->visualRect(view->list()->currentIndex());
    EXPECT_TRUE(view->list()->viewport()->rect().contains(shown.center()));

    // A copy without the last app makes the selection vanish, which clears it and leaves the
    // no-selection hint.
    auto fewer = std::make_shared<ostrakit::PresentationSnapshot>(*demo->presentation);
    fewer->installedApps.pop_back();
    appModel.setPresentation(fewer);
    EXPECT_EQ(view->model()->selection(), std::nullopt);
    EXPECT_FALSE(view->isShowingDetail());
}

TEST_F(AppsViewTests, RowsOnScreenAskForTheirUsageDetailsAndLeavingTheScreenStopsTheBackground) {
    // Rows report themselves shown only after layout, so the test waits for the first report.
    ASSERT_TRUE(testing::waitFor([&] { return !view->list()->shownPaths().empty(); }));
    const auto& shown = view->list()->shownPaths();
    // At 700 pixels not every demo app is on screen, and exactly the shown rows are visible to the
    // details model.
    EXPECT_LT(shown.size(), demo->presentation->installedApps.size());
    EXPECT_EQ(details.visible(), shown);
    // The first queued request is for the first shown row.
    EXPECT_EQ(loader.pending.front().first, shown.front());

    // The size sort puts every demo app in the background; hiding the view empties the background,
    // the visible paths and the list's shown paths.
    window.setAppFilter(AppListFilter{.sort = AppSortOrder::size});
    EXPECT_EQ(details.background().size(), demo->presentation->installedApps.size());
    view->hide();
    EXPECT_TRUE(details.background().empty());
    EXPECT_TRUE(details.visible().empty());
    EXPECT_TRUE(view->list()->shownPaths().empty());

    // A screen destroyed while shown, with a detail open, leaves nothing behind in the details model.
    view->show();
    click(app("Pages"));
    ASSERT_TRUE(testing::waitFor([&] { return !view->list()->shownPaths().empty(); }));
    ASSERT_FALSE(details.visible().empty());
    // Destroying the view while it is shown and its detail open must remove every path it gave the
    // details model.
    view.reset();
    EXPECT_TRUE(details.visible().empty());
    EXPECT_TRUE(details.background().empty());
}

// The row as drawn: long names give way to the size, the usage text says while it loads, and the spoken
// value names only the new and cleanup badges.
TEST_F(AppsViewTests, ARowKeepsItsSizeVisibleAndSaysWhatItsBadgesAre) {
    InstalledAppRowView rowView(nullptr);
    // A name of 200 letters followed by a word at its end, far too long for a 320-pixel row.
    const InstalledApp longName = ostrakit::testing::appOf(std::string(200, 'W') + " Ende");
    const ostrakit::InstalledAppRow texts(longName, AppUsageDetails{123456789, std::nullopt},
                                          RiskFinding::Severity::high, testNow, support::Calendar::current());
    const std::vector<RecordBadge> badges = {RecordBadge::makeNew(), RecordBadge::review(RiskFinding::Severity::high)};
    const QRect rect(0, 0, 320, 48);
    // The layout is computed with the row still loading and with badges.
    const auto layout = rowView.layout(rect, QApplication::font(), texts, badges, true);
    // The name is cut in the middle with an ellipsis, so its end stays readable.
    EXPECT_TRUE(layout.shownName.contains(QChar(0x2026))) << "cut in the middle";
    EXPECT_TRUE(layout.shownName.endsWith(QStringLiteral("Ende")));
    EXPECT_LT(layout.name.right(), layout.size.left());
    EXPECT_LE(layout.size.right(), rect.right());
    EXPECT_EQ(layout.badges.size(), 2u);
    EXPECT_LE(layout.badges.back().right(), rect.right()) << "the badges keep their room";
    // Without badges and not loading, the usage text fits whole.
    const auto plain = rowView.layout(rect, QApplication::font(), texts, {}, false);
    EXPECT_TRUE(plain.badges.empty());
    EXPECT_EQ(plain.shownUsage, QStringLiteral("Zuletzt benutzt: unbekannt")) << "uncut where it fits";

    EXPECT_EQ(InstalledAppRowView::usageText(texts, true), QStringLiteral("Nutzung wird ermittelt …"));
    EXPECT_EQ(InstalledAppRowView::usageText(texts, false), QStringLiteral("Zuletzt benutzt: unbekannt"));

    // Only the new and cleanup badges are spoken, in the order given; the review badge is left
    // out.
    EXPECT_EQ(AppsListModel::accessibilityValue(badges), QStringLiteral("neu"));
    EXPECT_EQ(AppsListModel::accessibilityValue({RecordBadge::cleanup(), RecordBadge::makeNew()}),
              QStringLiteral("aufräumen, neu"));
    EXPECT_EQ(AppsListModel::accessibilityValue({}), QString());

    // The list reads the row's sentence, made when first asked for.
    int made = 0;
    // The factory counts how often it builds a row's texts, to show when the model builds them.
    AppsListModel model([&](const AppsListModel::Row& row) {
        ++made;
        return ostrakit::InstalledAppRow(*row.app, row.details, row.severity, testNow, support::Calendar::current());
    });
    // Setting the rows builds no texts yet.
    model.setRows(nullptr, {AppsListModel::Row{&longName, {}, RiskFinding::Severity::high, badges, false}});
    EXPECT_EQ(made, 0);
    EXPECT_EQ(model.index(0).data(Qt::AccessibleTextRole).toString().toStdString(),
              ostrakit::InstalledAppRow(longName, {}, RiskFinding::Severity::high, testNow,
                                        support::Calendar::current())
                  .accessibilityLabel);
    EXPECT_EQ(model.index(0).data(Qt::AccessibleDescriptionRole).toString(), QStringLiteral("neu"));
    // Reading the spoken text again builds nothing, so the first result is kept.
    model.index(0).data(Qt::AccessibleTextRole);
    EXPECT_EQ(made, 1);
}

// A name of any length, with markup, an ampersand and a line break, wraps inside the pane at every width
// instead of widening it: nothing runs off its right edge, and the name reads whole, as typed.
TEST(InstalledAppDetailTests, ALongNameWrapsInsideThePane) {
    testing::application();
    const auto& demo = testing::DemoMacPresentation::shared();
    ASSERT_FALSE(demo.presentation->installedApps.empty());
    ostrakit::InstalledApp app = *demo.presentation->installedApps.front();
    // The name mixes an ampersand, markup, a line break and 300 letters, to test plain text and
    // wrapping together.
    app.name = "Bits & <b>Bytes</b>\nZweite Zeile " + std::string(300, 'n');
    const auto detail =
        demo.presentation->appDetail(app, std::nullopt, testNow, support::Calendar::current(), "/Users/anna");
    MainWindowModel window;
    // A new pane for each width, so each layout starts fresh.
    for (const int width : {500, 800, 1100}) {
        SCOPED_TRACE(width);
        InstalledAppDetailView pane(&window, nullptr);
        pane.setDetail(detail, demo.presentation);
        pane.resize(width, 700);
        pane.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
        QWidget* page = pane.widget();
        // The page's width settles over the event loop, so the test waits until it is no wider
        // than the viewport.
        ASSERT_TRUE(testing::waitFor([&] { return page->width() <= pane.viewport()->width(); }))
            << "the page fits the pane";
        EXPECT_LE(page->width(), pane.viewport()->width());
        auto* name = pane.findChild<ElidingLabel*>(QStringLiteral("appName"));
        ASSERT_NE(name, nullptr);
        // The line break in the name reads as a space: a title is one paragraph, as the list row shows it.
        EXPECT_EQ(name->shownText(), QString::fromStdString(app.name).replace(u'\n', u' '));
        // Plain text format keeps the markup from being rendered.
        EXPECT_EQ(name->textFormat(), Qt::PlainText);
        // At every width the name wraps to more than three lines instead of widening the pane.
        EXPECT_GT(name->height(), 3 * name->fontMetrics().lineSpacing());
        EXPECT_TRUE(name->toolTip().contains(QStringLiteral("Zweite Zeile")));
        // The right edge of every visible child lies within the page.
        for (QWidget* child : page->findChildren<QWidget*>()) {
            if (child->isVisible()) {
                EXPECT_LE(child->mapTo(page, QPoint(child->width(), 0)).x(), page->width())
                    << child->objectName().toStdString();
            }
        }
    }
}

// A row's badges stand out from what lies under them as well on a selected row as on any other: the
// selection's colour must not swallow a green or grey title.
TEST_F(AppsViewTests, BadgesOnASelectedRowReadAsWellAsOnAnyOther) {
    InstalledAppRowView rowView(nullptr);
    const InstalledApp app = ostrakit::testing::appOf("Altmeister Tools");
    const ostrakit::InstalledAppRow texts(app, AppUsageDetails{123456789, std::nullopt},
                                          RiskFinding::Severity::high, testNow, support::Calendar::current());
    // Badges without a symbol, whose white strokes would stand out on any ground.
    const std::vector<RecordBadge> badges = {RecordBadge::makeNew(), RecordBadge::cleanup()};
    const QRect rect(0, 0, 320, 48);
    const QPalette palette = QApplication::palette();
    // The layout gives the capsule rects that the painting below uses.
    const auto layout = rowView.layout(rect, QApplication::font(), texts, badges, false);
    ASSERT_EQ(layout.badges.size(), 2U);
    std::map<bool, std::vector<double>> contrasts;
    for (const bool selected : {false, true}) {
        // Under the row lies what the list draws there: the selection, or the list's own background.
        QImage image(rect.size(), QImage::Format_RGB32);
        image.fill(palette.color(selected ? QPalette::Highlight : QPalette::Base));
        QPainter painter(&image);
        rowView.paintTexts(&painter, rect, QApplication::font(), texts, badges, false, selected, palette);
        painter.end();
        for (const QRect& capsule : layout.badges) {
            // Each capsule is measured inside an inset of 4 and 2 pixels, against the colour one
            // pixel below its top edge.
            contrasts[selected].push_back(testing::DrawnColours::strongestContrast(
                image, capsule.adjusted(4, 2, -4, -2), QPoint(capsule.center().x(), capsule.top() + 1)));
        }
    }
    for (std::size_t i = 0; i < badges.size(); ++i) {
        // On the selection, each badge keeps at least 90 percent of the contrast it has on the
        // plain background.
        EXPECT_GE(contrasts[true][i], contrasts[false][i] * 0.9) << i;
    }
}

// On the selection's colour every text of the row stays readable, the secondary ones too: the name, the
// size, the version line and the last use each stand out from the selection at least 4.5 : 1.
TEST_F(AppsViewTests, TextsOnTheSelectedRowStandOutFromTheSelection) {
    const InstalledApp& target = app("Fensterwart");
    click(target);
    // The row on screen asks for its usage; once it has it, it shows the last use.
    ASSERT_TRUE(testing::waitFor([&] {
        return std::any_of(loader.pending.begin(), loader.pending.end(),
                           [&](const auto& request) { return request.first == target.path; });
    }));
    // Every queued request gets a size and a last use three days before now.
    while (!loader.pending.empty()) {
        auto [path, completion] = std::move(loader.pending.front());
        loader.pending.pop_front();
        completion(AppUsageDetails{123456789, support::Date{testNow.secondsSinceReferenceDate - 3 * 86400}});
    }
    const int row = view->model()->list()->indexOf(target.path);
    ASSERT_TRUE(testing::waitFor([&] { return !view->model()->list()->row(row).isLoading; }));
    const QModelIndex index = view->list()->model()->index(row, 0);
    ASSERT_TRUE(view->list()->selectionModel()->isSelected(index));
    // The list's delegate is the row view, whose layout gives the areas that were drawn.
    const auto* rows = qobject_cast<InstalledAppRowView*>(view->list()->itemDelegate());
    ASSERT_NE(rows, nullptr);
    const AppsListModel* model = view->model()->list();
    const QRect rect = view->list()->visualRect(index);
    // The same inputs the delegate paints with, so the areas match the painted row.
    const auto shown = rows->layout(rect, view->list()->font(), model->texts(row), model->row(row).badges,
                                    model->row(row).isLoading);
    ASSERT_TRUE(shown.shownUsage.startsWith(QStringLiteral("Zuletzt benutzt")))
        << shown.shownUsage.toStdString();
    const QImage image = testing::DrawnColours::of(*view->list()->viewport());
    // The row's margin, left of its icon: the selection itself.
    const QPoint selection(rect.left() + 2, rect.center().y());
    // The margin pixel must differ from the list's background, which shows the row is drawn as
    // selected.
    ASSERT_NE(image.pixelColor(selection), view->list()->palette().color(QPalette::Base));
    for (const auto& [name, area] : {std::pair{"Name", shown.name}, std::pair{"Größe", shown.size},
                                     std::pair{"Version, Herkunft, Architektur", shown.subtitle},
                                     std::pair{"Zuletzt benutzt", shown.usage}}) {
        // Each text area must reach a contrast of at least 4.5 against the selection colour.
        EXPECT_GE(testing::DrawnColours::strongestContrast(image, area, selection), 4.5) << name;
    }
}

// The screen as the main window holds it: installed by the screen set, its filter menu in the toolbar
// only while the apps are shown, and the menu command enabled only for a selection in the focused list.
TEST(AppsInWindowTests, TheMenuCommandRemovesTheSelectedAppOnlyWhileTheListHasTheFocus) {
    testing::application();
    const auto& demo = testing::DemoMacPresentation::shared();
    AppModel appModel;
    PrerequisitesModel prerequisites;
    // The root view gets the fixed clock, so the window's screens count days from the same now as
    // the other tests.
    RootView window(&appModel, nullptr, [] { return testNow; });
    ScreenSet::install(window, appModel, prerequisites);
    AppCommands commands;
    // The command's action is added to the window so its shortcut works anywhere in it.
    window.addAction(commands.removeAppAction());
    window.resize(1100, 700);
    window.show();
    QApplication::setActiveWindow(&window);
    appModel.setPresentation(demo.presentation);

    auto* apps = qobject_cast<AppsView*>(window.screen(MainSection::apps));
    ASSERT_NE(apps, nullptr);
    // Before the apps section is chosen, the filter menu is not in the toolbar.
    EXPECT_FALSE(apps->filterMenu()->isVisible());
    window.windowModel()->setSection(MainSection::apps);
    EXPECT_TRUE(testing::waitFor([&] { return apps->filterMenu()->isVisible(); })) << "the filter menu shows";
    // Nothing is selected yet, so the command is disabled.
    EXPECT_FALSE(commands.removeAppAction()->isEnabled());

    apps->list()->setFocus();
    const QModelIndex first = apps->list()->model()->index(0, 0);
    // Clicking the first row selects it while the list has the focus, which enables the command.
    QTest::mouseClick(apps->list()->viewport(), Qt::LeftButton, {}, apps->list()->visualRect(first).center());
    ASSERT_TRUE(apps->model()->selection());
    EXPECT_TRUE(commands.removeAppAction()->isEnabled());

    // Focus in the search field: the command is off; back in the list it is on again.
    window.searchField()->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), window.searchField());
    EXPECT_FALSE(commands.removeAppAction()->isEnabled());
    apps->list()->setFocus();
    EXPECT_TRUE(commands.removeAppAction()->isEnabled());

    // The command's shortcut asks to uninstall the selected app, and the pending request disables
    // the command.
    QTest::keyClick(apps->list(), Qt::Key_Backspace, Qt::ControlModifier);
    ASSERT_TRUE(window.windowModel()->removalRequest());
    EXPECT_EQ(window.windowModel()->removalRequest()->app.path, *apps->model()->selection());
    EXPECT_EQ(window.windowModel()->removalRequest()->mode, RemovalRequest::Mode::uninstall);
    EXPECT_FALSE(commands.removeAppAction()->isEnabled()) << "the removal sheet is up";

    window.windowModel()->setRemovalRequest(std::nullopt);
    // Leaving the apps section hides the filter menu and disables the command though an app stays
    // selected.
    window.windowModel()->setSection(MainSection::overview);
    EXPECT_TRUE(testing::waitFor([&] { return !apps->filterMenu()->isVisible(); }))
        << "the filter menu is gone";
    EXPECT_FALSE(commands.removeAppAction()->isEnabled()) << "another section is shown";
}

}  // namespace
}  // namespace velmora::app
