#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <map>

#include "../../Ostrakit/Presentation/ChangeEventFixtures.hpp"
#include "../QtTestApp.hpp"
#include "../WaitFor.hpp"
#include "FakePrerequisites.hpp"
#include "Ostrakit/Presentation/OnboardingModel.hpp"
#include "Ostrakit/Presentation/PresentationSnapshot.hpp"
#include "Support/UUID.hpp"
#include "Velmora/Components/BusyIndicator.hpp"
#include "Velmora/Components/ChangeRow.hpp"
#include "Velmora/Components/NoticeLabel.hpp"
#include "Velmora/Shell/AppModel.hpp"
#include "Velmora/Shell/MainWindowNavigator.hpp"
#include "Velmora/Shell/MenuBarPanel.hpp"
#include "Velmora/Shell/PrerequisitesModel.hpp"

namespace velmora::app {
namespace {

using namespace ostrakit::testing;
using support::Date;

class MemorySettings final : public ostrakit::SettingsStore {
  public:
    std::optional<support::PlistValue> object(std::string_view key) const override {
        const auto found = values.find(std::string(key));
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

class MenuBarPanelTests : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::application();
        panel = std::make_unique<MenuBarPanel>(appModel, prerequisites, &onboarding, navigator,
                                               [] { return Date{9000}; });
        panel->show();
    }

    template <class W = QWidget>
    W* find(const char* name) const {
        return panel->findChild<W*>(QString::fromLatin1(name));
    }

    // The panel's blocks from the top, by object name (layouts' rows by their first widget).
    QStringList blocks() const {
        QStringList names;
        const QWidget* content = find("menuBarContent");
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
        auto snapshot = std::make_shared<ostrakit::PresentationSnapshot>();
        snapshot->metrics.recentChanges = std::move(changes);
        snapshot->security.criticalTitles = std::move(critical);
        appModel.setPresentation(snapshot);
    }

    AppModel appModel;
    testing::FakePrerequisites system;
    std::unique_ptr<PrerequisitesModel> model = system.makeModel();
    PrerequisitesModel& prerequisites = *model;

    // The model reads the fake system again, as it does when the app becomes active.
    void refresh() {
        bool done = false;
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
    EXPECT_EQ(blocks(), (QStringList{"headerDivider", "panelRecentChanges", "buttonDivider"}));
    EXPECT_EQ(find<QLabel>("recentChangesHeading")->text(), QStringLiteral("Letzte Änderungen"));
    EXPECT_EQ(find<QLabel>("recentChangesEmpty")->text(), QStringLiteral("Noch kein Scan durchgeführt."));

    present({});
    EXPECT_EQ(find<QLabel>("recentChangesEmpty")->text(), QStringLiteral("Keine Änderungen seit dem ersten Scan."));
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
        EXPECT_EQ(rows[i]->event().id, events[static_cast<std::size_t>(i)].id);
    }
    EXPECT_EQ(find("recentChangesEmpty"), nullptr);
    for (const auto* row : rows) {
        EXPECT_LE(row->geometry().bottom(), panel->height()) << "every row fits into the panel";
    }
}

TEST_F(MenuBarPanelTests, WhileAScanRunsTheSpinnerShowsAndScanningIsOff) {
    int scans = 0;
    appModel.setScanRequest([&] { ++scans; });
    QTest::mouseClick(find<QPushButton>("scanNow"), Qt::LeftButton);
    EXPECT_EQ(scans, 1);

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
    present({}, {"Firewall"});
    system.helper = ostrakit::HelperState::notInstalled();
    ASSERT_NO_FATAL_FAILURE(refresh());
    const QString helperNotice = *prerequisites.bannerText();
    appModel.setStoreError(QStringLiteral("Verlauf nicht lesbar"));
    ostrakit::MonitoringState state;
    auto snapshot = std::make_shared<ostrakit::Snapshot>();
    snapshot->sourceErrors = {{ostrakit::SourceID::btm(), "<b>kaputt</b>"}, {ostrakit::SourceID::btm(), "<b>kaputt</b>"}};
    state.snapshot = snapshot;
    appModel.setMonitoring(state);

    EXPECT_EQ(blocks(), (QStringList{"panelNotices", "headerDivider", "panelRecentChanges", "buttonDivider"}));
    EXPECT_EQ(find<QLabel>("criticalSummary")->text(), QStringLiteral("Sicherheit: Firewall kritisch"));
    EXPECT_EQ(noticeTexts(), (QStringList{helperNotice, "Verlauf nicht lesbar",
                                          "Hintergrundobjekte: <b>kaputt</b>", "Hintergrundobjekte: <b>kaputt</b>"}));
    for (const auto* label : panel->findChildren<QLabel*>()) {
        if (label->text().isEmpty()) {
            continue;  // a symbol
        }
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    }
}

TEST_F(MenuBarPanelTests, TheSetupLinksFollowFullDiskAccess) {
    system.helper = ostrakit::HelperState::notInstalled();
    ASSERT_NO_FATAL_FAILURE(refresh());
    EXPECT_EQ(find("openFullDiskAccess"), nullptr) << "present is not missing";
    ASSERT_NE(find("openSetup"), nullptr);

    system.fullDiskAccess = false;
    ASSERT_NO_FATAL_FAILURE(refresh());
    auto* access = find<QPushButton>("openFullDiskAccess");
    ASSERT_NE(access, nullptr);
    EXPECT_EQ(access->text(), QStringLiteral("Festplattenvollzugriff öffnen …"));
    QSignalSpy links(panel.get(), &MenuBarPanel::linkRequested);
    QTest::mouseClick(access, Qt::LeftButton);
    ASSERT_EQ(links.count(), 1);
    EXPECT_TRUE(links.first().first().toString().startsWith(QStringLiteral("x-apple.systempreferences:")));

    QSignalSpy opened(panel.get(), &MenuBarPanel::mainWindowRequested);
    QTest::mouseClick(find<QPushButton>("openSetup"), Qt::LeftButton);
    EXPECT_EQ(opened.count(), 1);
    EXPECT_TRUE(onboarding.isPresented());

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
    present({}, {"Firewall", "Gatekeeper"});
    EXPECT_EQ(find<QLabel>("criticalSummary")->text(), QStringLiteral("Sicherheit: 2 Prüfungen kritisch"));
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
    const int emptyHeight = panel->height();
    // While hidden, the panel does not follow the model; five changes make it taller.
    std::vector<ostrakit::HistoryEvent> events;
    for (const char* name : {"Eins", "Zwei", "Drei", "Vier", "Fünf"}) {
        events.push_back({support::UUID::random(), added(appOf(name)), false});
    }
    present(events);
    const QRect area = panel->screen()->availableGeometry();
    panel->popUp(QPoint(area.center().x(), area.bottom() - 10));
    ASSERT_TRUE(panel->isVisible());
    EXPECT_GT(panel->height(), emptyHeight);
    EXPECT_EQ(panel->findChildren<ChangeRow*>().size(), 5);
    EXPECT_LE(panel->geometry().bottom(), area.bottom()) << "the whole new height fits above the anchor";
    EXPECT_GE(panel->geometry().top(), area.top());
}

}  // namespace
}  // namespace velmora::app
