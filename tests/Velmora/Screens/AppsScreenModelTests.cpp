/*
 * Tests of the apps screen model without widgets: present() builds a snapshot, feeds its apps to
 * the details model and sets it on AppModel, and the test then drives MainWindowModel's search,
 * filter, focus, removal and onboarding state directly. The screen model is checked through the
 * rows of its list model, its placeholder, its selection and detail, the removal action it offers,
 * and the visible and background paths it hands to AppDetailsModel. FakeLoader holds every usage
 * request until the test completes it, so the order and moment of each arrival are under the
 * test's control. QAbstractItemModelTester watches the list model for the whole of each test and
 * fails fatally on any broken model contract.
 */
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <deque>

#include "../../Ostrakit/Presentation/ChangeEventFixtures.hpp"
#include "../QtTestApp.hpp"
#include "Ostrakit/Presentation/PresentationSnapshot.hpp"
#include "Velmora/Models/AppDetailsModel.hpp"
#include "Velmora/Screens/AppsScreenModel.hpp"
#include "Velmora/Shell/AppModel.hpp"
#include "Velmora/Navigation/MainWindowModel.hpp"

namespace velmora::app {
namespace {

using ostrakit::AppListFilter;
using ostrakit::AppOrigin;
using ostrakit::AppSortOrder;
using ostrakit::AppUsageDetails;
using ostrakit::InstalledApp;
using ostrakit::RiskFinding;
using ostrakit::testing::appOf;
using ostrakit::testing::with;
using Reason = AppsScreenModel::EmptyReason;

// Usage details that arrive when the test says so.
struct FakeLoader {
    // The returned Load only queues the path and its completion; it captures this, so the
    // FakeLoader must outlive the details model, which the fixture ensures by declaring it first.
    AppDetailsModel::Load function() {
        return [this](const std::string& path, AppDetailsModel::Completion completion) {
            pending.emplace_back(path, std::move(completion));
        };
    }
    // Completes the queued requests in arrival order with the given size and no last-use date; the
    // loop reads the queue again after each completion, so a request queued by a completion is
    // finished in the same call.
    void finishAll(std::int64_t size = 2048) {
        while (!pending.empty()) {
            // The entry is moved out and popped before its completion runs, so a completion that
            // queues a new request never touches the entry being handled.
            auto [path, completion] = std::move(pending.front());
            pending.pop_front();
            completion(AppUsageDetails{size, std::nullopt});
        }
    }
    std::deque<std::pair<std::string, AppDetailsModel::Completion>> pending;
};

class AppsScreenModelTests : public ::testing::Test {
  protected:
    void SetUp() override { testing::application(); }

    // The details model learns the snapshot's apps before AppModel publishes the snapshot to the
    // screen model.
    void present(std::vector<InstalledApp> apps, std::vector<RiskFinding> findings = {}) {
        auto snapshot = std::make_shared<ostrakit::PresentationSnapshot>();
        snapshot->installedApps.assign(apps.begin(), apps.end());
        snapshot->findingsByRecordID = ostrakit::FindingsByRecord(std::move(findings));
        details.update(snapshot->installedApps);
        appModel.setPresentation(snapshot);
    }

    // The names in the list model's row order, which is what the screen would draw.
    std::vector<std::string> names() const {
        std::vector<std::string> shown;
        for (const auto& row : screen.list()->rows()) {
            shown.push_back(row.app->name);
        }
        return shown;
    }

    // An app whose origin is Homebrew, so the origin filter can tell it apart from the plain apps
    // appOf makes.
    static InstalledApp brew(const char* name) {
        return with(appOf(name), [](InstalledApp& app) { app.origin = AppOrigin{AppOrigin::Homebrew{"x"}}; });
    }

    // A medium finding whose record ID is the app's path, which is the key FindingsByRecord files
    // it under for that app.
    static RiskFinding finding(const InstalledApp& app) {
        RiskFinding result;
        result.severity = RiskFinding::Severity::medium;
        result.recordID = app.path;
        result.message = "Nicht signiert";
        return result;
    }

    // Declaration order is construction order: the loader before the details model that takes its
    // function, and every model before the screen model that is given their addresses.
    FakeLoader loader;
    AppModel appModel;
    AppDetailsModel details{loader.function()};
    MainWindowModel window;
    // The environment fixes the clock at one date and passes the current calendar and a home
    // folder, so texts built from dates come out the same on each run.
    AppsScreenModel screen{&appModel, &details, &window, {[] { return support::Date{1'000'000}; },
                                                         &support::Calendar::current, "/Users/anna"}};
    // Declared last, so it is built after the screen model and watches the list from the very
    // first presentation on.
    QAbstractItemModelTester tester{screen.list(), QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(AppsScreenModelTests, ThePlaceholderSaysWhyTheListIsEmpty) {
    const AppListFilter none;
    // Positional fields in the order origin filter, architecture filter, only-flagged, sort, as
    // the designated initializers further down confirm.
    const AppListFilter flaggedBySize{ostrakit::AppOriginFilter::all, ostrakit::AppArchitectureFilter::all, true,
                                      AppSortOrder::size};
    const AppListFilter flaggedIntel{ostrakit::AppOriginFilter::all, ostrakit::AppArchitectureFilter::intel, true,
                                     AppSortOrder::name};
    const AppListFilter homebrewBySize{ostrakit::AppOriginFilter::homebrew, ostrakit::AppArchitectureFilter::all,
                                       false, AppSortOrder::size};
    struct Case {
        bool hasPresentation;
        QString search;
        AppListFilter filter;
        Reason reason;
        QString title;
    };
    // The first case has a search and filters yet reports no presentation: a missing first scan
    // comes before every other reason.
    const std::vector<Case> cases = {
        {false, "x", homebrewBySize, Reason::noPresentation, "Noch keine Daten"},
        // Typed blanks count as a search, though the presenter trims them away.
        {true, "  ", none, Reason::noSearchResults, "Keine Ergebnisse für „  “"},
        {true, "", flaggedBySize, Reason::nothingFlagged, "Nichts Auffälliges"},
        {true, "", flaggedIntel, Reason::noFilterMatches, "Keine Treffer"},
        {true, "", homebrewBySize, Reason::noFilterMatches, "Keine Treffer"},
        // The sort alone is no filter.
        {true, "", AppListFilter{.sort = AppSortOrder::lastUsed}, Reason::noEntries, "Keine Apps"},
    };
    // Each case is checked for its reason and title, and the reset button is offered exactly when
    // filters other than the sort hide every app.
    for (const auto& test : cases) {
        const auto shown = AppsScreenModel::placeholder(test.hasPresentation, test.search, test.filter);
        EXPECT_EQ(shown.reason, test.reason) << test.title.toStdString();
        EXPECT_EQ(shown.title, test.title);
        EXPECT_EQ(shown.offersReset, test.reason == Reason::noFilterMatches);
    }
    // Only-flagged alone says no app has a finding, while the same flag combined with another
    // filter (the flaggedIntel case) counts as an ordinary no-match.
    EXPECT_EQ(AppsScreenModel::placeholder(true, {}, flaggedBySize).description,
              QStringLiteral("Keine App hat einen Prüfhinweis."));
    EXPECT_EQ(AppsScreenModel::placeholder(true, {}, none).description,
              QStringLiteral("In den Programme-Ordnern wurde keine App gefunden."));
    EXPECT_EQ(AppsScreenModel::placeholder(true, {}, homebrewBySize).description,
              QStringLiteral("Keine App passt zu den gewählten Filtern."));
    EXPECT_EQ(AppsScreenModel::placeholder(false, {}, none).description,
              QStringLiteral("Der erste Scan ist noch nicht abgeschlossen."));
}

TEST_F(AppsScreenModelTests, RowsFollowThePresentationSearchAndFilterAndTheResetKeepsTheSort) {
    // Before any presentation the placeholder gives the reason that no scan has finished yet.
    EXPECT_EQ(screen.placeholder()->reason, Reason::noPresentation);
    present({appOf("Zeta"), brew("Alpha"), appOf("Mitte")});
    // With no search and the default filter the rows come in name order, regardless of the order
    // in the snapshot.
    EXPECT_EQ(names(), (std::vector<std::string>{"Alpha", "Mitte", "Zeta"}));
    EXPECT_FALSE(screen.placeholder());

    // The surrounding blanks are trimmed and the match ignores case, so " mit " finds Mitte.
    window.setSearchText(MainSection::apps, QStringLiteral(" mit "));
    EXPECT_EQ(names(), std::vector<std::string>{"Mitte"});
    // Another section's search leaves the list alone.
    window.setSearchText(MainSection::permissions, QStringLiteral("alpha"));
    EXPECT_EQ(names(), std::vector<std::string>{"Mitte"});
    window.setSearchText(MainSection::apps, QString());

    // The Homebrew origin keeps only Alpha; the size sort sets the order but removes nothing.
    window.setAppFilter(AppListFilter{ostrakit::AppOriginFilter::homebrew, ostrakit::AppArchitectureFilter::all,
                                      false, AppSortOrder::size});
    EXPECT_EQ(names(), std::vector<std::string>{"Alpha"});
    // Adding only-flagged on top of the origin gives noFilterMatches, not nothingFlagged, because
    // a second filter is active.
    window.setAppFilter(with(window.appFilter(), [](AppListFilter& f) { f.onlyFlagged = true; }));
    EXPECT_EQ(screen.placeholder()->reason, Reason::noFilterMatches);
    // resetFilter clears the origin and the flag but keeps the size sort chosen before.
    screen.resetFilter();
    EXPECT_EQ(window.appFilter(), AppListFilter{.sort = AppSortOrder::size});
    EXPECT_EQ(names().size(), 3u);

    window.setAppFilter(AppListFilter{.onlyFlagged = true});
    EXPECT_EQ(screen.placeholder()->reason, Reason::nothingFlagged);
    // Once Zeta carries a finding, the only-flagged filter shows it and drops the unflagged
    // Homebrew app.
    present({appOf("Zeta"), brew("Alpha")}, {finding(appOf("Zeta"))});
    EXPECT_EQ(names(), std::vector<std::string>{"Zeta"});
}

TEST_F(AppsScreenModelTests, UsageDetailsChangeSingleRowsAndAReorderKeepsRowsWithTheirApplications) {
    present({appOf("A"), appOf("B"), appOf("C")});
    AppsListModel* list = screen.list();
    // Before any usage arrives every row is marked as loading.
    ASSERT_TRUE(list->row(0).isLoading);
    QSignalSpy changed(list, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(list, &QAbstractItemModel::modelReset);
    QSignalSpy moved(list, &QAbstractItemModel::layoutChanged);

    // Only a shown screen hands its rows to the details model, so setShown must come before
    // rowShown for the request to be made.
    screen.setShown(true);
    screen.rowShown(appOf("B").path);
    ASSERT_EQ(loader.pending.size(), 1u);
    // Completing B's single request changes exactly one row: one dataChanged for row 1, row 0
    // still loading, and no reset.
    loader.pending.front().second(AppUsageDetails{5000, std::nullopt});
    loader.pending.pop_front();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.front().at(0).toModelIndex().row(), 1);
    EXPECT_FALSE(list->row(1).isLoading);
    EXPECT_TRUE(list->row(0).isLoading);
    EXPECT_EQ(reset.count(), 0);

    // By size, the largest first: B moves to the top, and a held index moves with it.
    const QPersistentModelIndex heldB(list->index(1));
    // B is the only row with a size, so the size order, largest first, puts it at the top.
    window.setAppFilter(AppListFilter{.sort = AppSortOrder::size});
    EXPECT_EQ(names().front(), "B");
    EXPECT_EQ(moved.count(), 1);
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(heldB.row(), 0);

    // A search that drops rows resets the list.
    window.setSearchText(MainSection::apps, QStringLiteral("c"));
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(names(), std::vector<std::string>{"C"});
}

TEST_F(AppsScreenModelTests, AHiddenSelectionKeepsItsDetailAndAVanishedOneIsCleared) {
    present({appOf("Alpha", "1.0"), appOf("Beta")});
    // Selecting Alpha, which has a version, before a search hides it, to show that the detail
    // survives the row.
    screen.setSelection(appOf("Alpha").path);
    ASSERT_NE(screen.selectedApp(), nullptr);
    window.setSearchText(MainSection::apps, QStringLiteral("beta"));
    ASSERT_TRUE(screen.selectedDetail());
    EXPECT_EQ(screen.selectedDetail()->app.name, "Alpha");
    // No usage has been delivered, so the size fact shows the loading text.
    EXPECT_EQ(screen.selectedDetail()->fact("Größe")->value, "Wird ermittelt …");

    QSignalSpy selection(&screen, &AppsScreenModel::selectionChanged);
    // A presentation without Alpha clears the selection and says so with one selectionChanged.
    present({appOf("Beta")});
    EXPECT_EQ(screen.selection(), std::nullopt);
    EXPECT_EQ(selection.count(), 1);
    EXPECT_FALSE(screen.selectedDetail());

    // An identifier that names no application selects nothing visible and is kept.
    screen.setSelection(std::string("/Applications/Gibt es nicht.app"));
    present({appOf("Beta"), appOf("Gamma")});
    EXPECT_EQ(screen.selection(), std::string("/Applications/Gibt es nicht.app"));
    EXPECT_FALSE(screen.selectedDetail());
}

TEST_F(AppsScreenModelTests, AFocusedRecordIsSelectedAndScrolledToWhileTheScreenIsShown) {
    present({appOf("Alpha"), appOf("Beta")});
    QSignalSpy scrolled(&screen, &AppsScreenModel::scrollRequested);
    // Another section's record, focused while the apps are not on screen, selects nothing here.
    window.setFocusedRecordID(appOf("Beta").path);
    EXPECT_EQ(screen.selection(), std::nullopt);

    // Shown later: the record still focused is taken once.
    screen.setShown(true);
    EXPECT_EQ(screen.selection(), appOf("Beta").path);
    ASSERT_EQ(scrolled.count(), 1);
    EXPECT_EQ(scrolled.front().at(0).toString().toStdString(), appOf("Beta").path);

    // While shown, a newly focused record is selected at once.
    window.setFocusedRecordID(appOf("Alpha").path);
    EXPECT_EQ(screen.selection(), appOf("Alpha").path);
    // Clearing the focus keeps the selection; the two scroll requests are one per focused record
    // taken.
    window.setFocusedRecordID(std::nullopt);
    EXPECT_EQ(screen.selection(), appOf("Alpha").path);
    EXPECT_EQ(scrolled.count(), 2);
}

TEST_F(AppsScreenModelTests, TheRemovalIsOfferedOnlyForASelectionWhileNoSheetIsUp) {
    present({appOf("Alpha", "1.0")});
    QSignalSpy offered(&screen, &AppsScreenModel::removeActionChanged);
    // Without a selection no removal action is offered.
    EXPECT_FALSE(screen.removeSelectedApp());
    screen.setSelection(appOf("Alpha").path);
    auto action = screen.removeSelectedApp();
    ASSERT_TRUE(action);
    EXPECT_GE(offered.count(), 1);

    // The action removes the application it was offered for, even after a newer scan changed it.
    present({appOf("Alpha", "2.0")});
    action->perform();
    ASSERT_TRUE(window.removalRequest());
    EXPECT_EQ(*window.removalRequest(),
              (RemovalRequest{appOf("Alpha", "1.0"), RemovalRequest::Mode::uninstall, false}));
    // While a removal request is pending, no further removal is offered.
    EXPECT_FALSE(screen.removeSelectedApp());

    window.setRemovalRequest(std::nullopt);
    EXPECT_TRUE(screen.removeSelectedApp());
    offered.clear();
    // The onboarding being up also withdraws the offer, announced once through
    // removeActionChanged.
    window.setOnboardingPresented(true);
    EXPECT_FALSE(screen.removeSelectedApp());
    EXPECT_EQ(offered.count(), 1);
    window.setOnboardingPresented(false);

    // requestRemoval with true asks for the leftovers mode instead of an uninstall.
    screen.requestRemoval(appOf("Alpha", "2.0"), true);
    EXPECT_EQ(*window.removalRequest(),
              (RemovalRequest{appOf("Alpha", "2.0"), RemovalRequest::Mode::leftovers, false}));
}

TEST_F(AppsScreenModelTests, UsageDetailsAreWantedForWhatIsOnScreenAndForAllWhileSortedByUsage) {
    present({appOf("A"), appOf("B"), appOf("C")});
    screen.setSelection(appOf("C").path);
    // While the screen is hidden, neither the selection nor the rows make any path visible to the
    // details model.
    EXPECT_TRUE(details.visible().empty()) << "nothing is on screen before the screen is shown";

    screen.setShown(true);
    // On showing, the selected app's detail is the only visible path, since no row has reported
    // itself yet.
    EXPECT_EQ(details.visible(), std::vector<std::string>{appOf("C").path});
    EXPECT_TRUE(details.background().empty());
    screen.rowShown(appOf("C").path);
    screen.rowShown(appOf("A").path);
    // The selected application stands in the list twice: once for its row, once for its detail.
    EXPECT_EQ(details.visible(), (std::vector<std::string>{appOf("C").path, appOf("C").path, appOf("A").path}));

    // Sorting by last use or by size needs everyone's usage, so all three apps go to the
    // background; the name sort clears it again.
    window.setAppFilter(AppListFilter{.sort = AppSortOrder::lastUsed});
    EXPECT_EQ(details.background().size(), 3u);
    window.setAppFilter(AppListFilter{.sort = AppSortOrder::name});
    EXPECT_TRUE(details.background().empty());
    window.setAppFilter(AppListFilter{.sort = AppSortOrder::size});
    EXPECT_EQ(details.background().size(), 3u);

    // Hiding the screen drops the background and the detail's visible entry but keeps the rows'
    // entries until each row reports itself hidden.
    screen.setShown(false);
    EXPECT_TRUE(details.background().empty());
    EXPECT_EQ(details.visible(), (std::vector<std::string>{appOf("C").path, appOf("A").path}));
    screen.rowHidden(appOf("C").path);
    screen.rowHidden(appOf("A").path);
    EXPECT_TRUE(details.visible().empty());

    // Every shown row has its details once they arrive.
    screen.setShown(true);
    loader.finishAll();
    for (const auto& row : screen.list()->rows()) {
        EXPECT_FALSE(row.isLoading) << row.app->name;
    }
}

}  // namespace
}  // namespace velmora::app
