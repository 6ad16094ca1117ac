/*
 * Drives a SecurityView against a fake prerequisites model, an app model whose presentation the
 * tests swap, a main window model and an action runner rig, and checks what the rows show and
 * which offer buttons can be pressed. Each test calls makeView after setting up any presentation
 * or focus the view must see when it is built. It then changes the helper state, the activity
 * lock, the presentation or the focused record, and reads the widgets back. The runner's observer
 * calls refreshActions on the view, so button states follow the runner. Links are caught in the
 * opened vector, and fixes reach the rig's coordinator, whose gate lets a test hold an action
 * while it runs.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "../DemoMacPresentation.hpp"
#include "../DrawnColours.hpp"
#include "../Exposed.hpp"
#include "../QtTestApp.hpp"
#include "../Shell/FakePrerequisites.hpp"
#include "../WaitFor.hpp"
#include "ActionRunnerRig.hpp"
#include "Ostrakit/Presentation/PresentationSnapshot.hpp"
#include "Velmora/Components/ActionResultBanner.hpp"
#include "Velmora/Components/BusyIndicator.hpp"
#include "Velmora/Components/EmptyStateWidget.hpp"
#include "Velmora/Components/NoticeLabel.hpp"
#include "Velmora/Components/Palette.hpp"
#include "Velmora/Screens/SecurityCheckRow.hpp"
#include "Velmora/Screens/SecurityFixes.hpp"
#include "Velmora/Screens/SecurityView.hpp"
#include "Velmora/Shell/AppModel.hpp"
#include "Velmora/Navigation/MainWindowModel.hpp"

namespace velmora::app {
namespace {

using ostrakit::HelperState;

class SecurityViewTests : public ::testing::Test {
  protected:
    // testing::application() comes first so that a Qt application exists before any model or
    // widget is made; the prerequisites come from the fake, so its helper field decides what a
    // refresh reads.
    void SetUp() override {
        testing::application();
        prerequisites = fake.makeModel();
    }

    void makeView() {
        // The view gets the rig's runner, a URL opener that only records into opened, and the
        // rig's lock.
        view = std::make_unique<SecurityView>(
            &appModel, prerequisites.get(), &window,
            SecurityView::Environment{&rig.runner, [this](const std::string& url) { opened.push_back(url); }, rig.lock});
        // The observer is set only after the view exists because its lambda dereferences view;
        // from then on any runner property change makes the view re-evaluate its offer buttons.
        rig.runner.setObserver([this](ostrakit::ActionRunner::Property) { view->refreshActions(); });
        // One fixed size for every test keeps the scroll positions that the focus test checks the
        // same from run to run.
        view->resize(800, 300);
        view->show();
        // ASSERT inside a void helper only leaves makeView; the test goes on, so later lookups on
        // a view that never got exposed would fail too.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }

    // All tests share one demo snapshot; a test that needs a changed one copies it first, as the
    // gatekeeper test does.
    void showDemo() { appModel.setPresentation(testing::DemoMacPresentation::shared().presentation); }

    // An empty optional leaves the helper as it is. Otherwise the fake gets the state, a refresh
    // is started, and the wait returns once the model reports exactly that state, since the
    // refresh may only finish after some event-loop turns.
    void setHelper(std::optional<HelperState> state) {
        if (state) {
            fake.helper = *state;
            prerequisites->refresh(false);
            ASSERT_TRUE(testing::waitFor([&] { return prerequisites->helperState() == state; }));
        }
    }

    // Finds an offer button by its exposed name within one check's row. It returns nullptr when
    // the row or the title is not there, so callers that click at once depend on both existing.
    QPushButton* button(const std::string& checkID, const QString& title) {
        auto* row = view->row(checkID);
        if (!row) {
            return nullptr;
        }
        for (auto* button : row->offerButtons()) {
            if (testing::exposedName(button) == title) {
                return button;
            }
        }
        return nullptr;
    }

    // Title of every offer button, as it reads, with whether it can be pressed.
    std::map<QString, bool> enabledButtons() {
        std::map<QString, bool> result;
        for (auto* row : view->rows()) {
            for (auto* button : row->offerButtons()) {
                // Keyed by title: if two rows offered the same title, the later row's state would
                // overwrite the earlier one.
                result[testing::exposedName(button)] = button->isEnabled();
            }
        }
        return result;
    }

    testing::FakePrerequisites fake;
    std::unique_ptr<PrerequisitesModel> prerequisites;
    AppModel appModel;
    MainWindowModel window;
    testing::ActionRunnerRig rig;
    // Every URL the view asked to open, in the order of the clicks.
    std::vector<std::string> opened;
    // Declared last so it is destroyed first, before the models, the rig and the opened vector
    // that it and its callbacks point to.
    std::unique_ptr<SecurityView> view;
};

// The placeholder stands both before any presentation and for an empty snapshot, with no rows
// built; only a presentation that has checks replaces it.
TEST_F(SecurityViewTests, WithoutChecksThePlaceholderStandsInsteadOfAnEmptyList) {
    makeView();
    EXPECT_TRUE(view->isShowingPlaceholder());
    EXPECT_EQ(view->placeholder()->title(), QStringLiteral("Noch keine Sicherheitsprüfung"));
    EXPECT_EQ(view->placeholder()->symbol(), QStringLiteral("lock.shield"));
    EXPECT_EQ(view->placeholder()->description(),
              QStringLiteral("Der Sicherheitsstatus erscheint nach dem nächsten Scan."));
    // An empty snapshot is treated the same as no presentation at all.
    appModel.setPresentation(std::make_shared<ostrakit::PresentationSnapshot>());
    EXPECT_TRUE(view->isShowingPlaceholder());
    EXPECT_TRUE(view->rows().isEmpty());
    showDemo();
    EXPECT_FALSE(view->isShowingPlaceholder());
}

TEST_F(SecurityViewTests, EveryCheckShowsItsStateExplanationDetailsAndOffers) {
    makeView();
    showDemo();
    QStringList ids;
    for (auto* row : view->rows()) {
        ids << QString::fromStdString(row->check().id);
    }
    // The rows follow the presentation's order of checks: eight in the demo.
    EXPECT_EQ(ids, (QStringList{"fileVault", "firewall", "sip", "gatekeeper", "xprotect", "automaticUpdates",
                                "pendingUpdates", "mdmEnrollment"}));

    auto* firewall = view->row("firewall");
    // Children are found by object name, so renaming those objects breaks these lookups; the
    // header's accessible name must equal the check's own accessibility label.
    EXPECT_EQ(firewall->findChild<QLabel*>(QStringLiteral("securityCheckTitle"))->text(), QStringLiteral("Firewall"));
    EXPECT_EQ(firewall->findChild<QLabel*>(QStringLiteral("securityCheckStatus"))->text(), QStringLiteral("Kritisch"));
    EXPECT_EQ(firewall->findChild<QWidget*>(QStringLiteral("securityCheckHeader"))->accessibleName().toStdString(),
              firewall->check().accessibilityLabel());
    QStringList offers;
    for (auto* button : firewall->offerButtons()) {
        offers << testing::exposedName(button);
    }
    EXPECT_EQ(offers, (QStringList{"Firewall einschalten", "Tarnmodus einschalten"}));

    auto* sip = view->row("sip");
    // sip has an explanation and no offers container at all, while firewall, which has offers, has
    // no explanation label.
    ASSERT_NE(sip->explanationLabel(), nullptr);
    EXPECT_TRUE(sip->explanationLabel()->text().startsWith(QStringLiteral("Einschalten geht nur im Wiederherstellungsmodus")));
    EXPECT_EQ(sip->findChild<QWidget*>(QStringLiteral("securityCheckOffers")), nullptr);
    EXPECT_EQ(view->row("pendingUpdates")->detailTexts().size(), 3);
    EXPECT_EQ(view->row("firewall")->explanationLabel(), nullptr);
}

// Fix buttons need a ready helper and an idle runner, while the links and the update search stay
// usable. After a fix finishes, its row keeps running until a new presentation drops the offer.
TEST_F(SecurityViewTests, FixesThroughTheHelperWaitForItAndForTheRunner) {
    makeView();
    showDemo();
    // Helper state not known yet: only the update search and the links, and no notice.
    EXPECT_EQ(view->helperNotice(), nullptr);
    const std::map<QString, bool> unknownHelper = {
        {"Datenschutz & Sicherheit öffnen", true}, {"Firewall einschalten", false},
        {"Tarnmodus einschalten", false},          {"Gatekeeper einschalten", false},
        {"XProtect aktualisieren", false},         {"Automatische Updates einschalten", false},
        {"Jetzt suchen", true},                    {"Softwareupdate öffnen", true},
    };
    // With the helper unknown, only the two links and "Jetzt suchen" can be pressed.
    EXPECT_EQ(enabledButtons(), unknownHelper);

    setHelper(HelperState::notInstalled());
    ASSERT_NE(view->helperNotice(), nullptr);
    EXPECT_EQ(view->helperNotice()->text(),
              QStringLiteral("Zum Einschalten von Schutzfunktionen wird der Helper benötigt (Einstellungen)."));
    // Not installed adds the notice but enables nothing new.
    EXPECT_EQ(enabledButtons(), unknownHelper);

    // A ready helper removes the notice and enables every button.
    setHelper(HelperState::ready());
    EXPECT_EQ(view->helperNotice(), nullptr);
    for (const auto& [title, enabled] : enabledButtons()) {
        EXPECT_TRUE(enabled) << title.toStdString();
    }

    // An action running anywhere disables every fix; only its own row shows that it runs.
    rig.coordinator->gated = true;
    button("gatekeeper", QStringLiteral("Gatekeeper einschalten"))->click();
    // The indicator only appears after the click has gone through the runner, so the test waits
    // for it.
    ASSERT_TRUE(testing::waitFor([&] { return view->row("gatekeeper")->runningIndicator() != nullptr; }));
    EXPECT_EQ(view->row("gatekeeper")->runningIndicator()->accessibleName(), QStringLiteral("Aktion läuft"));
    for (auto* row : view->rows()) {
        if (row->check().id != "gatekeeper") {
            EXPECT_EQ(row->runningIndicator(), nullptr) << row->check().id;
        }
    }
    // While a fix runs, only the titles ending in "öffnen" (the links) stay enabled, so "Jetzt
    // suchen" is disabled as well.
    for (const auto& [title, enabled] : enabledButtons()) {
        EXPECT_EQ(enabled, title.endsWith(QStringLiteral("öffnen"))) << title.toStdString();
    }

    // Releasing the gate lets the run finish; runningRecordID empties then, and the coordinator
    // must have seen exactly this one call.
    rig.coordinator->proceed.fire();
    ASSERT_TRUE(testing::waitFor([&] { return !rig.runner.runningRecordID(); }));
    EXPECT_EQ(rig.coordinator->calls(), std::vector<std::string>{"fix gatekeeper"});
    // Done, but the presentation still offers the fix: the row keeps running, nothing may start and
    // the outcome waits for the presentation of the scan that confirmed it.
    EXPECT_NE(view->row("gatekeeper")->runningIndicator(), nullptr);
    EXPECT_FALSE(view->resultContainer()->isShowingResult());
    EXPECT_FALSE(button("firewall", QStringLiteral("Firewall einschalten"))->isEnabled());

    // Copying the shared demo keeps the change inside this test; clearing the gatekeeper's offers
    // and marking it positive acts as the scan that confirms the fix.
    auto fixed = std::make_shared<ostrakit::PresentationSnapshot>(*testing::DemoMacPresentation::shared().presentation);
    for (auto& check : fixed->security.checks) {
        if (check.id == "gatekeeper") {
            check.offers.clear();
            check.tone = ostrakit::PresentationTone::positive;
        }
    }
    appModel.setPresentation(fixed);
    // Setting that presentation ends the hold without waiting: the banner shows the done text for
    // enableGatekeeper, the indicator goes and the other fixes can be pressed again.
    EXPECT_TRUE(view->resultContainer()->isShowingResult());
    EXPECT_EQ(view->row("gatekeeper")->runningIndicator(), nullptr);
    EXPECT_TRUE(view->row("gatekeeper")->offerButtons().isEmpty());
    EXPECT_TRUE(button("firewall", QStringLiteral("Firewall einschalten"))->isEnabled());
    EXPECT_EQ(view->resultContainer()->banner()->textLabel()->text().toStdString(),
              std::string(ostrakit::ActionOutcomePresentation::doneText(ostrakit::SecurityAction::enableGatekeeper)));
}

// "Jetzt suchen" shows its result as soon as it is done and leaves no indicator. A firewall fix
// whose offer the presentation keeps is let go once the settle limit runs out.
TEST_F(SecurityViewTests, FixesThatStayOnOfferAreNotHeldAndAHoldEndsAfterItsLimit) {
    makeView();
    showDemo();
    setHelper(HelperState::ready());
    button("pendingUpdates", QStringLiteral("Jetzt suchen"))->click();
    ASSERT_TRUE(testing::waitFor([&] { return view->resultContainer()->isShowingResult(); }));
    EXPECT_EQ(view->row("pendingUpdates")->runningIndicator(), nullptr);

    // A limit of 50 lets the hold on the firewall fix run out within the wait below.
    view->fixes()->setSettleLimit(50);
    button("firewall", QStringLiteral("Firewall einschalten"))->click();
    // Two calls in all: the update search, then the firewall fix.
    ASSERT_TRUE(testing::waitFor([&] { return rig.coordinator->calls().size() == 2U && !rig.runner.runningRecordID(); }));
    ASSERT_TRUE(testing::waitFor([&] { return view->resultContainer()->isShowingResult(); }));
    EXPECT_EQ(view->row("firewall")->runningIndicator(), nullptr);
    EXPECT_TRUE(button("firewall", QStringLiteral("Firewall einschalten"))->isEnabled());
}

// Helper maintenance on the shared lock disables every fix and leaves only the links; clearing the
// lock enables them again without a new presentation or refresh.
TEST_F(SecurityViewTests, HelperMaintenanceHoldsBackEveryFixUntilItEnds) {
    makeView();
    showDemo();
    setHelper(HelperState::ready());
    rig.lock->setCurrent(ostrakit::HelperActivityLock::Activity::helperMaintenance);
    for (const auto& [title, enabled] : enabledButtons()) {
        EXPECT_EQ(enabled, title.endsWith(QStringLiteral("öffnen"))) << title.toStdString();
    }
    rig.lock->setCurrent(std::nullopt);
    EXPECT_TRUE(button("firewall", QStringLiteral("Firewall einschalten"))->isEnabled());
}

// Links go to the opener callback with their settings URL, one per click in click order, and never
// reach the coordinator.
TEST_F(SecurityViewTests, LinksOpenTheirSystemSettingsPane) {
    makeView();
    showDemo();
    // The ampersand of the link's title is shown, and no Alt shortcut hides behind it.
    QPushButton* privacy = button("fileVault", QStringLiteral("Datenschutz & Sicherheit öffnen"));
    ASSERT_NE(privacy, nullptr);
    EXPECT_TRUE(
        testing::drawsAs(privacy, privacy->text(), QStringLiteral("Datenschutz & Sicherheit öffnen")));
    EXPECT_TRUE(testing::bindsNoMnemonic(privacy->text()));
    privacy->click();
    button("pendingUpdates", QStringLiteral("Softwareupdate öffnen"))->click();
    EXPECT_EQ(opened, (std::vector<std::string>{"x-apple.systempreferences:com.apple.preference.security?FileVault",
                                                "x-apple.systempreferences:com.apple.Software-Update-Settings.extension"}));
    // Neither link click reached the coordinator.
    EXPECT_TRUE(rig.coordinator->calls().empty());
}

// The settings links read as links: their titles are drawn in the link colour, unlike the fixes beside them.
TEST_F(SecurityViewTests, LinksAreDrawnInTheLinkColour) {
    makeView();
    showDemo();
    // The ready helper lets every case be enabled; the isEnabled assert stops a greyed-out button
    // from passing as "not in the link colour".
    setHelper(HelperState::ready());
    struct Case {
        std::string check;
        QString title;
        bool isLink;
    };
    const Case cases[] = {
        {"fileVault", QStringLiteral("Datenschutz & Sicherheit öffnen"), true},
        {"pendingUpdates", QStringLiteral("Softwareupdate öffnen"), true},
        {"pendingUpdates", QStringLiteral("Jetzt suchen"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        QPushButton* link = button(c.check, c.title);
        ASSERT_NE(link, nullptr);
        ASSERT_TRUE(link->isEnabled());
        // shows tells whether the accent colour is among the colours drawn for the button: true is
        // expected for the links and false for the fix.
        EXPECT_EQ(testing::DrawnColours::shows(testing::DrawnColours::of(*link), Palette::accent()), c.isLink);
    }
}

// The focus is set before the view exists, so the first focus is taken when the view is built.
// Later changes move the highlight and the scroll, an unknown id clears the highlight without
// scrolling, and none clears it too.
TEST_F(SecurityViewTests, TheFocusedCheckIsHighlightedAndScrolledToTheTop) {
    showDemo();
    window.setFocusedRecordID(std::string("automaticUpdates"));
    makeView();
    const auto highlighted = [&] {
        QStringList ids;
        for (auto* row : view->rows()) {
            if (row->isFocused()) {
                ids << QString::fromStdString(row->check().id);
            }
        }
        return ids;
    };
    const auto atTop = [&](const std::string& id) {
        const auto* bar = view->scrollArea()->verticalScrollBar();
        // The bar cannot go past its maximum, so a row that lies below the last full page counts
        // as at the top when the bar stands at the maximum.
        return bar->value() == std::min(view->row(id)->y(), bar->maximum());
    };
    EXPECT_EQ(highlighted(), QStringList{"automaticUpdates"});
    ASSERT_TRUE(testing::waitFor([&] { return atTop("automaticUpdates"); }));

    window.setFocusedRecordID(std::string("gatekeeper"));
    EXPECT_EQ(highlighted(), QStringList{"gatekeeper"});
    ASSERT_TRUE(testing::waitFor([&] { return atTop("gatekeeper"); }));
    // gatekeeper lies in the middle, so the bar is neither at 0 nor at its maximum, which shows
    // the view really scrolled to the row.
    EXPECT_GT(view->scrollArea()->verticalScrollBar()->value(), 0);
    EXPECT_LT(view->scrollArea()->verticalScrollBar()->value(), view->scrollArea()->verticalScrollBar()->maximum());

    const int position = view->scrollArea()->verticalScrollBar()->value();
    // An id with no row must leave the scroll position where it was.
    window.setFocusedRecordID(std::string("gibtsnicht"));
    EXPECT_TRUE(highlighted().isEmpty());
    EXPECT_EQ(view->scrollArea()->verticalScrollBar()->value(), position);
    window.setFocusedRecordID(std::nullopt);
    EXPECT_TRUE(highlighted().isEmpty());
}

}  // namespace
}  // namespace velmora::app
