// Names of records are outside input and may hold "&", which Qt takes for a mnemonic marker in button,
// menu, group box and tab titles (and in labels with a buddy): the window must show and read out such a
// name as it is, wherever it shows it. The demo Mac's records are renamed to hold "&" and "&&", and every
// text the main window, the removal sheet, the context menu and the tray panel show is swept.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "../DemoMacPresentation.hpp"
#include "../Models/ManualExecutor.hpp"
#include "../Models/RemovalFixtures.hpp"
#include "../QtTestApp.hpp"
#include "../ShownTexts.hpp"
#include "../WaitFor.hpp"
#include "ActionRunnerRig.hpp"
#include "Ostrakit/Presentation/PresentationSnapshot.hpp"
#include "Platform/SystemRoot.hpp"
#include "Support/UUID.hpp"
#include "Velmora/Screens/AppContextMenu.hpp"
#include "Velmora/Screens/AppsView.hpp"
#include "Velmora/Screens/AutostartView.hpp"
#include "Velmora/Screens/InstalledAppDetailView.hpp"
#include "Velmora/Screens/PermissionsView.hpp"
#include "Velmora/Screens/RemovalSheet.hpp"
#include "Velmora/Screens/ScreenSet.hpp"
#include "Velmora/Shell/AppModel.hpp"
#include "Velmora/Shell/MainWindowNavigator.hpp"
#include "Velmora/Shell/MenuBarPanel.hpp"
#include "Velmora/Shell/PrerequisitesModel.hpp"
#include "Velmora/Shell/RootView.hpp"

namespace velmora::app {
namespace {

using ostrakit::ChangeEvent;
using ostrakit::ChangeSubject;
using ostrakit::InstalledApp;

// One ampersand between words; a title that took it for a mnemonic marker would show the name
// without it.
const QString bitsAndBytes = QStringLiteral("Bits & Bytes");
// A doubled ampersand, which a mnemonic-aware title turns into one; the name must still show both.
const QString ebbeAndFlut = QStringLiteral("Ebbe && Flut");
// An ampersand inside a word rather than between words, used as an autostart item's label.
const QString agentLabel = QStringLiteral("de.bits&bytes.sync");
// A text of the window's own that holds an ampersand, on a button of the security screen.
const QString privacyLink = QStringLiteral("Datenschutz & Sicherheit öffnen");
// Handed to every site's check at the end of the test, whichever names that site lists as shown.
const QStringList allNames{bitsAndBytes, ebbeAndFlut, agentLabel, privacyLink};

// Renames an application of the snapshot everywhere it is named: its own record, the grants it holds and
// the autostart items it owns.
void rename(ostrakit::Snapshot& snapshot, const std::string& from, const QString& to) {
    const std::string name = to.toStdString();
    // An identity counts as this app's when its display name is the old name, or when its path or
    // bundle ID equals the app's; path and bundle ID are used only when the identity has them, and
    // any one match is enough.
    const auto renamed = [&](ostrakit::AppIdentity& identity, const InstalledApp& app) {
        if (identity.displayName == from || (identity.path && *identity.path == app.path) ||
            (identity.bundleID && identity.bundleID == app.bundleID)) {
            identity.displayName = name;
        }
    };
    // Every installed app named `from` is renamed, so two apps with that name both change; a name
    // no app has changes nothing.
    for (InstalledApp& app : snapshot.installedApps) {
        if (app.name != from) {
            continue;
        }
        for (auto& grant : snapshot.grants) {
            renamed(grant.client, app);
        }
        // An autostart item without an owner is left alone.
        for (auto& item : snapshot.autostartItems) {
            if (item.owner) {
                renamed(*item.owner, app);
            }
        }
        app.name = name;
    }
}

// Each test builds a window over a renamed copy of the demo snapshot, with a history of three
// changes naming the renamed records and a removal sheet whose leftover search runs only when the
// test steps the executor.
class AmpersandNamesTests : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::application();
        const auto& demo = testing::DemoMacPresentation::shared();
        // The shared demo snapshot is copied before renaming, so the shared presentation is left
        // unchanged.
        auto renamed = std::make_shared<ostrakit::Snapshot>(*demo.snapshot);
        rename(*renamed, "Tastenbär", bitsAndBytes);
        rename(*renamed, "Zeitwaage", ebbeAndFlut);
        // The first autostart item whose owner was renamed is taken; agent points into the copy's
        // vector, so it stays valid while that vector is not resized.
        ostrakit::AutostartItem* agent = nullptr;
        for (auto& item : renamed->autostartItems) {
            if (agent == nullptr && item.owner && item.owner->displayName == bitsAndBytes.toStdString()) {
                agent = &item;
            }
        }
        // A fatal failure here ends SetUp, and gtest then skips the test body.
        ASSERT_NE(agent, nullptr) << "the demo Mac's Tastenbär owns an autostart item";
        // The label is set after the rename, so the owner's name and the item's own label both
        // carry ampersands.
        agent->label = agentLabel.toStdString();
        snapshot = renamed;
        agentID = agent->id();

        const support::Date now = support::Date::now();
        // at(60) is one minute before now, counted in seconds since the reference date as Date
        // stores it.
        const auto at = [&](double secondsAgo) {
            return support::Date{now.secondsSinceReferenceDate - secondsAgo};
        };
        // Two apps added one and two minutes ago, and the agent removed three minutes ago; the
        // removal carries the item as its old subject and no new one.
        const std::vector<ostrakit::HistoryEvent> events{
            {support::UUID::random(), ChangeEvent(ChangeEvent::Kind::added, std::nullopt,
                                                  ChangeSubject::installedApp(app(bitsAndBytes)), at(60))},
            {support::UUID::random(), ChangeEvent(ChangeEvent::Kind::added, std::nullopt,
                                                  ChangeSubject::installedApp(app(ebbeAndFlut)), at(120))},
            {support::UUID::random(),
             ChangeEvent(ChangeEvent::Kind::removed, ChangeSubject::autostartItem(*agent), std::nullopt,
                         at(180))},
        };
        // The presentation and the monitoring state are built from the same snapshot and findings,
        // so screens fed by either show the renamed records.
        appModel.setPresentation(
            std::make_shared<const ostrakit::PresentationSnapshot>(ostrakit::PresentationSnapshot::make(
                *snapshot, demo.findings, events, {}, now,
                ostrakit::PresentationContext{std::make_shared<const platform::SystemRoot>(demo.root),
                                              support::Calendar::current()})));
        ostrakit::MonitoringState state;
        state.snapshot = snapshot;
        state.findings = demo.findings;
        state.lastCheckedAt = now;
        appModel.setMonitoring(state);

        window = std::make_unique<RootView>(&appModel, &navigator);
        ScreenSet::install(*window, appModel, prerequisites);
        // The sheet searches a few leftovers named after the app, on this thread.
        window->setRemovalSheetFactory([this](const RemovalRequest& request, QWidget* parent) -> QDialog* {
            // For any app, the leftover search returns two candidates: its bundle at its own path
            // and a support folder named after it, so the name appears in a path as well as in a
            // title.
            RemovalSheet::Services services;
            services.snapshot = snapshot;
            services.model = testing::removalEnvironment(
                [](const InstalledApp& app, const std::vector<InstalledApp>&, std::stop_token) {
                    ostrakit::LeftoverScanResult result;
                    result.candidates = {
                        testing::candidate(app.path, ostrakit::LeftoverKind::appBundle,
                                           ostrakit::LeftoverConfidence::safe, 2'000'000),
                        testing::candidate("/Users/anna/Library/Application Support/" + app.name,
                                           ostrakit::LeftoverKind::applicationSupport,
                                           ostrakit::LeftoverConfidence::uncertain)};
                    return result;
                },
                running, executor);
            // Removal actions go to the rig's runner, whose coordinator only records them.
            services.actions = &rig.runner;
            return new RemovalSheet(request, std::move(services), parent);
        });
        window->resize(1100, 720);
        window->show();
    }

    void TearDown() override {
        // The window goes first, then events still queued are run, all before the fixture's models
        // are destroyed.
        window.reset();
        QCoreApplication::processEvents();
    }

    // Looks an app up by its shown name in the renamed snapshot; a missing name throws, which
    // gtest reports as a failure of the test.
    const InstalledApp& app(const QString& name) const {
        for (const InstalledApp& candidate : snapshot->installedApps) {
            if (candidate.name == name.toStdString()) {
                return candidate;
            }
        }
        throw std::runtime_error("keine App " + name.toStdString());
    }

    // Opens the section at a record, as a notification or the tray panel does, and waits until its
    // screen shows it all: the screen in place, the rows in view filled, and nothing made still waiting
    // for the turn that shows it.
    ::testing::AssertionResult open(MainSection section, std::optional<std::string> record = std::nullopt) {
        navigator.open({section, std::move(record)});
        return testing::waitFor([&] {
            QWidget* screen = window->screen(section);
            // The screen must be the window's current one and visible, not merely built.
            if (window->currentScreen() != screen || !screen->isVisible()) {
                return false;
            }
            // While the autostart or permissions screen reports that it is still filling rows, the
            // wait goes on.
            if (auto* autostart = qobject_cast<AutostartView*>(screen);
                autostart && autostart->isFillingRows()) {
                return false;
            }
            if (auto* permissions = qobject_cast<PermissionsView*>(screen);
                permissions && permissions->isFillingRows()) {
                return false;
            }
            return !waitsToBeShown(screen);
        });
    }

    // A widget added to a shown layout is shown in a later turn; until then it is hidden without having
    // been hidden on purpose.
    static bool waitsToBeShown(const QWidget* root) {
        // findChildren searches at every depth, so a nested widget still waiting counts.
        const auto widgets = root->findChildren<QWidget*>();
        return std::any_of(widgets.begin(), widgets.end(), [](const QWidget* widget) {
            // Windows such as menus are left out, and so is a widget under a hidden parent, since
            // it would not show even after its turn.
            return !widget->isWindow() && widget->isHidden() &&
                   !widget->testAttribute(Qt::WA_WState_ExplicitShowHide) &&
                   widget->parentWidget()->isVisible();
        });
    }

    AppsView* apps() { return qobject_cast<AppsView*>(window->screen(MainSection::apps)); }

    // Shared and const so the sheet factory and the presentation use the same renamed copy.
    std::shared_ptr<const ostrakit::Snapshot> snapshot;
    std::string agentID;
    AppModel appModel;
    PrerequisitesModel prerequisites;
    MainWindowNavigator navigator;
    std::shared_ptr<testing::SwitchableRunning> running = std::make_shared<testing::SwitchableRunning>();
    testing::ManualExecutor executor;
    testing::ActionRunnerRig rig;
    // Declared last so it is destroyed before the models, navigator and rig it refers to, even
    // when TearDown did not run.
    std::unique_ptr<RootView> window;
};

TEST_F(AmpersandNamesTests, RecordNamesKeepTheirAmpersandsWhereverTheWindowShowsThem) {
    struct Site {
        const char* name;
        // Brings the site up and reads what it shows.
        std::function<void(testing::ShownTexts&)> show;
        // The names the site shows.
        QStringList shows;
    };
    // The sites run in order on one window, so each one starts from the screen and navigation the
    // previous one left.
    const Site sites[] = {
        {"Übersicht: zuletzt geändert",
         [&](testing::ShownTexts& sweep) {
             ASSERT_TRUE(open(MainSection::overview));
             sweep.addWidget(window.get());
         },
         {bitsAndBytes, ebbeAndFlut, agentLabel}},
        {"Apps: Liste und Detail",
         [&](testing::ShownTexts& sweep) {
             ASSERT_TRUE(open(MainSection::apps, app(bitsAndBytes).path));
             // The list must have selected the opened record, so the detail shows this app and not
             // another.
             ASSERT_EQ(apps()->model()->selection(), app(bitsAndBytes).path);
             sweep.addWidget(window.get());
         },
         {bitsAndBytes, ebbeAndFlut, agentLabel}},
        {"Apps: Detail mit doppeltem &",
         [&](testing::ShownTexts& sweep) {
             ASSERT_TRUE(open(MainSection::apps, app(ebbeAndFlut).path));
             // Only the detail view is swept here, so the doubled ampersand is checked apart from
             // the list's texts.
             sweep.addWidget(apps()->detailView());
         },
         {ebbeAndFlut}},
        {"Apps: Kontextmenü der Zeile",
         [&](testing::ShownTexts& sweep) {
             ASSERT_TRUE(open(MainSection::apps, app(bitsAndBytes).path));
             auto* list = apps()->list();
             // The row is found in the list model by path; scrollTo brings it into view so
             // visualRect gives a point on it.
             const int row = apps()->model()->list()->indexOf(app(bitsAndBytes).path);
             ASSERT_GE(row, 0);
             const QModelIndex index = list->model()->index(row, 0);
             list->scrollTo(index);
             // The signal is emitted directly with the row's centre, as a right-click on the row
             // would.
             emit list->customContextMenuRequested(list->visualRect(index).center());
             auto* menu = apps()->findChild<AppContextMenu*>(QStringLiteral("appContextMenu"));
             ASSERT_NE(menu, nullptr);
             // The menu is swept while it is open, then closed so the next site starts without it.
             sweep.addMenu(menu, QStringLiteral("appContextMenu"));
             menu->close();
         },
         {}},
        {"Entfernen-Blatt",
         [&](testing::ShownTexts& sweep) {
             ASSERT_TRUE(open(MainSection::apps, app(bitsAndBytes).path));
             auto* remove = apps()->detailView()->findChild<QPushButton*>(QStringLiteral("removeAppButton"));
             ASSERT_NE(remove, nullptr);
             QTest::mouseClick(remove, Qt::LeftButton);
             ASSERT_TRUE(testing::waitFor([&] { return window->findChild<RemovalSheet*>() != nullptr; }));
             auto* sheet = window->findChild<RemovalSheet*>();
             // The sheet's leftover search is queued on the manual executor; running it once fills
             // the sheet with both candidates before the sweep.
             ASSERT_FALSE(executor.jobs.empty());
             executor.runNext();
             sweep.addWidget(sheet);
             // The sheet is closed and its events are processed, so the next site opens without it
             // over the window.
             sheet->close();
             QCoreApplication::processEvents();
         },
         {bitsAndBytes, agentLabel}},
        {"Autostart: Liste und Detail",
         [&](testing::ShownTexts& sweep) {
             ASSERT_TRUE(open(MainSection::autostart, agentID));
             sweep.addWidget(window.get());
         },
         {agentLabel, bitsAndBytes}},
        {"Berechtigungen",
         [&](testing::ShownTexts& sweep) {
             // The first grant whose client carries the renamed name is opened; the old name no
             // longer matches after rename.
             std::optional<std::string> grant;
             for (const auto& candidate : snapshot->grants) {
                 if (!grant && candidate.client.displayName == bitsAndBytes.toStdString()) {
                     grant = candidate.id();
                 }
             }
             ASSERT_TRUE(grant) << "the demo Mac's Tastenbär holds a grant";
             ASSERT_TRUE(open(MainSection::permissions, grant));
             sweep.addWidget(window.get());
         },
         {bitsAndBytes}},
        {"Sicherheit",
         [&](testing::ShownTexts& sweep) {
             // The security screen is checked for the window's own button title with an ampersand,
             // not for a record name.
             ASSERT_TRUE(open(MainSection::security));
             sweep.addWidget(window.get());
         },
         {privacyLink}},
        {"Menüleiste: Letzte Änderungen",
         [&](testing::ShownTexts& sweep) {
             // The panel is built on the stack apart from the window and is destroyed when this
             // site ends; it reads the same model, so its recent changes are the three events.
             MenuBarPanel panel(appModel, prerequisites, nullptr, navigator);
             panel.show();
             ASSERT_TRUE(testing::waitFor([&] { return panel.isVisible() && !waitsToBeShown(&panel); }));
             sweep.addWidget(&panel);
         },
         {bitsAndBytes, ebbeAndFlut, agentLabel}},
    };
    for (const Site& site : sites) {
        // Every failure in this pass is tagged with the site's name.
        SCOPED_TRACE(site.name);
        testing::ShownTexts sweep;
        site.show(sweep);
        // An ASSERT inside a site's lambda returns only from that lambda, so the loop checks for a
        // fatal failure itself and stops there.
        if (::testing::Test::HasFatalFailure()) {
            return;
        }
        testing::expectNamesIntact(sweep, site.shows, allNames);
    }
}

}  // namespace
}  // namespace velmora::app
