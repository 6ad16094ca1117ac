/*
 * Checks MenuBarPanel, the tray's pop-up, against a live AppModel, a PrerequisitesModel over a
 * fake system, an onboarding model on in-memory settings and a MainWindowNavigator. The fixture
 * shows the panel at once with a fixed clock. Tests then push presentation snapshots, monitoring
 * states and store errors into the models, and find the panel's widgets by object name, since the
 * panel rebuilds its content as these change. Helpers measure what an eliding label actually draws
 * and list the panel's blocks, so that layout, text, focus and accessibility can be checked as a
 * user and a screen reader meet them.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTextLayout>

#include <algorithm>
#include <map>

#include "../../Ostrakit/Presentation/ChangeEventFixtures.hpp"
#include "../DrawnColours.hpp"
#include "../Exposed.hpp"
#include "../QtTestApp.hpp"
#include "../ReaderStops.hpp"
#include "../WaitFor.hpp"
#include "FakePrerequisites.hpp"
#include "Ostrakit/Presentation/OnboardingModel.hpp"
#include "Ostrakit/Presentation/PresentationSnapshot.hpp"
#include "Support/UUID.hpp"
#include "Velmora/Components/BusyIndicator.hpp"
#include "Velmora/Components/ChangeRow.hpp"
#include "Velmora/Components/ElidingLabel.hpp"
#include "Velmora/Components/NoticeLabel.hpp"
#include "Velmora/Shell/AppModel.hpp"
#include "Velmora/Shell/MainWindowNavigator.hpp"
#include "Velmora/Shell/MenuBarPanel.hpp"
#include "Velmora/Shell/PrerequisitesModel.hpp"

namespace velmora::app {
namespace {

using namespace ostrakit::testing;
using support::Date;

// Settings kept in a map for the onboarding model. Setting a value stores it under its key and
// replaces any earlier one; setting none removes the key, so a later read finds nothing.
class MemorySettings final : public ostrakit::SettingsStore {
  public:
    std::optional<support::PlistValue> object(std::string_view key) const override {
        const auto found = values.find(std::string(key));
        // Returns a copy of the stored value, or nullopt for a key never set or since removed.
        return found == values.end() ? std::nullopt : std::optional(found->second);
    }
    void set(std::optional<support::PlistValue> value, std::string_view key) override {
        if (value) {
            values.insert_or_assign(std::string(key), *value);
        } else {
            values.erase(std::string(key));
        }
    }
    std::map<std::string, support::PlistValue> values;
};

// The lines an eliding label draws, as its painting lays them out at its width, each without the direction
// controls that draw nothing; `cut` counts the lines that fall below the label's height and are not seen.
struct DrawnLines {
    QStringList seen;
    int cut = 0;
};
DrawnLines drawnLines(const ElidingLabel& label) {
    DrawnLines drawn;
    const QString text = label.shownText();
    // QTextLayout does not break at a newline character, so each newline is replaced by a line
    // separator, which it does break at.
    QTextLayout layout(QString(text).replace(QLatin1Char('\n'), QChar::LineSeparator), label.font());
    QTextOption option;
    // Words wrap at their boundaries and, when a word is wider than the line, anywhere inside it,
    // in the label's own direction.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(label.layoutDirection());
    layout.setTextOption(option);
    const int lineSpacing = QFontMetrics(label.font()).lineSpacing();
    int top = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(label.contentsRect().width());
        // A line counts as seen only when its whole line spacing fits into the contents height.
        // For example, with 16-pixel spacing and a 40-pixel label, the lines at 0 and 16 are seen
        // and the one at 32 is cut.
        if (top + lineSpacing <= label.contentsRect().height()) {
            QString shown = text.mid(line.textStart(), line.textLength());
            // Removes the Unicode embedding, override and isolate controls (U+202A to U+202E and
            // U+2066 to U+2069), which take no width, so the text compares with what is seen.
            shown.remove(QRegularExpression(QStringLiteral("[\u202A-\u202E\u2066-\u2069]")));
            drawn.seen << shown;
        } else {
            ++drawn.cut;
        }
        top += lineSpacing;
    }
    layout.endLayout();
    return drawn;
}

class MenuBarPanelTests : public ::testing::Test {
  protected:
    // The panel is given a clock that always answers Date{9000}, so what it shows does not move
    // with the real time.
    void SetUp() override {
        testing::application();
        panel = std::make_unique<MenuBarPanel>(appModel, prerequisites, &onboarding, navigator,
                                               [] { return Date{9000}; });
        panel->show();
    }

    template <class W = QWidget>
    W* find(const char* name) const {
        // Looks up a widget by object name anywhere below the panel. nullptr means the panel has
        // no such widget at the moment, which several tests assert.
        return panel->findChild<W*>(QString::fromLatin1(name));
    }

    // The panel's blocks from the top, by object name (layouts' rows by their first widget).
    QStringList blocks() const {
        QStringList names;
        const QWidget* content = find("menuBarContent");
        // Only direct widget children of the content that carry one of the four block names are
        // listed, in the order children() keeps them.
        for (QObject* child : content->children()) {
            const auto* widget = qobject_cast<QWidget*>(child);
            if (widget != nullptr && !widget->objectName().isEmpty() && widget->parentWidget() == content &&
                QStringList{"panelNotices", "headerDivider", "panelRecentChanges", "buttonDivider"}.contains(
                    widget->objectName())) {
                names << widget->objectName();
            }
        }
        return names;
    }

    QStringList noticeTexts() const {
        QStringList texts;
        for (const auto* notice : panel->findChildren<NoticeLabel*>()) {
            texts << notice->text();
        }
        return texts;
    }

    void present(std::vector<ostrakit::HistoryEvent> changes, std::vector<std::string> critical = {}) {
        // Each call installs a fresh snapshot with only the recent changes and critical titles
        // set, replacing whatever the model presented before.
        auto snapshot = std::make_shared<ostrakit::PresentationSnapshot>();
        snapshot->metrics.recentChanges = std::move(changes);
        snapshot->security.criticalTitles = std::move(critical);
        appModel.setPresentation(snapshot);
    }

    AppModel appModel;
    testing::FakePrerequisites system;
    std::unique_ptr<PrerequisitesModel> model = system.makeModel();
    // model is declared before the reference bound to it, and panel after everything it is given.
    // Members therefore initialise in that order, and the panel is destroyed before the models it
    // uses.
    PrerequisitesModel& prerequisites = *model;

    // The model reads the fake system again, as it does when the app becomes active.
    void refresh() {
        bool done = false;
        // The completion callback sets done, and waitFor spins the event loop until it is set. The
        // ASSERT inside means callers wrap this in ASSERT_NO_FATAL_FAILURE.
        prerequisites.refresh(true, [&] { done = true; });
        ASSERT_TRUE(testing::waitFor([&] { return done; }));
    }
    ostrakit::OnboardingModel onboarding{std::make_shared<MemorySettings>(), false, nullptr};
    MainWindowNavigator navigator;
    std::unique_ptr<MenuBarPanel> panel;
};

TEST_F(MenuBarPanelTests, BeforeTheFirstScanThereIsNothingToReport) {
    EXPECT_EQ(panel->width(), 380);
    const int emptyHeight = panel->height();
    EXPECT_GT(emptyHeight, 100) << "the height follows the content";
    EXPECT_EQ(find<QLabel>("panelTitle")->text(), QStringLiteral("Velmora"));
    EXPECT_EQ(find<QLabel>("panelStatus")->text(), QStringLiteral("Noch kein Scan durchgeführt"));
    EXPECT_EQ(find("panelSpinner"), nullptr);
    // There are no notices yet, so no notice block leads the list.
    EXPECT_EQ(blocks(), (QStringList{"headerDivider", "panelRecentChanges", "buttonDivider"}));
    EXPECT_EQ(find<QLabel>("recentChangesHeading")->text(), QStringLiteral("Letzte Änderungen"));
    EXPECT_EQ(find<QLabel>("recentChangesEmpty")->text(), QStringLiteral("Noch kein Scan durchgeführt."));

    // An empty presentation, as after a first scan with no changes, switches the empty text.
    present({});
    EXPECT_EQ(find<QLabel>("recentChangesEmpty")->text(),
              QStringLiteral("Keine Änderungen seit dem ersten Scan."));
}

TEST_F(MenuBarPanelTests, RecentChangesAreRowsInTheirOrder) {
    std::vector<ostrakit::HistoryEvent> events;
    for (const char* name : {"Eins", "Zwei", "Drei", "Vier", "Fünf"}) {
        events.push_back({support::UUID::random(), added(appOf(name)), false});
    }
    present(events);
    const auto rows = panel->findChildren<ChangeRow*>();
    ASSERT_EQ(rows.size(), 5);
    for (int i = 0; i < 5; ++i) {
        // Rows follow the order of the presented events, compared by event id.
        EXPECT_EQ(rows[i]->event().id, events[static_cast<std::size_t>(i)].id);
    }
    EXPECT_EQ(find("recentChangesEmpty"), nullptr);
    for (const auto* row : rows) {
        EXPECT_LE(row->geometry().bottom(), panel->height()) << "every row fits into the panel";
    }
}

// Five changes whose bodies need one, two and three lines at the panel's width, the longer ones with a
// right-to-left owner isolated in them: each row draws its whole title and time and at most two whole
// body lines, the second ending in an ellipsis where the body is cut; the panel grows to hold them all,
// and a screen reader hears each row's title, time and whole body.
TEST_F(MenuBarPanelTests, ChangeRowsShowTheirWholeTextsAndTheBodyInAtMostTwoWholeLines) {
    // Right-to-left text, built into the owners so that the longer bodies carry it inside
    // left-to-right German.
    const std::string hebrew = "\u05D3\u05D5\u05D2\u05DE\u05D4 \u05D1\u05E2\u05F4\u05DE";
    const std::string owner = "Synchronisation und Sicherung " + hebrew;
    const struct {
        ostrakit::ChangeEvent event;
        int lines;  // what the body needs at the panel's width
    } cases[] = {
        {added(itemOf("de.eins.agent")), 1},
        {added(itemOf("de.bidi.rloowner", ostrakit::AutostartKind::launchAgent, owner)), 2},
        {removed(itemOf("de.bidi.rloowner.helper", ostrakit::AutostartKind::launchDaemon,
                        "Hintergrunddienste f\u00FCr " + owner + " und Wartung")),
         3},
        {added(grantOf("Rechenknecht", "kTCCServiceCamera")), 1},
        {modified(itemOf("de.zwei.agent", ostrakit::AutostartKind::launchAgent, hebrew + " Sicherung"),
                  with(itemOf("de.zwei.agent", ostrakit::AutostartKind::launchAgent, hebrew + " Sicherung"),
                       [](auto& item) { item.isEnabled = false; })),
         2},
    };
    std::vector<ostrakit::HistoryEvent> events;
    for (const auto& c : cases) {
        events.push_back({support::UUID::random(), c.event, false});
    }
    // As the tray opens it: closed while the changes come in, then popped up.
    panel->hide();
    present(events);
    const QRect area = panel->screen()->availableGeometry();
    // Popping up at the top of the screen's free area, near its centre, lets the panel rebuild
    // from the changes it missed while hidden.
    panel->popUp(QPoint(area.center().x(), area.top() + 10));
    ASSERT_TRUE(panel->isVisible());
    // Lets pending layout and paint events run before sizes and pixels are read.
    QApplication::processEvents();
    const auto rows = panel->findChildren<ChangeRow*>();
    ASSERT_EQ(rows.size(), 5);
    const QRect inside = panel->contentsRect();
    // One picture of the whole panel serves the ink check of each row's second body line.
    const QImage picture = testing::DrawnColours::of(*panel);
    int previousBottom = -1;
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        ChangeRow* row = rows[i];
        auto* title = row->findChild<ElidingLabel*>(QStringLiteral("changeTitle"));
        auto* time = row->findChild<QLabel*>(QStringLiteral("changeTime"));
        auto* body = row->findChild<ElidingLabel*>(QStringLiteral("changeBody"));
        ASSERT_NE(title, nullptr);
        ASSERT_NE(time, nullptr);
        ASSERT_NE(body, nullptr);
        const QFontMetrics bodyMetrics(body->font());
        const int bodyWidth = body->contentsRect().width();
        // Each body must need exactly the listed number of lines at its real width; otherwise the
        // checks below would not cover one, two and three lines.
        ASSERT_EQ(ElidingLabel::lineCount(body->fullText(), body->font(), bodyWidth), cases[i].lines)
            << body->fullText().toStdString() << " at " << bodyWidth;

        // What the body draws: its lines, all seen, the last ending in the ellipsis where the text is cut.
        const int shownLines = std::min(cases[i].lines, 2);
        // Bodies needing 1, 2 or 3 lines show 1, 2 and 2; the three-line one is cut.
        const DrawnLines drawn = drawnLines(*body);
        EXPECT_EQ(drawn.seen.size(), shownLines) << drawn.seen.join(QStringLiteral(" | ")).toStdString();
        EXPECT_EQ(drawn.cut, 0) << "a line below the label's height: " << body->shownText().toStdString();
        if (cases[i].lines > 2) {
            EXPECT_TRUE(!drawn.seen.isEmpty() && drawn.seen.back().endsWith(QChar(0x2026)))
                << drawn.seen.join(QStringLiteral(" | ")).toStdString();
        } else {
            // A body that fits is shown untouched, with no ellipsis added.
            EXPECT_EQ(body->shownText(), body->fullText());
        }
        // Whatever isolates the cut text opened, it closes before the ellipsis, which so stands after the
        // owner's name, at the line's end, whatever direction the name reads in.
        EXPECT_EQ(body->shownText().count(QChar(0x2068)), body->shownText().count(QChar(0x2069)))
            << body->shownText().toStdString();
        // Every drawn line is whole: the label is as tall as its lines, and the row and the panel hold it.
        EXPECT_GE(body->contentsRect().height(), shownLines * bodyMetrics.lineSpacing());
        // The body's rectangle in row and panel coordinates, from its top-left corner mapped up
        // through its parents.
        const QRect bodyInRow(body->mapTo(row, QPoint(0, 0)), body->size());
        EXPECT_TRUE(row->rect().contains(bodyInRow)) << "the row holds its body";
        const QRect bodyInPanel(body->mapTo(panel.get(), QPoint(0, 0)), body->size());
        EXPECT_TRUE(inside.contains(bodyInPanel)) << "the panel holds the body";
        if (shownLines == 2) {
            // The second line's band starts one line spacing below the body's top, and some ink
            // must be drawn in it.
            const QRect secondLine(bodyInPanel.left(), bodyInPanel.top() + bodyMetrics.lineSpacing(),
                                   bodyInPanel.width(), bodyMetrics.lineSpacing());
            EXPECT_FALSE(testing::DrawnColours::ink(picture.copy(secondLine)).isEmpty())
                << "no second line drawn";
        }
        const QRect rowInPanel(row->mapTo(panel.get(), QPoint(0, 0)), row->size());
        EXPECT_TRUE(inside.contains(rowInPanel)) << "the panel holds the row";
        // previousBottom starts at -1, so the first row passes at any top from 0, and each later
        // row must start below the previous row's bottom.
        EXPECT_GT(rowInPanel.top(), previousBottom) << "rows do not overlap";
        previousBottom = rowInPanel.bottom();

        // The title and the time on one whole line each, the body below them.
        EXPECT_EQ(title->shownText(), title->fullText());
        EXPECT_GE(title->contentsRect().height(), QFontMetrics(title->font()).lineSpacing());
        const QFontMetrics timeMetrics(time->font());
        // The time label must be wide and tall enough for its whole text.
        EXPECT_GE(time->contentsRect().width(), timeMetrics.horizontalAdvance(time->text()));
        EXPECT_GE(time->contentsRect().height(), timeMetrics.height());
        const QRect titleInRow(title->mapTo(row, QPoint(0, 0)), title->size());
        const QRect timeInRow(time->mapTo(row, QPoint(0, 0)), time->size());
        EXPECT_TRUE(row->rect().contains(titleInRow));
        EXPECT_TRUE(row->rect().contains(timeInRow));
        EXPECT_FALSE(titleInRow.intersects(timeInRow));
        EXPECT_GE(bodyInRow.top(), titleInRow.top() + QFontMetrics(title->font()).lineSpacing());

        // A screen reader hears the title, the time and the whole body.
        EXPECT_EQ(testing::exposedName(row), title->fullText() + QStringLiteral(", ") + time->text() +
                                                 QStringLiteral(", ") + body->fullText());
        // The time must not be empty, or the joined name would hold an empty part.
        EXPECT_FALSE(time->text().isEmpty());
    }
    // The panel grew to hold the rows, and the buttons below them.
    auto* divider = find("buttonDivider");
    // The button divider starts below the last row, so the grown panel keeps rows and buttons
    // apart.
    EXPECT_GT(divider->mapTo(panel.get(), QPoint(0, 0)).y(), previousBottom);
    auto* quit = find<QPushButton>("quit");
    EXPECT_TRUE(inside.contains(QRect(quit->mapTo(panel.get(), QPoint(0, 0)), quit->size())));
    // The panel grows in height only; its width stays at the fixed panel width.
    EXPECT_EQ(panel->width(), MenuBarPanel::panelWidth);
}

// The panel's symbols only picture what a text beside them says (the product's shield, a change's kind,
// a notice's triangle): a screen reader meets every row and notice by its text and no image at all.
TEST_F(MenuBarPanelTests, AReaderMeetsEveryRowAndNoticeByItsTextAndNoSymbol) {
    // The second event is built with its third field true. Both rows must still be named and
    // visible before the accessible tree is walked.
    std::vector<ostrakit::HistoryEvent> events;
    events.push_back({support::UUID::random(), added(appOf("Eins")), false});
    events.push_back({support::UUID::random(), added(itemOf("de.zwei.agent")), true});
    present(events, {"Firewall"});
    appModel.setStoreError(QStringLiteral("Verlauf nicht lesbar"));
    // Waits until both rows exist and are shown before walking what a reader meets.
    ASSERT_TRUE(testing::waitFor([&] {
        const auto rows = panel->findChildren<ChangeRow*>();
        return rows.size() == 2 &&
               std::all_of(rows.begin(), rows.end(), [](auto* row) { return row->isVisible(); });
    }));
    // metNodes returns the names and the images a reader meets. Any image means a symbol is
    // exposed on its own.
    const auto [names, images] = testing::metNodes(panel.get());
    EXPECT_TRUE(images.isEmpty()) << images.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(testing::nothingUnnamedToRead(panel.get()));
    for (const auto* row : panel->findChildren<ChangeRow*>()) {
        EXPECT_TRUE(names.contains(row->accessibleName())) << row->accessibleName().toStdString();
    }
    EXPECT_TRUE(names.contains(QStringLiteral("Verlauf nicht lesbar")))
        << names.join(QStringLiteral(" | ")).toStdString();
}

// Opened from the tray, the panel is a window the application lists to a reader and the focus is on its
// default button; a rebuild while it is open keeps the focus on the control of the same name, or on the
// default button when that control can no longer take it.
TEST_F(MenuBarPanelTests, AnOpenedPanelIsListedAndTakesTheFocusThroughItsRebuilds) {
    panel->hide();
    // The application's accessible interface lists top-level windows as its children. The panel
    // must be among them only while it is shown.
    QAccessibleInterface* application = QAccessible::queryAccessibleInterface(qApp);
    ASSERT_NE(application, nullptr);
    const auto listed = [&] {
        for (int i = 0; i < application->childCount(); ++i) {
            if (QAccessibleInterface* window = application->child(i);
                window != nullptr && window->object() == panel.get()) {
                // The panel's index must round-trip through indexOfChild, and the panel must be a
                // window named after the product.
                EXPECT_EQ(application->indexOfChild(window), i);
                EXPECT_EQ(window->role(), QAccessible::Window);
                EXPECT_EQ(window->text(QAccessible::Name), QStringLiteral("Velmora"));
                return true;
            }
        }
        return false;
    };
    EXPECT_FALSE(listed());

    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    panel->popUp(QPoint(area.center().x(), area.top() + 10));
    ASSERT_TRUE(testing::waitFor([&] { return panel->isVisible(); }));
    EXPECT_TRUE(listed());
    // After popping up, the focus lands on the default button that opens the main window.
    ASSERT_TRUE(testing::waitFor([&] {
        return QApplication::focusWidget() == find<QPushButton>("openMainWindow");
    })) << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                        : "kein Fokus");

    // The quit button takes the focus, then a new presentation rebuilds the panel. The quit button
    // is then a new widget, found by its changed pointer, and the focus must have moved to it by
    // name.
    find<QPushButton>("quit")->setFocus(Qt::TabFocusReason);
    auto* quitBefore = find<QPushButton>("quit");
    present({});
    ASSERT_TRUE(testing::waitFor([&] { return find<QPushButton>("quit") != quitBefore; })) << "rebuilt";
    EXPECT_EQ(QApplication::focusWidget(), find<QPushButton>("quit"));

    // The scan button takes the focus, then a running scan disables it, so the focus falls back to
    // the default button.
    find<QPushButton>("scanNow")->setFocus(Qt::TabFocusReason);
    ostrakit::MonitoringState scanning;
    scanning.isScanning = true;
    appModel.setMonitoring(scanning);
    EXPECT_FALSE(find<QPushButton>("scanNow")->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), find<QPushButton>("openMainWindow"));

    // Hidden again, the panel leaves the application's list of windows.
    panel->hide();
    EXPECT_FALSE(listed());
}

TEST_F(MenuBarPanelTests, WhileAScanRunsTheSpinnerShowsAndScanningIsOff) {
    int scans = 0;
    // The scan request counts its calls, so one click on scanNow must reach it exactly once.
    appModel.setScanRequest([&] { ++scans; });
    QTest::mouseClick(find<QPushButton>("scanNow"), Qt::LeftButton);
    EXPECT_EQ(scans, 1);

    // A running scan shows the spinner, named for a reader, sets the running status text and
    // disables the scan button.
    ostrakit::MonitoringState scanning;
    scanning.isScanning = true;
    appModel.setMonitoring(scanning);
    auto* spinner = find<BusyIndicator>("panelSpinner");
    ASSERT_NE(spinner, nullptr);
    EXPECT_EQ(spinner->accessibleName(), QStringLiteral("Scan läuft"));
    EXPECT_EQ(find<QLabel>("panelStatus")->text(), QStringLiteral("Scan läuft …"));
    EXPECT_FALSE(find<QPushButton>("scanNow")->isEnabled());
}

TEST_F(MenuBarPanelTests, NoticesComeInTheirOrderAsPlainText) {
    // One critical title, a missing helper, a store error and two identical source errors with
    // markup, each arriving through its own model.
    present({}, {"Firewall"});
    system.helper = ostrakit::HelperState::notInstalled();
    ASSERT_NO_FATAL_FAILURE(refresh());
    // The helper's notice text is taken from the prerequisites model itself rather than written
    // out.
    const QString helperNotice = *prerequisites.bannerText();
    appModel.setStoreError(QStringLiteral("Verlauf nicht lesbar"));
    ostrakit::MonitoringState state;
    auto snapshot = std::make_shared<ostrakit::Snapshot>();
    // Each of the two identical errors gives its own notice.
    snapshot->sourceErrors = {{ostrakit::SourceID::btm(), "<b>kaputt</b>"},
                              {ostrakit::SourceID::btm(), "<b>kaputt</b>"}};
    state.snapshot = snapshot;
    appModel.setMonitoring(state);

    EXPECT_EQ(blocks(),
              (QStringList{"panelNotices", "headerDivider", "panelRecentChanges", "buttonDivider"}));
    EXPECT_EQ(find<QLabel>("criticalSummary")->text(), QStringLiteral("Sicherheit: Firewall kritisch"));
    // Notices come helper first, then the store error, then each source error behind a source
    // label, with the markup kept as literal characters.
    EXPECT_EQ(noticeTexts(),
              (QStringList{helperNotice, "Verlauf nicht lesbar", "Hintergrundobjekte: <b>kaputt</b>",
                           "Hintergrundobjekte: <b>kaputt</b>"}));
    // Every label with text shows it as plain text, so the markup in an error never formats the
    // panel.
    for (const auto* label : panel->findChildren<QLabel*>()) {
        if (label->text().isEmpty()) {
            continue;  // a symbol
        }
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    }
}

TEST_F(MenuBarPanelTests, TheSetupLinksFollowFullDiskAccess) {
    system.helper = ostrakit::HelperState::notInstalled();
    // With full disk access present, only the setup link shows for the missing helper.
    ASSERT_NO_FATAL_FAILURE(refresh());
    EXPECT_EQ(find("openFullDiskAccess"), nullptr) << "present is not missing";
    ASSERT_NE(find("openSetup"), nullptr);

    system.fullDiskAccess = false;
    ASSERT_NO_FATAL_FAILURE(refresh());
    auto* access = find<QPushButton>("openFullDiskAccess");
    ASSERT_NE(access, nullptr);
    EXPECT_EQ(access->text(), QStringLiteral("Festplattenvollzugriff öffnen …"));
    // The link signal carries the system settings location to open; only its scheme prefix is
    // checked.
    QSignalSpy links(panel.get(), &MenuBarPanel::linkRequested);
    QTest::mouseClick(access, Qt::LeftButton);
    ASSERT_EQ(links.count(), 1);
    EXPECT_TRUE(links.first().first().toString().startsWith(QStringLiteral("x-apple.systempreferences:")));

    QSignalSpy opened(panel.get(), &MenuBarPanel::mainWindowRequested);
    // The setup link asks for the main window and presents the onboarding model.
    QTest::mouseClick(find<QPushButton>("openSetup"), Qt::LeftButton);
    EXPECT_EQ(opened.count(), 1);
    EXPECT_TRUE(onboarding.isPresented());

    // Once the helper and access are both in order, the setup link and the whole notice block
    // disappear.
    system.helper = ostrakit::HelperState::ready();
    system.fullDiskAccess = true;
    ASSERT_NO_FATAL_FAILURE(refresh());
    EXPECT_EQ(find("openSetup"), nullptr);
    EXPECT_EQ(find("panelNotices"), nullptr);
}

TEST_F(MenuBarPanelTests, ButtonsOpenTheWindowTheSecuritySectionAndQuit) {
    int windows = 0;
    int activations = 0;
    navigator.openWindow = [&] { ++windows; };
    navigator.activateApplication = [&] { ++activations; };
    // Two critical titles are summarised by count, where a single one is named.
    present({}, {"Firewall", "Gatekeeper"});
    EXPECT_EQ(find<QLabel>("criticalSummary")->text(), QStringLiteral("Sicherheit: 2 Prüfungen kritisch"));
    // The security button stores a request for the security section with no record, and calls each
    // navigator hook once.
    QTest::mouseClick(find<QPushButton>("showSecurity"), Qt::LeftButton);
    ASSERT_TRUE(navigator.request());
    EXPECT_EQ(*navigator.request(), (MainWindowRequest{MainSection::security, std::nullopt}));
    EXPECT_EQ(windows, 1);
    EXPECT_EQ(activations, 1);

    auto* open = find<QPushButton>("openMainWindow");
    EXPECT_TRUE(open->isDefault());
    QSignalSpy opened(panel.get(), &MenuBarPanel::mainWindowRequested);
    QTest::mouseClick(open, Qt::LeftButton);
    EXPECT_EQ(opened.count(), 1);
    // The panel is activated so the Return key goes to it and presses its default button.
    panel->activateWindow();
    QTest::keyClick(panel.get(), Qt::Key_Return);
    EXPECT_EQ(opened.count(), 2) << "Return opens the main window";

    QSignalSpy quit(panel.get(), &MenuBarPanel::quitRequested);
    QTest::mouseClick(find<QPushButton>("quit"), Qt::LeftButton);
    EXPECT_EQ(quit.count(), 1);
    EXPECT_EQ(find<QPushButton>("quit")->text(), QStringLiteral("Beenden"));
    // Nothing to scan with without an engine, and no crash.
    QTest::mouseClick(find<QPushButton>("scanNow"), Qt::LeftButton);
    EXPECT_TRUE(panel->isVisible()) << "no button closes the panel";
}

TEST_F(MenuBarPanelTests, APopUpIsPlacedByWhatItIsAboutToShow) {
    panel->hide();
    // The height is read while the panel is hidden and still empty.
    const int emptyHeight = panel->height();
    // While hidden, the panel does not follow the model; five changes make it taller.
    std::vector<ostrakit::HistoryEvent> events;
    for (const char* name : {"Eins", "Zwei", "Drei", "Vier", "Fünf"}) {
        events.push_back({support::UUID::random(), added(appOf(name)), false});
    }
    present(events);
    const QRect area = panel->screen()->availableGeometry();
    // The anchor sits 10 pixels above the bottom of the free area, so the panel must open upward
    // with the height it has after taking in the five changes.
    panel->popUp(QPoint(area.center().x(), area.bottom() - 10));
    ASSERT_TRUE(panel->isVisible());
    EXPECT_GT(panel->height(), emptyHeight);
    EXPECT_EQ(panel->findChildren<ChangeRow*>().size(), 5);
    EXPECT_LE(panel->geometry().bottom(), area.bottom()) << "the whole new height fits above the anchor";
    EXPECT_GE(panel->geometry().top(), area.top());
}

}  // namespace
}  // namespace velmora::app
