/*
 * Drives a real, shown DashboardView against AppModel, PrerequisitesModel and MainWindowModel,
 * checking which blocks it shows, what the tiles display and where clicks lead. Tests change state
 * only through the models (monitoring state, presentation, store error, prerequisite refreshes).
 * They then read the view back through accessors such as shownElements(), tile() and
 * placeholder(). The fixture builds the view with a clock that always returns the same date, and
 * tests that need other models rebuild it themselves. Two tests use the shared demo-Mac
 * presentation instead of hand-made metrics.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <filesystem>

#include "../../Ostrakit/Presentation/ChangeEventFixtures.hpp"
#include "../DemoMacPresentation.hpp"
#include "../HeardEvents.hpp"
#include "../QtTestApp.hpp"
#include "../Shell/FakePrerequisites.hpp"
#include "../WaitFor.hpp"
#include "Simulator/MacPreset.hpp"
#include "Support/UUID.hpp"
#include "Velmora/Components/ElidingLabel.hpp"
#include "Velmora/Components/EmptyStateWidget.hpp"
#include "Velmora/Components/MetricTile.hpp"
#include "Velmora/Components/PrerequisitesBanner.hpp"
#include "Velmora/Components/RecentChangesBox.hpp"
#include "Velmora/Navigation/MainWindowModel.hpp"
#include "Velmora/Screens/DashboardView.hpp"
#include "Velmora/Shell/AppModel.hpp"
#include "Velmora/Shell/PrerequisitesModel.hpp"

namespace velmora::app {
namespace {

namespace fs = std::filesystem;
using namespace ostrakit::testing;
using support::Date;

// The three models are declared before the view, so the view, which is destroyed first, never
// outlives what it points to.
class DashboardViewTests : public ::testing::Test {
  protected:
    void SetUp() override {
        // Creates the shared test application before any widget exists.
        testing::application();
        // The last argument is the clock the view asks for the current date; it returns the same
        // date on every call.
        view = std::make_unique<DashboardView>(&appModel, &prerequisites, &window, [] { return Date{9000}; });
        view->resize(900, 700);
        // Showing the view gives it real geometry and makes isVisible() meaningful for its
        // children.
        view->show();
    }

    // A presentation with the given metrics and no security checks.
    void present(ostrakit::DashboardMetrics metrics) {
        // A fresh snapshot whose security part stays default, which is why the security tile then
        // reads as not yet checked.
        auto snapshot = std::make_shared<ostrakit::PresentationSnapshot>();
        snapshot->metrics = std::move(metrics);
        appModel.setPresentation(snapshot);
    }

    // Index order follows the tile grid: 0 apps, 1 new, 2 flagged, 3 security.
    MetricTile* tile(int index) { return view->tileGrid()->tiles()[index]; }

    // The state and overview of a real scan of the demo Mac; returns the state.
    ostrakit::MonitoringState showTheDemoMac() {
        // The presentation is shared between tests and is only read here.
        const auto& demo = testing::DemoMacPresentation::shared();
        ostrakit::MonitoringState state;
        state.snapshot = demo.snapshot;
        state.findings = demo.findings;
        // Uses the snapshot's own time as the last check, so the state looks like a finished scan.
        // The state is returned so a test can set it again later.
        state.lastCheckedAt = demo.snapshot->takenAt;
        // The monitoring state is set before the presentation.
        appModel.setMonitoring(state);
        appModel.setPresentation(demo.presentation);
        return state;
    }

    AppModel appModel;
    PrerequisitesModel prerequisites;
    MainWindowModel window;
    std::unique_ptr<DashboardView> view;
};

TEST_F(DashboardViewTests, BeforeTheFirstOverviewOnlyThePlaceholderIsShown) {
    // With neither a monitoring state nor a presentation, the placeholder is the only element.
    EXPECT_EQ(view->shownElements(), QStringList{"dashboardPlaceholder"});
    EXPECT_EQ(view->placeholder()->title(), QStringLiteral("Noch keine Daten"));
    EXPECT_EQ(view->placeholder()->symbol(), QStringLiteral("magnifyingglass"));
    EXPECT_EQ(view->placeholder()->description(),
              QStringLiteral("„Jetzt scannen“ erfasst Berechtigungen und Autostart-Einträge."));

    ostrakit::MonitoringState scanning;
    scanning.isScanning = true;
    // Starting a scan changes only the placeholder's description, not which elements are shown.
    appModel.setMonitoring(scanning);
    EXPECT_EQ(view->placeholder()->description(),
              QStringLiteral("Der erste Scan läuft. Die Übersicht erscheint, sobald er abgeschlossen ist."));
}

TEST_F(DashboardViewTests, NoticesStandAboveThePlaceholderAndAfterTheChanges) {
    ostrakit::MonitoringState state;
    auto snapshot = std::make_shared<ostrakit::Snapshot>();
    // A source error on the snapshot becomes a notice under the source's display name. Its message
    // is passed on unchanged, markup included.
    snapshot->sourceErrors = {{ostrakit::SourceID::btm(), "<b>kaputt</b>"}};
    state.snapshot = snapshot;
    appModel.setMonitoring(state);
    appModel.setStoreError(QStringLiteral("Verlauf nicht lesbar"));
    // The store error is listed before the source error.
    EXPECT_EQ(view->noticeTexts(),
              (QStringList{"Verlauf nicht lesbar", "Hintergrundobjekte: <b>kaputt</b>"}));
    // Without a presentation, the notices stand above the placeholder.
    EXPECT_EQ(view->shownElements(), (QStringList{"noticesBlock", "dashboardPlaceholder"}));

    present({});
    // Once there is a presentation, even an empty one, the notices move below the tile grid and
    // the recent changes.
    EXPECT_EQ(view->shownElements(), (QStringList{"tileGrid", "recentChangesBox", "noticesBlock"}));

    appModel.setStoreError(std::nullopt);
    appModel.setMonitoring({});
    // Clearing both the store error and the monitoring state removes the notices block entirely.
    EXPECT_EQ(view->shownElements(), (QStringList{"tileGrid", "recentChangesBox"}));
}

TEST_F(DashboardViewTests, TheBannerFollowsThePrerequisites) {
    testing::FakePrerequisites system;
    auto model = system.makeModel();
    // Rebuilds the view with a prerequisites model backed by fakes, so each refresh reports what
    // the test set on `system`.
    view = std::make_unique<DashboardView>(&appModel, model.get(), &window, [] { return Date{9000}; });
    view->resize(900, 700);
    view->show();
    // A refresh completes asynchronously, so this waits for its callback before visibility is
    // checked. An ASSERT inside the lambda only leaves the lambda, hence ASSERT_NO_FATAL_FAILURE
    // at each call.
    const auto refresh = [&] {
        bool done = false;
        model->refresh(true, [&] { done = true; });
        ASSERT_TRUE(testing::waitFor([&] { return done; }));
    };
    auto* banner = view->banner();
    auto* access = banner->findChild<QPushButton*>(QStringLiteral("openFullDiskAccessButton"));
    ASSERT_NO_FATAL_FAILURE(refresh());
    // With every prerequisite met, the banner stays hidden.
    EXPECT_FALSE(banner->isVisible());

    system.helper = ostrakit::HelperState::notInstalled();
    ASSERT_NO_FATAL_FAILURE(refresh());
    EXPECT_TRUE(banner->isVisible());
    EXPECT_TRUE(banner->text().startsWith(QStringLiteral("Helper: Nicht installiert.")));
    // A missing helper alone shows the banner but not the full-disk-access button.
    EXPECT_FALSE(access->isVisible());
    // A shown banner becomes the first element, ahead of the tiles or the placeholder.
    EXPECT_EQ(view->shownElements().first(), QStringLiteral("prerequisitesBanner"));

    system.fullDiskAccess = false;
    ASSERT_NO_FATAL_FAILURE(refresh());
    // Missing full disk access adds the button to open the settings pane.
    EXPECT_TRUE(access->isVisible());
    QSignalSpy opened(view.get(), &DashboardView::openURLRequested);
    QTest::mouseClick(access, Qt::LeftButton);
    // The click only emits openURLRequested, once, leaving the opening to whoever listens.
    ASSERT_EQ(opened.count(), 1);
    EXPECT_TRUE(opened.first().first().toString().startsWith(
        QStringLiteral("x-apple.systempreferences:com.apple.preference.security?")));
    system.fullDiskAccess = true;
    ASSERT_NO_FATAL_FAILURE(refresh());
    // Granting access again hides the button on the next refresh.
    EXPECT_FALSE(access->isVisible());

    QSignalSpy setup(view.get(), &DashboardView::setupRequested);
    QTest::mouseClick(banner->findChild<QPushButton*>(QStringLiteral("openSetupButton")), Qt::LeftButton);
    // The setup button emits setupRequested once.
    EXPECT_EQ(setup.count(), 1);
}

TEST_F(DashboardViewTests, TilesShowTheMetricsAndOpenTheirSections) {
    // Two added events, one grant and one autostart item, which become two rows below. The comment
    // further down confirms that the metrics hold hints but nothing flagged.
    const std::vector<ostrakit::HistoryEvent> events = {
        {support::UUID::random(), added(grantOf("Kamera", "kTCCServiceCamera")), false},
        {support::UUID::random(), added(itemOf("agent")), true},
    };
    present(ostrakit::DashboardMetrics(7, 2, 0, 2, events));
    EXPECT_EQ(tile(0)->valueText(), QStringLiteral("7"));
    EXPECT_EQ(tile(1)->valueText(), QStringLiteral("2"));
    EXPECT_EQ(tile(1)->content().tone, ostrakit::PresentationTone::positive);
    EXPECT_EQ(tile(2)->content().tone, ostrakit::PresentationTone::positive);
    // With hints only, the flagged tile's hint points to entries with hints rather than to
    // permissions.
    EXPECT_EQ(tile(2)->content().hint, QStringLiteral("Zeigt die Einträge mit Hinweisen."));
    // This presentation has no security checks, so the security tile shows 0, the not-yet-checked
    // caption and no tone.
    EXPECT_EQ(tile(3)->content().caption, QStringLiteral("Noch nicht geprüft"));
    EXPECT_EQ(tile(3)->content().tone, std::nullopt);
    EXPECT_EQ(tile(3)->valueText(), QStringLiteral("0"));
    // Each history event gets one row button in the recent changes box.
    EXPECT_EQ(view->recentChanges()->rowButtons().size(), 2);

    const std::vector<std::pair<int, MainSection>> clicks = {{0, MainSection::permissions},
                                                             {1, MainSection::history},
                                                             {2, MainSection::permissions},
                                                             {3, MainSection::security}};
    for (const auto& [index, section] : clicks) {
        // Resets to the overview before each click, so the check sees the section that click chose
        // and not the previous one.
        window.setSection(MainSection::overview);
        QTest::mouseClick(tile(index), Qt::LeftButton);
        EXPECT_EQ(window.section(), section) << index;
    }
    // With hints but nothing flagged the findings tile opens its area showing only flagged entries.
    window.setSection(MainSection::overview);
    QTest::mouseClick(tile(2), Qt::LeftButton);
    // The flagged tile sets the permissions filter to flagged only; the apps tile, which leads to
    // the same section, clears it again.
    EXPECT_TRUE(window.filter(MainSection::permissions).onlyFlagged);
    QTest::mouseClick(tile(0), Qt::LeftButton);
    EXPECT_FALSE(window.filter(MainSection::permissions).onlyFlagged);
}

TEST_F(DashboardViewTests, TheGridUsesAsManyColumnsAsFit) {
    present({});
    for (const auto& [width, columns] :
         std::vector<std::pair<int, int>>{{150, 1}, {416, 2}, {415, 1}, {632, 3}, {2000, 4}}) {
        // columnsFor is a static calculation that needs no layout pass. The pair 415 and 416 pins
        // the exact width at which a second column first fits.
        EXPECT_EQ(TileGrid::columnsFor(width), columns) << width;
    }
}

// Every tile's caption keeps to two lines in the main window at its default size and in any wider one:
// whole where it fits, otherwise cut at the second line's end.
TEST_F(DashboardViewTests, EveryCaptionKeepsToTwoLinesFromTheDefaultWindowSizeOn) {
    const auto& demo = testing::DemoMacPresentation::shared();
    // Uses the demo presentation so the captions are real texts rather than empty defaults.
    appModel.setPresentation(demo.presentation);
    // The detail column beside the sidebar of a window at its default width, and wider ones.
    for (const int width : {880, 1000, 1400, 2400}) {
        SCOPED_TRACE(width);
        view->resize(width, 700);
        // Lets the resize reach the grid and its labels before their text and width are read.
        QCoreApplication::processEvents();
        for (int i = 0; i < 4; ++i) {
            auto* caption = tile(i)->findChild<QLabel*>(QStringLiteral("tileCaption"));
            ASSERT_NE(caption, nullptr);
            const QString whole = tile(i)->content().caption;
            const QString shown = caption->text();
            // A shortened caption ends in an ellipsis and, with the ellipsis removed and the
            // spaces trimmed, is a prefix of the whole caption.
            EXPECT_TRUE(shown == whole ||
                        (shown.endsWith(QChar(0x2026)) && whole.startsWith(shown.chopped(1).trimmed())))
                << i << ": " << shown.toStdString();
            // Counts lines at the label's inner width, the width its text actually wraps at.
            EXPECT_LE(ElidingLabel::lineCount(shown, caption->font(), caption->contentsRect().width()), 2)
                << i;
            // At none of these sizes is a tile narrower than the grid's minimum column width.
            EXPECT_GE(tile(i)->width(), TileGrid::minimumColumnWidth);
        }
    }
    // Shortening affects only the label's text; the tile content still holds the full caption.
    EXPECT_EQ(tile(1)->content().caption,
              QStringLiteral("hinzugekommene Apps, Berechtigungen und Autostart-Einträge"));
}

// The overview of a real scan of the demo Mac: the tiles show what its presentation says.
TEST_F(DashboardViewTests, RendersTheOverviewOfAScanOfTheDemoMac) {
    showTheDemoMac();
    const auto& presentation = *appModel.presentation();
    EXPECT_EQ(view->shownElements(), (QStringList{"tileGrid", "recentChangesBox"}));

    // The figures are derived from the same presentation, so the expected values follow the demo
    // data rather than being fixed numbers.
    const auto figures = DashboardFigures::of(presentation);
    EXPECT_GT(figures.appsWithAccess, 0);
    EXPECT_FALSE(presentation.security.checks.empty());
    const std::array<std::int64_t, 4> values{figures.appsWithAccess, figures.newSince7Days,
                                             figures.flaggedCount, figures.securityHintCount};
    for (int i = 0; i < 4; ++i) {
        // Values are formatted with the default locale, so a large count compares together with
        // its digit grouping.
        EXPECT_EQ(tile(i)->valueText(), QLocale().toString(static_cast<qlonglong>(values[i]))) << i;
    }
    // The flagged and security captions come from the presentation's findings title and security
    // headline.
    EXPECT_EQ(tile(2)->content().caption, QString::fromStdString(presentation.metrics.findingsTitle()));
    EXPECT_EQ(tile(3)->content().caption,
              QString::fromStdString(std::string(presentation.security.headline())));
    // Because the demo has security checks, the not-yet-checked caption must be gone.
    EXPECT_NE(tile(3)->content().caption, QStringLiteral("Noch nicht geprüft"));
    // Without a history there are no changes to show.
    EXPECT_TRUE(view->recentChanges()->rowButtons().isEmpty());
}

// A scan that finds the same figures sets every tile anew, more than once; a reader resting on a tile
// hears nothing of it, neither a new name nor a new description nor a new value.
TEST_F(DashboardViewTests, AScanThatFindsTheSameFiguresTellsAReaderNothingAboutTheTiles) {
    ostrakit::MonitoringState state = showTheDemoMac();
    // Waits until the security tile is visible, so the contents are recorded after the view has
    // settled.
    ASSERT_TRUE(testing::waitFor([&] { return tile(3)->isVisible(); }));
    const std::array<MetricTileContent, 4> before{tile(0)->content(), tile(1)->content(), tile(2)->content(),
                                                  tile(3)->content()};

    // Starts listening only now, so events from the first display are not counted.
    testing::HeardEvents heard;
    state.isScanning = true;
    appModel.setMonitoring(state);
    // A new object with the same content as the first presentation, so the view is handed an
    // update that changes nothing it shows.
    appModel.setPresentation(std::make_shared<ostrakit::PresentationSnapshot>(
        *testing::DemoMacPresentation::shared().presentation));
    state.isScanning = false;
    appModel.setMonitoring(state);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(tile(i)->content(), before[i]) << i;
        // Equal content with no heard events for any tile; a tile that announced its unchanged
        // content again would fail here.
        EXPECT_EQ(heard.about(tile(i)).size(), 0u) << "Kachel " << i;
    }
}

}  // namespace
}  // namespace velmora::app
