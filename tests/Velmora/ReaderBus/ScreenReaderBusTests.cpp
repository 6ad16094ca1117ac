// The real program on a demo Mac, in a desktop of its own (a virtual display, a private session bus, the
// desktop's accessibility bus and its registry), read as a screen reader reads it: over the bus, from
// another process, through the toolkit's bridge. What Qt says in the program's own process is not what a
// reader is told; only this is.
#include <gtest/gtest.h>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "../QtTestApp.hpp"
#include "tests/Simulator/TemporaryFolder.hpp"
#include "../WaitFor.hpp"
#include "AtSpiClient.hpp"
#include "DesktopSession.hpp"
#include "Ostrakit/History/SQLiteSnapshotStore.hpp"
#include "Ostrakit/Monitoring/RiskEvaluator.hpp"
#include "Ostrakit/Presentation/PresentationSnapshot.hpp"
#include "Platform/SystemRoot.hpp"
#include "Simulator/MacPreset.hpp"
#include "Simulator/StateFile.hpp"
#include "Simulator/Tools/ToolFaults.hpp"
#include "StatusNotifierHost.hpp"
#include "Support/Calendar.hpp"
#include "Support/Date.hpp"
#include "Support/PlistValue.hpp"
#include "Velmora/Screens/DashboardContent.hpp"
#include "Velmora/Shell/AppModel.hpp"

namespace velmora::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::AtSpiClient;
using testing::AtSpiNode;
using testing::AtSpiState;

// Roles that only hold other nodes: a reader passes through them without stopping, so they need no name.
const std::set<QString> containerRoles = {
    QStringLiteral("application"), QStringLiteral("filler"),    QStringLiteral("panel"),
    QStringLiteral("scroll pane"), QStringLiteral("viewport"),  QStringLiteral("layered pane"),
    QStringLiteral("split pane"),  QStringLiteral("section"),   QStringLiteral("grouping"),
    QStringLiteral("scroll bar"),  QStringLiteral("separator"), QStringLiteral("splitter"),
};

class ScreenReaderBusTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::application();
        sim::MacBuilder::Options options;
        options.systool = fs::path(VELMORA_BINARY_DIR) / "Simulator" / "velmora-systool";
        sim::MacPresets::create(folder / "mac", sim::MacPreset::demo, sim::MacPresets::defaultSeed, options);
        root = std::make_shared<const platform::SystemRoot>(folder / "mac");

        session = std::make_unique<testing::DesktopSession>(folder / "desktop");
        ASSERT_EQ(session->failure(), "");
        tray = std::make_unique<testing::StatusNotifierHost>(session->sessionBus());
        ASSERT_TRUE(tray->error().isEmpty()) << tray->error().toStdString();
        reader = std::make_unique<AtSpiClient>(session->accessibilityBus());
        ASSERT_TRUE(reader->error().isEmpty()) << reader->error().toStdString();

        const std::string binary = std::string(VELMORA_BINARY_DIR) + "/Velmora/velmora";
        app = session->start({binary, "--system-root", (folder / "mac").string(), "-platform", "xcb"},
                             folder / "velmora.log");
        ASSERT_TRUE(testing::waitFor(
            [&] {
                application = reader->application(app->pid());
                return application.has_value() || !app->running();
            },
            60s))
            << "Velmora erscheint nicht auf dem Barrierefreiheitsbus\n"
            << app->output();
        ASSERT_TRUE(application.has_value()) << app->output();
    }

    void TearDown() override {
        app.reset();
        reader.reset();
        tray.reset();
        session.reset();
    }

    bool showing(const AtSpiNode& node) const { return reader->has(node, AtSpiState::showing); }

    // The showing nodes of the application, in the order a reader walks them.
    std::vector<AtSpiNode> shownNodes() const {
        return reader->walk(*application, [&](const AtSpiNode& node) { return showing(node); });
    }

    std::optional<AtSpiNode> shownNode(const QString& role, const QString& name) const {
        return reader->find(*application, [&](const AtSpiNode& node) {
            return reader->name(node) == name && reader->roleName(node) == role;
        });
    }

    // The tile whose name starts with its title.
    std::optional<AtSpiNode> tile(const QString& title) const {
        return reader->find(*application, [&](const AtSpiNode& node) {
            return reader->name(node).startsWith(title + QStringLiteral(", ")) &&
                   reader->roleName(node) == QLatin1String("push button");
        });
    }

    // The tree as a reader meets it, one node a line, for failure messages.
    std::string tree() const {
        std::string text;
        for (const AtSpiNode& node : shownNodes()) {
            text += reader->roleName(node).toStdString() + " \"" + reader->name(node).toStdString() + "\" " +
                    node.path.section(QLatin1Char('/'), -1).toStdString() + "\n";
        }
        return text;
    }

    // Every showing node a reader stops on (not a mere container) that has no name.
    std::vector<std::string> unnamedStops(const std::vector<AtSpiNode>& shown) const {
        std::vector<std::string> unnamed;
        for (const AtSpiNode& node : shown) {
            const QString role = reader->roleName(node);
            if (!containerRoles.contains(role) && reader->name(node).trimmed().isEmpty()) {
                const AtSpiNode above = reader->parent(node);
                unnamed.push_back(role.toStdString() + " in " + reader->roleName(above).toStdString() +
                                  " \"" + reader->name(above).toStdString() + "\"");
            }
        }
        return unnamed;
    }

    // The overview's tiles for the scan the app stored, as the overview makes them. The findings tile
    // counts what the app's signature checks add, which this does not repeat; its figure is not taken
    // from here.
    std::array<DashboardTile, 4> tilesOfTheStoredScan() const {
        const auto store = ostrakit::SQLiteSnapshotStore::open(host("~/Library/Application Support/Velmora"));
        const auto snapshot = store->latestSnapshot();
        EXPECT_TRUE(snapshot.has_value());
        const auto findings =
            ostrakit::RiskEvaluator{ostrakit::RiskEvaluator::defaultRules(root)}.evaluate(*snapshot);
        const auto now = support::Date::now();
        const auto presentation = ostrakit::PresentationSnapshot::make(
            *snapshot, findings, store->events(50),
            store->events(now.addingSeconds(-AppModel::recentAdditionsWindow)), now,
            ostrakit::PresentationContext{root, support::Calendar::current()});
        return DashboardContent::tiles(DashboardFigures::of(presentation));
    }

    // The main window, by the node the application lists for it first.
    AtSpiNode mainWindow() const {
        for (const AtSpiNode& window : reader->children(*application)) {
            if (reader->roleName(window) == QLatin1String("frame")) {
                return window;
            }
        }
        return {};
    }

    bool scanButtonShowing(bool shown) const {
        return shownNode(QStringLiteral("push button"), QStringLiteral("Jetzt scannen")).has_value() == shown;
    }

    // A scan is over once the toolbar shows its scan button again in place of the spinner; a call
    // answered after that has seen every event the scan's end sent before it.
    ::testing::AssertionResult waitForScanEnd() const {
        auto ended = testing::waitFor([&] { return scanButtonShowing(true); }, 120s);
        reader->name(*application);
        return ended;
    }

    // Leaves the setup sheet the first launch shows, through its "Später" button.
    void closeOnboarding() const {
        std::optional<AtSpiNode> later;
        ASSERT_TRUE(testing::waitFor(
            [&] {
                later = shownNode(QStringLiteral("push button"), QStringLiteral("Später"));
                return later.has_value();
            },
            60s))
            << tree();
        ASSERT_TRUE(reader->doAction(*later, QStringLiteral("Press")));
        ASSERT_TRUE(testing::waitFor(
            [&] { return !shownNode(QStringLiteral("push button"), QStringLiteral("Später")); }, 30s))
            << tree();
    }

    // Where the focus is, for failure messages: every node below `top` in the focused state.
    std::string focusReport(const AtSpiNode& top) const {
        std::string text = "Fokus:\n";
        for (const AtSpiNode& node : reader->walk(
                 top, [](const AtSpiNode&) { return true; }, 3000)) {
            if (reader->has(node, AtSpiState::focused)) {
                text += reader->roleName(node).toStdString() + " \"" + reader->name(node).toStdString() +
                        "\" " + node.path.toStdString() + "\n";
            }
        }
        return text;
    }

    // What the application said, one event a line, for failure messages.
    std::string heard() const {
        std::string text;
        for (const auto& event : reader->events()) {
            text += event.describe().toStdString() + "\n";
        }
        return text;
    }

    // A launch agent of an app the Mac has not seen, as an installer would leave it.
    void writeNewAgent() const {
        support::PlistValue::Dictionary agent{
            {"Label", support::PlistValue("de.neuling.updater")},
            {"ProgramArguments", support::PlistValue(support::PlistValue::Array{support::PlistValue(
                                     "/Applications/Neuling.app/Contents/MacOS/updater")})},
            {"RunAtLoad", support::PlistValue(true)},
        };
        support::PlistValue(agent).writeToFile(host("~/Library/LaunchAgents/de.neuling.updater.plist"),
                                               support::PlistFormat::xml);
    }

    fs::path host(const std::string& macPath) const {
        std::string path = macPath;
        if (path.starts_with("~")) {
            path = root->homeDirectory() + path.substr(1);
        }
        return *root->resolve(path);
    }

    TemporaryFolder folder;
    std::shared_ptr<const platform::SystemRoot> root;
    std::unique_ptr<testing::DesktopSession> session;
    std::unique_ptr<testing::StatusNotifierHost> tray;
    std::unique_ptr<AtSpiClient> reader;
    std::unique_ptr<testing::SessionProcess> app;
    std::optional<AtSpiNode> application;
};

// What a reader is told of a tile's figure: its value, its bounds, what a written value does to it, and
// the events a scan sends: one for a figure that changed, none for one that stayed.
TEST_F(ScreenReaderBusTest, TheTilesTellTheirFiguresAsValuesAndAnnounceOnlyAChange) {
    const QStringList titles = {QStringLiteral("Apps mit Zugriff"), QStringLiteral("Neu seit 7 Tagen"),
                                QStringLiteral("Auffällig"), QStringLiteral("Sicherheit")};
    ASSERT_TRUE(testing::waitFor(
        [&] {
            return std::all_of(titles.begin(), titles.end(),
                               [&](const QString& t) { return tile(t).has_value(); });
        },
        120s))
        << tree();
    const auto expected = tilesOfTheStoredScan();
    std::map<QString, AtSpiNode> tiles;
    std::map<QString, double> before;
    for (const DashboardTile& t : expected) {
        const QString title = t.content.title;
        SCOPED_TRACE(title.toStdString());
        const AtSpiNode node = *tile(title);
        tiles[title] = node;
        EXPECT_TRUE(reader->interfaces(node).contains(QStringLiteral("org.a11y.atspi.Value")))
            << reader->interfaces(node).join(QLatin1Char(' ')).toStdString();
        const auto value = reader->currentValue(node);
        ASSERT_TRUE(value.has_value());
        if (title != titles[2]) {
            EXPECT_EQ(*value, static_cast<double>(t.content.value)) << "the figure the overview draws";
        }
        EXPECT_EQ(reader->minimumValue(node), value);
        EXPECT_EQ(reader->maximumValue(node), value);
        EXPECT_FALSE(reader->name(node).contains(QString::number(t.content.value)) && t.content.value > 9)
            << "the name says what the tile is, not its figure";
        // A reader's value written to the tile, or its steps, leave the figure as it was.
        EXPECT_TRUE(reader->setCurrentValue(node, *value + 5));
        for (const QString& step : {QStringLiteral("Increase"), QStringLiteral("Decrease")}) {
            if (reader->actions(node).contains(step)) {
                reader->doAction(node, step);
            }
        }
        EXPECT_EQ(reader->currentValue(node), value) << "read back after a write";
        before[title] = *value;
    }

    const QString newTitle = expected[1].content.title;
    ASSERT_EQ(before[newTitle], 0);
    reader->forgetEvents();
    writeNewAgent();
    const auto valueEventsOf = [&](const AtSpiNode& node) {
        return std::count_if(reader->events().begin(), reader->events().end(),
                             [&](const testing::AtSpiEvent& e) {
                                 return e.member == QLatin1String("PropertyChange") &&
                                        e.kind == QLatin1String("accessible-value") && e.source == node;
                             });
    };
    ASSERT_TRUE(testing::waitFor([&] { return valueEventsOf(tiles[newTitle]) > 0; }, 120s))
        << "kein Wertereignis der Kachel " << newTitle.toStdString() << "\n"
        << heard();
    EXPECT_EQ(reader->currentValue(tiles[newTitle]), 1.0);
    EXPECT_EQ(reader->minimumValue(tiles[newTitle]), 1.0);
    EXPECT_EQ(reader->maximumValue(tiles[newTitle]), 1.0);
    // The scan that found the agent is over once the scan button shows again; a tile it left as it was
    // sent nothing.
    ASSERT_TRUE(waitForScanEnd());
    const auto after = tilesOfTheStoredScan();
    for (const DashboardTile& t : after) {
        if (t.content.title != titles[2]) {
            EXPECT_EQ(reader->currentValue(tiles[t.content.title]), static_cast<double>(t.content.value))
                << t.content.title.toStdString();
        }
    }
    for (const auto& [title, node] : tiles) {
        SCOPED_TRACE(title.toStdString());
        const double now = *reader->currentValue(node);
        EXPECT_EQ(valueEventsOf(node) > 0, now != before[title]) << before[title] << " -> " << now << "\n"
                                                                 << heard();
    }

    // A scan that finds nothing new tells a reader nothing about any tile.
    reader->forgetEvents();
    const auto scan = shownNode(QStringLiteral("push button"), QStringLiteral("Jetzt scannen"));
    ASSERT_TRUE(scan.has_value()) << tree();
    ASSERT_TRUE(reader->doAction(*scan, QStringLiteral("Press")));
    ASSERT_TRUE(testing::waitFor([&] { return scanButtonShowing(false); }, 60s)) << "der Scan beginnt nicht";
    ASSERT_TRUE(waitForScanEnd());
    for (const auto& [title, node] : tiles) {
        SCOPED_TRACE(title.toStdString());
        const auto told = std::count_if(reader->events().begin(), reader->events().end(),
                                        [&](const testing::AtSpiEvent& e) { return e.source == node; });
        EXPECT_EQ(told, 0) << heard();
    }
}

// Choosing a section through the sidebar row's action shows its screen, as a click does.
TEST_F(ScreenReaderBusTest, TheSidebarsActionShowsTheSection) {
    closeOnboarding();
    ASSERT_TRUE(testing::waitFor([&] { return tile(QStringLiteral("Apps mit Zugriff")).has_value(); }, 120s))
        << tree();
    const auto apps = shownNode(QStringLiteral("list item"), QStringLiteral("Apps"));
    ASSERT_TRUE(apps.has_value()) << tree();
    const QStringList actions = reader->actions(*apps);
    ASSERT_FALSE(actions.isEmpty());
    ASSERT_TRUE(reader->doAction(*apps, actions.constFirst()))
        << actions.join(QLatin1Char(' ')).toStdString();
    ASSERT_TRUE(testing::waitFor(
        [&] { return shownNode(QStringLiteral("list"), QStringLiteral("Apps")).has_value(); }, 30s))
        << tree();
    EXPECT_EQ(reader->name(mainWindow()), QStringLiteral("Apps"));
    EXPECT_TRUE(reader->has(*apps, AtSpiState::selected));
    EXPECT_FALSE(tile(QStringLiteral("Apps mit Zugriff")).has_value()) << "the overview is gone";
    EXPECT_TRUE(shownNode(QStringLiteral("text"), QStringLiteral("Apps durchsuchen")).has_value()) << tree();
}

// The start-at-login switch of the setup sheet turns through its action: its state, the status beside it
// and, turned back, the state it had.
TEST_F(ScreenReaderBusTest, TheStartAtLoginSwitchTurnsThroughItsAction) {
    const QString name = QStringLiteral("Beim Anmelden starten");
    std::optional<AtSpiNode> toggle;
    ASSERT_TRUE(testing::waitFor(
        [&] {
            toggle = reader->find(*application, [&](const AtSpiNode& node) {
                return reader->name(node) == name && reader->actions(node).contains(QStringLiteral("Toggle"));
            });
            return toggle.has_value();
        },
        60s))
        << tree();
    const auto status = [&] {
        const auto row = reader->find(*application, [&](const AtSpiNode& node) {
            return reader->name(node).startsWith(name + QStringLiteral(", "));
        });
        return row ? reader->name(*row).section(QStringLiteral(", "), -1) : QString();
    };
    ASSERT_FALSE(reader->has(*toggle, AtSpiState::checked));
    EXPECT_EQ(status(), QStringLiteral("Aus"));
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        reader->forgetEvents();
        ASSERT_TRUE(reader->doAction(*toggle, QStringLiteral("Toggle")));
        ASSERT_TRUE(testing::waitFor([&] { return reader->has(*toggle, AtSpiState::checked) == on; }, 30s));
        ASSERT_TRUE(testing::waitFor(
            [&] { return status() == (on ? QStringLiteral("Aktiv") : QStringLiteral("Aus")); }, 30s))
            << status().toStdString();
        EXPECT_TRUE(std::any_of(reader->events().begin(), reader->events().end(),
                                [&](const testing::AtSpiEvent& e) {
                                    return e.source == *toggle && e.member == QLatin1String("StateChanged") &&
                                           e.kind == QLatin1String("checked") && e.detail1 == (on ? 1 : 0);
                                }))
            << heard();
        EXPECT_EQ(reader->name(*toggle), name);
    }
}

// The tray panel, opened as a desktop's panel opens it (its status-notifier item activated): a reader
// is told, finds it among the application's windows and reads its texts, with nothing unnamed.
TEST_F(ScreenReaderBusTest, TheTrayPanelOpensToAReaderAndReadsByItsTexts) {
    ASSERT_TRUE(testing::waitFor([&] { return tile(QStringLiteral("Apps mit Zugriff")).has_value(); }, 120s))
        << tree();
    ASSERT_TRUE(testing::waitFor([&] { return !tray->items().isEmpty(); }, 60s))
        << "kein Statussymbol angemeldet";
    reader->forgetEvents();
    ASSERT_TRUE(tray->activate(tray->items().constFirst(), 600, 10));
    std::optional<AtSpiNode> panel;
    ASSERT_TRUE(testing::waitFor(
        [&] {
            // A window of the application, as the bridge calls one: a frame, named after the app (the
            // main window is named after its section).
            for (const AtSpiNode& window : reader->children(*application)) {
                if (reader->roleName(window) == QLatin1String("frame") && window != mainWindow() &&
                    showing(window)) {
                    panel = window;
                }
            }
            return panel.has_value();
        },
        30s))
        << "das Feld steht nicht unter den Fenstern der App\n"
        << tree();
    EXPECT_EQ(reader->name(*panel), QStringLiteral("Velmora"));
    const auto inPanel = [&](const AtSpiNode& node) {
        for (AtSpiNode at = node; !at.isNull() && at != *application; at = reader->parent(at)) {
            if (at == *panel) {
                return true;
            }
        }
        return false;
    };
    // Told: the panel says it is the active window, and the focus moves into it.
    ASSERT_TRUE(testing::waitFor(
        [&] {
            return std::any_of(reader->events().begin(), reader->events().end(),
                               [&](const testing::AtSpiEvent& e) {
                                   return e.member == QLatin1String("Focus") ||
                                          (e.kind == QLatin1String("focused") && e.detail1 == 1);
                               });
        },
        30s))
        << heard();
    EXPECT_TRUE(std::any_of(reader->events().begin(), reader->events().end(),
                            [&](const testing::AtSpiEvent& e) {
                                return e.interface.endsWith(QLatin1String("Window")) &&
                                       e.member == QLatin1String("Activate") && e.source == *panel;
                            }))
        << heard();
    // The focus is on the panel's default button, where the focus events led.
    ASSERT_TRUE(testing::waitFor(
        [&] {
            const auto focused =
                reader->find(*panel, [&](const AtSpiNode& n) { return reader->has(n, AtSpiState::focused); });
            return focused && reader->name(*focused) == QStringLiteral("Hauptfenster öffnen") &&
                   inPanel(*focused);
        },
        30s))
        << heard() << focusReport(*application);

    // The panel follows the models while it is open; it is read once two readings agree.
    std::vector<std::pair<QString, QString>> read;
    std::vector<std::string> unnamed;
    const auto readPanel = [&] {
        std::vector<std::pair<QString, QString>> texts;
        for (const AtSpiNode& node : reader->walk(*panel, [&](const AtSpiNode& n) { return showing(n); })) {
            texts.emplace_back(reader->roleName(node), reader->name(node));
        }
        return texts;
    };
    ASSERT_TRUE(testing::waitFor(
        [&] {
            auto again = readPanel();
            const bool settled = again == read;
            read = std::move(again);
            return settled;
        },
        30s));
    for (const auto& [role, name] : read) {
        if (!containerRoles.contains(role) && name.trimmed().isEmpty()) {
            unnamed.push_back(role.toStdString());
        }
    }
    const auto hasNode = [&](const QString& role, const QString& name) {
        return std::find(read.begin(), read.end(), std::make_pair(role, name)) != read.end();
    };
    const auto hasNodeStarting = [&](const QString& role, const QString& start) {
        return std::any_of(read.begin(), read.end(),
                           [&](const auto& n) { return n.first == role && n.second.startsWith(start); });
    };
    std::string all;
    for (const auto& [role, name] : read) {
        all += role.toStdString() + " \"" + name.toStdString() + "\"\n";
    }
    EXPECT_TRUE(hasNode(QStringLiteral("heading"), QStringLiteral("Velmora"))) << all;
    EXPECT_TRUE(hasNodeStarting(QStringLiteral("label"), QStringLiteral("Zuletzt geprüft"))) << all;
    EXPECT_TRUE(hasNode(QStringLiteral("heading"), QStringLiteral("Letzte Änderungen"))) << all;
    EXPECT_TRUE(hasNode(QStringLiteral("label"), QStringLiteral("Keine Änderungen seit dem ersten Scan.")))
        << all;
    EXPECT_TRUE(hasNodeStarting(QStringLiteral("label"), QStringLiteral("Hintergrundobjekte: "))) << all;
    EXPECT_TRUE(hasNode(QStringLiteral("push button"), QStringLiteral("Sicherheit anzeigen …"))) << all;
    EXPECT_TRUE(hasNode(QStringLiteral("push button"), QStringLiteral("Einrichtung öffnen …"))) << all;
    for (const QString& button : {QStringLiteral("Hauptfenster öffnen"), QStringLiteral("Jetzt scannen"),
                                  QStringLiteral("Beenden")}) {
        EXPECT_TRUE(hasNode(QStringLiteral("push button"), button)) << button.toStdString() << "\n" << all;
    }
    EXPECT_TRUE(unnamed.empty()) << "ohne Namen:\n" << all;

    // While the scan its button starts runs, the panel's header reads it. The scan is held at a tool that
    // does not answer, so the reader has all the time it needs.
    sim::StateFile::write(folder / "mac", sim::ToolFaults::fileName, {{"fdesetup", {{"hang", true}}}});
    const auto scan = reader->find(*panel, [&](const AtSpiNode& node) {
        return reader->name(node) == QLatin1String("Jetzt scannen") &&
               reader->roleName(node) == QLatin1String("push button");
    });
    ASSERT_TRUE(scan.has_value());
    ASSERT_TRUE(reader->doAction(*scan, QStringLiteral("Press")));
    std::set<std::string> seen;
    EXPECT_TRUE(testing::waitFor(
        [&] {
            return reader
                ->find(*panel,
                       [&](const AtSpiNode& node) {
                           const QString role = reader->roleName(node);
                           const QString name = reader->name(node);
                           seen.insert(role.toStdString() + " \"" + name.toStdString() + "\"");
                           return role == QLatin1String("progress bar") &&
                                  name == QStringLiteral("Scan läuft");
                       })
                .has_value();
        },
        60s))
        << "kein „Scan läuft“ im Feld; gelesen:\n"
        << [&] {
               std::string text;
               for (const auto& line : seen) {
                   text += line + "\n";
               }
               return text;
           }();
}

// Every main screen, walked as a reader walks it: no node it stops on is without a name.
TEST_F(ScreenReaderBusTest, EveryMainScreenNamesEveryNodeAReaderMeets) {
    ASSERT_TRUE(testing::waitFor([&] { return tile(QStringLiteral("Apps mit Zugriff")).has_value(); }, 120s))
        << tree();
    std::vector<std::string> unnamed;
    for (const std::string& stop : unnamedStops(shownNodes())) {
        unnamed.push_back("Übersicht mit Einrichtung: " + stop);
    }
    closeOnboarding();
    for (const QString& section :
         {QStringLiteral("Übersicht"), QStringLiteral("Apps"), QStringLiteral("Aufräumen"),
          QStringLiteral("Berechtigungen"), QStringLiteral("Autostart"), QStringLiteral("Sicherheit"),
          QStringLiteral("Verlauf")}) {
        SCOPED_TRACE(section.toStdString());
        const auto row = shownNode(QStringLiteral("list item"), section);
        ASSERT_TRUE(row.has_value()) << tree();
        ASSERT_TRUE(reader->doAction(*row, reader->actions(*row).value(0)));
        ASSERT_TRUE(testing::waitFor([&] { return reader->name(mainWindow()) == section; }, 30s)) << tree();
        // A screen fills its list after it shows: the walk is taken once two walks agree.
        std::vector<AtSpiNode> shown = shownNodes();
        ASSERT_TRUE(testing::waitFor(
            [&] {
                std::vector<AtSpiNode> again = shownNodes();
                const bool settled = again.size() == shown.size();
                shown = std::move(again);
                return settled;
            },
            60s));
        for (const std::string& stop : unnamedStops(shown)) {
            unnamed.push_back(section.toStdString() + ": " + stop);
        }
    }
    // An autostart item whose program belongs to no app shows its kind's symbol in its detail, where a
    // chosen list item does not show it.
    const auto autostart = shownNode(QStringLiteral("list item"), QStringLiteral("Autostart"));
    ASSERT_TRUE(autostart.has_value()) << tree();
    ASSERT_TRUE(reader->doAction(*autostart, reader->actions(*autostart).value(0)));
    const auto program = reader->find(*application, [&](const AtSpiNode& node) {
        return showing(node) && reader->roleName(node) == QLatin1String("tree item") &&
               reader->name(node).section(QStringLiteral(", "), 1, 1).startsWith(QLatin1Char('/'));
    });
    ASSERT_TRUE(program.has_value()) << tree();
    const QString label = reader->name(*program).section(QStringLiteral(", "), 0, 0);
    ASSERT_TRUE(reader->doAction(*program, QStringLiteral("Toggle")));
    ASSERT_TRUE(testing::waitFor(
        [&] {
            return reader->find(*application, [&](const AtSpiNode& node) {
                return showing(node) && reader->roleName(node) == QLatin1String("label") &&
                       reader->name(node).contains(label);
            }).has_value();
        },
        30s))
        << tree();
    for (const std::string& stop : unnamedStops(shownNodes())) {
        unnamed.push_back("Autostart-Eintrag " + label.toStdString() + ": " + stop);
    }
    std::string list;
    for (const std::string& stop : unnamed) {
        list += stop + "\n";
    }
    EXPECT_TRUE(unnamed.empty()) << "ohne Namen:\n" << list;
}

}  // namespace
}  // namespace velmora::app
