/*
 * Drives a SearchStatusView through a CancellableSearch whose work runs only when the test steps
 * its ManualExecutor, so the view can be checked between each start, cancel and finish. The
 * fixture builds the search on the executor's function and gives the view a retry callback that
 * counts retries and starts the search again. The first test walks one search from idle through
 * cancel, late completion, retry and finish; the second checks the texts, colour, spinner and
 * left-to-right order of the rows.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "../Models/ManualExecutor.hpp"
#include "../QtTestApp.hpp"
#include "Velmora/Components/BusyIndicator.hpp"
#include "Velmora/Components/Palette.hpp"
#include "Velmora/Components/SearchStatusView.hpp"
#include "Velmora/Models/CancellableSearch.hpp"

namespace velmora::app {
namespace {

using Phase = CancellableSearch::Phase;

class SearchStatusViewTests : public ::testing::Test {
  public:
    // Each run's work returns 3 and its result handler appends it to delivered, so the vector
    // records exactly the results that reach the caller.
    void start() {
        search.start<int>([](std::stop_token) { return 3; }, [this](int result) { delivered.push_back(result); });
    }
    // isVisibleTo the view reflects the view's own show or hide choice for the row, independent of
    // whether the top-level window is on screen.
    bool shows(QWidget* row) const { return row->isVisibleTo(&view); }

    QApplication& application = testing::application();
    testing::ManualExecutor executor;
    // Members are initialised in declaration order, so executor must come before search and search
    // before view, since each is built from the one before.
    CancellableSearch search{executor.function()};
    std::vector<int> delivered;
    int retries = 0;
    // The retry callback counts the click and starts a fresh run, which the steps below expect to
    // put the search back into searching.
    SearchStatusView view{search, QStringLiteral("Suche nach Resten von „Notizen“ …"), [this] {
                              ++retries;
                              start();
                          }};
};

TEST_F(SearchStatusViewTests, EachPhaseShowsItsLine) {
    view.resize(500, 40);
    view.show();
    struct Step {
        std::function<void(SearchStatusViewTests&)> act;
        Phase phase;
        bool searching;
        bool cancelled;
    };
    // Each step acts on the fixture and then names the phase it expects and which of the two rows
    // should be shown.
    const Step steps[] = {
        {[](SearchStatusViewTests&) {}, Phase::idle, false, false},
        {[](SearchStatusViewTests& t) { t.start(); }, Phase::searching, true, false},
        {[](SearchStatusViewTests& t) { t.view.cancelButton()->click(); }, Phase::cancelled, false, true},
        // The cancelled run's result never arrives, also when its work ends afterwards.
        {[](SearchStatusViewTests& t) { t.executor.runNext(); }, Phase::cancelled, false, true},
        {[](SearchStatusViewTests& t) { t.view.retryButton()->click(); }, Phase::searching, true, false},
        {[](SearchStatusViewTests& t) { t.executor.runNext(); }, Phase::finished, false, false},
    };
    int index = 0;
    for (const Step& step : steps) {
        step.act(*this);
        EXPECT_EQ(search.phase(), step.phase) << index;
        EXPECT_EQ(shows(view.searchingRow()), step.searching) << index;
        EXPECT_EQ(shows(view.cancelledRow()), step.cancelled) << index;
        // With neither row shown the view collapses to a maximum height of zero; showing either
        // row lifts that cap.
        EXPECT_EQ(view.maximumHeight() == 0, !step.searching && !step.cancelled) << index;
        ++index;
    }
    // Only the retry click reaches the callback, and only the retried run's 3 arrives; the
    // cancelled run's 3 is dropped.
    EXPECT_EQ(retries, 1);
    EXPECT_EQ(delivered, std::vector<int>{3});
}

TEST_F(SearchStatusViewTests, TheLinesSayWhatIsSearchedAndWhatWasCancelled) {
    start();
    view.show();
    auto* title = view.findChild<QLabel*>(QStringLiteral("searchingTitle"));
    EXPECT_EQ(title->text(), QStringLiteral("Suche nach Resten von „Notizen“ …"));
    EXPECT_EQ(title->palette().color(QPalette::WindowText), Palette::secondaryText());
    EXPECT_EQ(view.cancelButton()->text(), QStringLiteral("Suche abbrechen"));
    auto* spinner = view.searchingRow()->findChild<BusyIndicator*>();
    ASSERT_NE(spinner, nullptr);
    EXPECT_TRUE(spinner->isSpinning());
    // The searching row reads spinner, title, cancel button from left to right without overlap.
    EXPECT_LT(spinner->geometry().right(), title->geometry().left());
    EXPECT_LT(title->geometry().right(), view.cancelButton()->geometry().left());
    // Cancelling on the search itself, not through the button, still switches the view to the
    // cancelled texts and stops the spinner.
    search.cancel();
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("cancelledText"))->text(),
              QStringLiteral("Suche abgebrochen – es wird nichts angeboten."));
    EXPECT_EQ(view.retryButton()->text(), QStringLiteral("Erneut suchen"));
    EXPECT_FALSE(spinner->isSpinning());
}

}  // namespace
}  // namespace velmora::app
