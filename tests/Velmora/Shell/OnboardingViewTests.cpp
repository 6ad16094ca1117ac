/*
 * Tests for the onboarding sheet, driving an OnboardingView through a real OnboardingModel that
 * stores into a settings file under a temporary Mac, with prerequisites coming from a fake system.
 * The fixture builds the settings, the fake-backed prerequisites model, an AppModel and a parent
 * window. start() stands for one launch: it makes a new onboarding model over the same settings
 * and a view that follows it, then presents the sheet if needed. The tests cover the rows and
 * their numbering, the first-scan row tracking the monitoring state, what "Later" and "Fertig"
 * store and request, and when the sheet actually opens.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "../../Ostrakit/Foundation/TempMac.hpp"
#include "../QtTestApp.hpp"
#include "../ReaderStops.hpp"
#include "../WaitFor.hpp"
#include "FakePrerequisites.hpp"
#include "Ostrakit/Presentation/OnboardingModel.hpp"
#include "Platform/UserDefaults.hpp"
#include "Shared/VelmoraIdentity.hpp"
#include "Velmora/Components/BusyIndicator.hpp"
#include "Velmora/Components/SymbolIcons.hpp"
#include "Velmora/Shell/AppModel.hpp"
#include "Velmora/Shell/OnboardingView.hpp"
#include "Velmora/Shell/SetupChecklistView.hpp"
#include "Velmora/Shell/SetupStepRow.hpp"

namespace velmora::app {
namespace {

using support::PlistValue;

class OnboardingViewTests : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::application();
        parentWindow = std::make_unique<QWidget>();
        defaults = platform::UserDefaults::open(mac.root(), std::string(shared::VelmoraIdentity::appBundleIdentifier));
        // The settings must open, since start() hands them to the onboarding model and stored()
        // dereferences them.
        ASSERT_NE(defaults, nullptr);
        start();
        ASSERT_TRUE(testing::waitFor([&] { return view->isVisible(); })) << "the sheet opens";
        // The opened sheet makes the app active, which reads the prerequisites again: that read ends
        // here, so a test that changes what the system reports is not overtaken by it.
        ASSERT_TRUE(testing::waitFor([&] { return qApp->applicationState() == Qt::ApplicationActive; }));
        bool read = false;
        model->refresh(false, [&] { read = true; });
        ASSERT_TRUE(testing::waitFor([&] { return read; }));
    }

    // One launch: a new onboarding model over the same settings file, presented automatically.
    void start() {
        // The old view goes first, so it never outlives the onboarding model it points at, which
        // is replaced on the next line.
        view.reset();
        // The callback only counts, so scansRequested tells the tests how many scans "Fertig" has
        // asked for.
        onboarding = std::make_unique<ostrakit::OnboardingModel>(defaults, false, [this] { ++scansRequested; });
        view = std::make_unique<OnboardingView>(&appModel, model.get(), onboarding.get(), parentWindow.get());
        // Registered after the view exists, because the observer dereferences view on every
        // property change.
        onboarding->setObserver([this](ostrakit::OnboardingModel::Property) { view->followPresentation(); });
        parentWindow->show();
        // The checklist is built from the fake system's current status; with nothing stored yet,
        // this presents the sheet.
        onboarding->presentIfNeeded(ostrakit::SetupChecklist(model->status(model->helperState())));
    }

    // Empty until completion has been recorded; after "Fertig" it holds PlistValue(true).
    std::optional<PlistValue> stored() { return defaults->object(ostrakit::OnboardingModel::completedKey); }
    QString baselineText() {
        return view->baselineRow()->findChild<QLabel*>(QStringLiteral("statusText"))->text();
    }

    ostrakit::testing::TempMac mac;
    std::shared_ptr<platform::UserDefaults> defaults;
    testing::FakePrerequisites system;
    // The fake system is declared above the model, so it is already constructed when makeModel
    // runs. The view is declared last, so it is destroyed first, before the onboarding model,
    // settings and parent window it uses.
    std::unique_ptr<PrerequisitesModel> model = system.makeModel();
    AppModel appModel;
    std::unique_ptr<QWidget> parentWindow;
    int scansRequested = 0;
    std::unique_ptr<ostrakit::OnboardingModel> onboarding;
    std::unique_ptr<OnboardingView> view;
};

TEST_F(OnboardingViewTests, AFirstLaunchShowsFourNumberedStepsAndTheFirstScanRow) {
    ASSERT_TRUE(view->isVisible());
    EXPECT_TRUE(view->isModal());
    EXPECT_EQ(view->windowModality(), Qt::WindowModal);
    EXPECT_EQ(view->width(), 620);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(view->checklist()->row(i)->findChild<QLabel*>(QStringLiteral("setupRowNumber"))->text(),
                  QString::number(i + 1));
    }
    EXPECT_EQ(view->baselineRow()->findChild<QLabel*>(QStringLiteral("setupRowNumber"))->text(), QStringLiteral("5"));
    EXPECT_EQ(view->baselineRow()->findChild<QLabel*>(QStringLiteral("setupRowTitle"))->text(),
              QStringLiteral("Erster Scan"));
    // The first-scan row offers no action of its own; it only reports.
    EXPECT_EQ(view->baselineRow()->findChildren<QPushButton*>().size(), 0);
    EXPECT_EQ(baselineText(), QStringLiteral("Folgt nach „Fertig“"));
    EXPECT_EQ(view->baselineRow()->status(),
              SetupRowLayout::Status(StatusLabel::Toned{ostrakit::PresentationTone::neutral, QStringLiteral("Folgt nach „Fertig“")}));
    // The first-scan row sits below the fourth numbered step.
    EXPECT_GT(view->baselineRow()->y(), view->checklist()->row(3)->y());
}

// The shield before the title only pictures the product: a reader meets the title and the steps, no
// image without a name and nothing else unnamed.
TEST_F(OnboardingViewTests, AReaderMeetsTheTitleAndNothingUnnamed) {
    // The nodes a reader meets: the names read, and any images met without a name.
    const auto [names, images] = testing::metNodes(view.get());
    EXPECT_TRUE(images.isEmpty()) << images.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("Velmora einrichten")));
    EXPECT_TRUE(testing::nothingUnnamedToRead(view.get()));
}

TEST_F(OnboardingViewTests, TheFirstScanRowFollowsTheMonitoring) {
    struct Case {
        bool scanning;
        std::optional<support::Date> lastChecked;
        std::optional<ostrakit::PresentationTone> tone;
        QString text;
    };
    // Scanning wins over a stored date and shows a loading status. A date without a scan is
    // positive, and neither is neutral with the pending text.
    const std::vector<Case> cases = {
        {true, std::nullopt, std::nullopt, QStringLiteral("Scan läuft …")},
        {true, support::Date{10}, std::nullopt, QStringLiteral("Scan läuft …")},
        {false, support::Date{10}, ostrakit::PresentationTone::positive, QStringLiteral("Ausgangsbasis gespeichert")},
        {false, std::nullopt, ostrakit::PresentationTone::neutral, QStringLiteral("Folgt nach „Fertig“")},
    };
    for (const auto& c : cases) {
        ostrakit::MonitoringState state;
        state.isScanning = c.scanning;
        state.lastCheckedAt = c.lastChecked;
        appModel.setMonitoring(state);
        EXPECT_EQ(baselineText(), c.text);
        EXPECT_EQ(view->baselineRow()->status(),
                  c.tone ? SetupRowLayout::Status(StatusLabel::Toned{*c.tone, c.text})
                         : SetupRowLayout::Status(StatusLabel::Loading{c.text}));
        // The spinner shows exactly when the status carries no tone, that is, while loading.
        EXPECT_EQ(view->baselineRow()->findChild<BusyIndicator*>(QStringLiteral("statusSpinner"))->isVisible(),
                  !c.tone.has_value());
    }
}

TEST_F(OnboardingViewTests, LaterClosesWithoutRecordingAndTheSheetComesBackNextLaunch) {
    // Escape acts as "Later": the sheet closes, nothing is stored and no scan is asked for.
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_FALSE(view->isVisible());
    EXPECT_FALSE(onboarding->isPresented());
    EXPECT_EQ(stored(), std::nullopt);
    EXPECT_EQ(scansRequested, 0);
    // A second launch over the same settings still finds nothing stored, so the sheet presents
    // again.
    start();
    EXPECT_TRUE(testing::waitFor([&] { return view->isVisible(); })) << "the sheet comes back";

    QTest::mouseClick(view->findChild<QPushButton*>(QStringLiteral("onboardingLaterButton")), Qt::LeftButton);
    EXPECT_FALSE(view->isVisible());
    EXPECT_EQ(stored(), std::nullopt);
}

TEST_F(OnboardingViewTests, DoneRecordsCompletionAndRequestsAScanEvenWithStepsOpen) {
    // Full disk access is turned off and read with refresh(true), so a step is left open when
    // "Fertig" is pressed.
    system.fullDiskAccess = false;
    bool read = false;
    model->refresh(true, [&] { read = true; });
    ASSERT_TRUE(testing::waitFor([&] { return read; }));
    QTest::keyClick(view.get(), Qt::Key_Return);
    EXPECT_FALSE(view->isVisible());
    EXPECT_EQ(stored(), PlistValue(true));
    EXPECT_EQ(scansRequested, 1);
    // The open step is still reported after completion: finishing the sheet does not hide it.
    EXPECT_TRUE(model->attentionText().has_value());

    // Reopened on request: the same content, and "Fertig" again asks for a scan.
    onboarding->present();
    ASSERT_TRUE(testing::waitFor([&] { return view->isVisible(); })) << "the sheet reopens";
    QTest::mouseClick(view->findChild<QPushButton*>(QStringLiteral("onboardingDoneButton")), Qt::LeftButton);
    EXPECT_EQ(stored(), PlistValue(true));
    EXPECT_EQ(scansRequested, 2);
}

TEST_F(OnboardingViewTests, TheSheetOpensLaidOutInALaterTurnAndNotWhenDismissedBeforeIt) {
    onboarding->dismiss();
    ASSERT_FALSE(view->isVisible());

    // Presented: laid out at once, open only in a later turn.
    onboarding->present();
    // Immediately after present() the geometry is final but the sheet is not yet shown.
    EXPECT_FALSE(view->isVisible());
    EXPECT_EQ(view->width(), 620);
    EXPECT_GT(view->baselineRow()->y(), view->checklist()->row(3)->y());
    ASSERT_TRUE(testing::waitFor([&] { return view->isVisible(); })) << "the sheet opens";
    // Presenting it again while it is up changes nothing.
    onboarding->present();
    EXPECT_TRUE(view->isVisible());

    // Dismissed before its opening turn: it never opens, and a later presentation still opens it.
    onboarding->dismiss();
    ASSERT_FALSE(view->isVisible());
    onboarding->present();
    // A dismissal in the same turn as the presentation cancels the pending opening.
    onboarding->dismiss();
    bool turned = false;
    // The timer lets the event loop run past the turn in which the cancelled opening would have
    // happened.
    QTimer::singleShot(20, [&] { turned = true; });
    ASSERT_TRUE(testing::waitFor([&] { return turned; }));
    EXPECT_FALSE(view->isVisible());
    onboarding->present();
    EXPECT_TRUE(testing::waitFor([&] { return view->isVisible(); })) << "the sheet opens again";
}

}  // namespace
}  // namespace velmora::app
