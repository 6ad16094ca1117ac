// Texts of records are outside input and may hold the controls that embed, override or isolate text
// direction, and line breaks. Shown as they are, a launch agent labelled "Rechnung<U+202E>fdp.exe" reads
// "Rechnungexe.pdf", and the override turns the window's own words after it around as well. The demo
// Mac's records are given such texts, and every text the main window, the confirmation sheet and the
// tray panel draw or read out is swept: none may carry a control that could apply outside the record's
// text, and each record text stands on one line, in its true order.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <memory>
#include <string>

#include "../DemoMacPresentation.hpp"
#include "../QtTestApp.hpp"
#include "../ShownTexts.hpp"
#include "../WaitFor.hpp"
#include "Ostrakit/Monitoring/RiskEvaluator.hpp"
#include "Ostrakit/Presentation/PresentationSnapshot.hpp"
#include "Platform/SystemRoot.hpp"
#include "Support/UUID.hpp"
#include "Velmora/Components/ActionConfirmationSheet.hpp"
#include "Velmora/Screens/AutostartView.hpp"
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

// A right-to-left override that makes ".exe" look like ".pdf", an embedding left open and a line break.
const QString agentLabel = QStringLiteral("Rechnung\u202Efdp.exe\u202A\nZeile 2");
// Isolates of its own, one of them left open, and a left-to-right override.
const QString programPath = QStringLiteral(
    "/Library/Application Support/\u2066Altlast\u2069/Up\u202Ddater\u2068.app/Contents/MacOS/Updater");
// Right-to-left letters behind an isolate, then an override that would turn what follows.
const QString appName = QStringLiteral("Tasten\u2067בר\u2069 2\u202E");

// The same texts as they must read: in their true order, on one line; a text with right-to-left letters
// inside its own isolate, so that it turns nothing around it.
const QString shownLabel = QStringLiteral("Rechnungfdp.exe Zeile 2");
const QString shownPath =
    QStringLiteral("/Library/Application Support/Altlast/Updater.app/Contents/MacOS/Updater");
const QString shownAppName = QStringLiteral("\u2068Tastenבר 2\u2069");

bool isDirectionControl(QChar c) {
    return (c.unicode() >= 0x202A && c.unicode() <= 0x202E) ||
           (c.unicode() >= 0x2066 && c.unicode() <= 0x2069);
}

// What is wrong with the controls of one shown text: anything but whole isolates U+2068 … U+2069, one
// at a time (an isolate cut short by an ellipsis ends with its line, which is harmless).
QString misplacedControl(const QString& text) {
    bool open = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!isDirectionControl(c)) {
            continue;
        }
        if (c.unicode() == 0x2068 && !open) {
            open = true;
        } else if (c.unicode() == 0x2069 && open) {
            open = false;
        } else {
            return QStringLiteral("U+%1 an Stelle %2").arg(c.unicode(), 4, 16, QLatin1Char('0')).arg(i);
        }
    }
    return {};
}

void expectTextsHoldNoLooseControls(const testing::ShownTexts& sweep, const QStringList& shown) {
    for (const QString& text : shown) {
        EXPECT_TRUE(sweep.shows(text, true)) << "nicht gezeichnet: " << text.toStdString();
        EXPECT_TRUE(sweep.shows(text, false)) << "nicht zugänglich: " << text.toStdString();
    }
    for (const auto& text : sweep.texts()) {
        const QString wrong = misplacedControl(text.text);
        EXPECT_TRUE(wrong.isEmpty()) << text.where.toStdString() << (text.drawn ? " zeigt " : " liest vor ")
                                     << "„" << text.text.toStdString() << "“ mit " << wrong.toStdString();
        EXPECT_FALSE(text.text.contains(QStringLiteral("\nZeile 2")))
            << text.where.toStdString() << " bricht das Label um: " << text.text.toStdString();
    }
}

class DirectionControlsTests : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::application();
        const auto& demo = testing::DemoMacPresentation::shared();
        auto changed = std::make_shared<ostrakit::Snapshot>(*demo.snapshot);
        const std::string name = appName.toStdString();
        for (InstalledApp& app : changed->installedApps) {
            if (app.name != "Tastenbär") {
                continue;
            }
            for (auto& grant : changed->grants) {
                if (grant.client.bundleID == app.bundleID) {
                    grant.client.displayName = name;
                }
            }
            for (auto& item : changed->autostartItems) {
                if (item.owner && item.owner->bundleID == app.bundleID) {
                    item.owner->displayName = name;
                }
            }
            app.name = name;
            appPath = app.path;
        }
        ASSERT_FALSE(appPath.empty()) << "the demo Mac has Tastenbär";
        ostrakit::AutostartItem* agent = nullptr;
        for (auto& item : changed->autostartItems) {
            if (item.label == "de.altlast.updater") {
                agent = &item;
            }
        }
        ASSERT_NE(agent, nullptr) << "the demo Mac has an agent whose program is gone";
        agent->label = agentLabel.toStdString();
        agent->program = programPath.toStdString();
        agentID = agent->id();
        for (const auto& grant : changed->grants) {
            if (!grantID && grant.client.displayName == name) {
                grantID = grant.id();
            }
        }
        ASSERT_TRUE(grantID) << "the demo Mac's Tastenbär holds a grant";
        snapshot = changed;
        // The hints are made from the changed records, as a scan would make them.
        const auto root = std::make_shared<const platform::SystemRoot>(demo.root);
        const auto findings =
            ostrakit::RiskEvaluator{ostrakit::RiskEvaluator::defaultRules(root)}.evaluate(*snapshot);

        const support::Date now = support::Date::now();
        const auto at = [&](double secondsAgo) {
            return support::Date{now.secondsSinceReferenceDate - secondsAgo};
        };
        const std::vector<ostrakit::HistoryEvent> events{
            {support::UUID::random(),
             ChangeEvent(ChangeEvent::Kind::added, std::nullopt, ChangeSubject::installedApp(app()), at(60))},
            {support::UUID::random(), ChangeEvent(ChangeEvent::Kind::added, std::nullopt,
                                                  ChangeSubject::autostartItem(*agent), at(120))},
        };
        appModel.setPresentation(
            std::make_shared<const ostrakit::PresentationSnapshot>(ostrakit::PresentationSnapshot::make(
                *snapshot, findings, events, {}, now,
                ostrakit::PresentationContext{root, support::Calendar::current()})));
        ostrakit::MonitoringState state;
        state.snapshot = snapshot;
        state.findings = findings;
        state.lastCheckedAt = now;
        appModel.setMonitoring(state);

        window = std::make_unique<RootView>(&appModel, &navigator);
        ScreenSet::install(*window, appModel, prerequisites);
        window->resize(1100, 720);
        window->show();
    }

    void TearDown() override {
        window.reset();
        QCoreApplication::processEvents();
    }

    const InstalledApp& app() const {
        for (const InstalledApp& candidate : snapshot->installedApps) {
            if (candidate.path == appPath) {
                return candidate;
            }
        }
        throw std::runtime_error("keine App " + appPath);
    }

    ::testing::AssertionResult open(MainSection section, std::optional<std::string> record = std::nullopt) {
        navigator.open({section, std::move(record)});
        return testing::waitFor([&] { return window->currentScreen() == window->screen(section); });
    }

    // Sweeps `root` until it shows every text of `shown`, drawn and read out, as screens fill their rows
    // and details over a few turns.
    static void sweepUntilShown(testing::ShownTexts& sweep, QWidget* root, const QStringList& shown) {
        testing::waitFor([&] {
            sweep = testing::ShownTexts();
            sweep.addWidget(root);
            for (const QString& text : shown) {
                if (!sweep.shows(text, true) || !sweep.shows(text, false)) {
                    return false;
                }
            }
            return true;
        });
    }

    std::shared_ptr<const ostrakit::Snapshot> snapshot;
    std::string appPath;
    std::string agentID;
    std::optional<std::string> grantID;
    AppModel appModel;
    PrerequisitesModel prerequisites;
    MainWindowNavigator navigator;
    std::unique_ptr<RootView> window;
};

TEST_F(DirectionControlsTests, RecordTextsKeepTheirOrderAndTheWordsAroundThemWhereverTheWindowShowsThem) {
    struct Site {
        const char* name;
        // Brings the site up and returns what is swept.
        std::function<QWidget*()> show;
        // The texts the site shows, as they must read.
        QStringList shows;
    };
    std::unique_ptr<MenuBarPanel> panel;
    const Site sites[] = {
        {"Übersicht: zuletzt geändert",
         [&]() -> QWidget* {
             EXPECT_TRUE(open(MainSection::overview));
             return window.get();
         },
         {shownAppName, shownLabel + QStringLiteral(" (LaunchAgent) von Updater.")}},
        {"Apps: Liste und Detail",
         [&]() -> QWidget* {
             EXPECT_TRUE(open(MainSection::apps, appPath));
             return window.get();
         },
         {shownAppName}},
        {"Autostart: Liste, Detail und Hinweis",
         [&]() -> QWidget* {
             EXPECT_TRUE(open(MainSection::autostart, agentID));
             return window.get();
         },
         {shownLabel, shownPath, QStringLiteral("Programm von ") + shownLabel + QStringLiteral(" fehlt"),
          shownAppName}},
        {"Autostart: Bestätigung",
         [&]() -> QWidget* {
             EXPECT_TRUE(open(MainSection::autostart, agentID));
             auto* view = qobject_cast<AutostartView*>(window->screen(MainSection::autostart));
             QPushButton* remove = nullptr;
             EXPECT_TRUE(testing::waitFor([&] {
                 remove = window->findChild<QPushButton*>(QStringLiteral("autostartRemoveButton"));
                 return remove != nullptr && remove->isVisible();
             }));
             if (remove == nullptr) {
                 return window.get();
             }
             QTest::mouseClick(remove, Qt::LeftButton);
             EXPECT_TRUE(testing::waitFor([&] { return view->confirmationSheet() != nullptr; }));
             return view->confirmationSheet();
         },
         {QStringLiteral("„") + shownLabel + QStringLiteral("“ (Updater) entfernen?")}},
        {"Berechtigungen",
         [&]() -> QWidget* {
             EXPECT_TRUE(open(MainSection::permissions, grantID));
             return window.get();
         },
         {shownAppName}},
        {"Menüleiste: Letzte Änderungen",
         [&]() -> QWidget* {
             panel = std::make_unique<MenuBarPanel>(appModel, prerequisites, nullptr, navigator);
             panel->show();
             return panel.get();
         },
         {shownAppName, shownLabel + QStringLiteral(" (LaunchAgent) von Updater.")}},
    };
    for (const Site& site : sites) {
        SCOPED_TRACE(site.name);
        QWidget* root = site.show();
        ASSERT_NE(root, nullptr);
        testing::ShownTexts sweep;
        sweepUntilShown(sweep, root, site.shows);
        expectTextsHoldNoLooseControls(sweep, site.shows);
        if (auto* sheet = qobject_cast<ActionConfirmationSheet*>(root)) {
            sheet->reject();
        }
    }
}

}  // namespace
}  // namespace velmora::app
