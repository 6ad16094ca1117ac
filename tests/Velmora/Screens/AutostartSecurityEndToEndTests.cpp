// The autostart and security screens in the real application on a fresh demo Mac: the delegate builds
// the whole graph (engine, sources, action coordinator, helper client) and the main window, the
// stand-in tools change the Mac, and the real helper runs on demand over its Unix socket. This test
// program plays the signed app, known to the helper by the content hash of its executable.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QLabel>
#include <QObject>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../QtTestApp.hpp"
#include "../Scanned.hpp"
#include "../WaitFor.hpp"
#include "Ostrakit/Presentation/ActionRunner.hpp"
#include "Ostrakit/Presentation/PresentationSnapshot.hpp"
#include "Ostrakit/Presentation/SetupChecklist.hpp"
#include "Platform/NotificationCenter.hpp"
#include "Platform/SystemRoot.hpp"
#include "Platform/Workspace.hpp"
#include "Shared/VelmoraIdentity.hpp"
#include "Simulator/DaemonApproval.hpp"
#include "Simulator/MacPreset.hpp"
#include "Simulator/StateFile.hpp"
#include "Simulator/Tools/StandInTools.hpp"
#include "Velmora/Components/ActionConfirmationSheet.hpp"
#include "Velmora/Components/ActionResultBanner.hpp"
#include "Velmora/Components/ActionResultContainer.hpp"
#include "Velmora/Components/ConfirmationButtonRow.hpp"
#include "Velmora/Screens/AutostartDetailView.hpp"
#include "Velmora/Screens/AutostartView.hpp"
#include "Velmora/Screens/SecurityCheckRow.hpp"
#include "Velmora/Screens/SecurityView.hpp"
#include "Velmora/Shell/AppDelegate.hpp"
#include "Velmora/Shell/AppModel.hpp"
#include "Velmora/Navigation/MainWindowModel.hpp"
#include "Velmora/Shell/PrerequisitesModel.hpp"
#include "Velmora/Shell/RootView.hpp"
#include "Velmora/App/VelmoraApp.hpp"
#include "tests/Ostrakit/HelperClient/InstalledVelmora.hpp"

namespace velmora::app {
namespace {

namespace fs = std::filesystem;
using Calls = std::vector<std::vector<std::string>>;

constexpr int scanWait = 60'000;
// After the result: the confirming scan has been taken, only its presentation may still be on its way.
constexpr int presentationWait = 15'000;

// What the window showed of one item at the moment the banner with its action's outcome first appeared,
// and whether a removed item ever came back afterwards.
struct ResultMoment {
    bool seen = false;
    bool listed = false;
    bool presented = false;
    std::optional<bool> presentedEnabled;
    bool cameBack = false;
    // The handlers that fill this in are connected through it and go with it: the window and the
    // model outlive the test's body, and signals still come during the tear-down.
    QObject scope;
};

class AutostartSecurityEndToEndTests : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::application();
        std::string pattern = (fs::temp_directory_path() / "velmora-screens-e2e-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        base = pattern;
        root = base / "mac";
        sim::MacBuilder::Options options;
        options.systool = fs::path(VELMORA_BINARY_DIR) / "Simulator" / "velmora-systool";
        sim::MacPresets::create(root, sim::MacPreset::demo, sim::MacPresets::defaultSeed, options);
        ostrakit::testing::installVelmoraWithRealHelper(base, root);
        ostrakit::testing::signThisProgramAsVelmora(root);
        sim::DaemonApproval::setDaemonsRequireApproval(root, false);
        macRoot = std::make_shared<const platform::SystemRoot>(root);

        AppDelegate::Environment environment;
        environment.root = macRoot;
        environment.workspace = std::make_shared<platform::SimulatedWorkspace>(
            macRoot, std::string(shared::VelmoraIdentity::appBundleIdentifier));
        environment.notificationCenter = std::make_shared<platform::SimulatedNotificationCenter>(
            macRoot, std::string(shared::VelmoraIdentity::appBundleIdentifier), "Velmora", nullptr);
        delegate = std::make_unique<AppDelegate>(std::move(environment));
        scenes = std::make_unique<VelmoraApp>(*delegate);
        window().resize(1100, 720);
        window().show();
        delegate->applicationDidFinishLaunching();
        ASSERT_TRUE(testing::waitFor([&] { return hasScanned(); }, scanWait)) << "Der erste Scan kam nicht an.";
        fs::remove(sim::StateFile::path(root, sim::StandInTools::callLogFileName));
    }

    void TearDown() override {
        if (delegate) {
            bool mayEnd = false;
            QObject::connect(delegate.get(), &AppDelegate::mayTerminate, [&] { mayEnd = true; });
            delegate->applicationShouldTerminate();
            EXPECT_TRUE(testing::waitFor([&] { return mayEnd; }, scanWait));
        }
        scenes.reset();
        delegate.reset();
        if (macRoot) {
            ostrakit::testing::terminateStartedHelpers(*macRoot);
        }
        std::error_code error;
        fs::remove_all(base, error);
    }

    RootView& window() { return scenes->mainWindow(); }
    AppModel& appModel() { return delegate->appModel(); }
    bool hasScanned() {
        return appModel().presentation() && appModel().monitoring().lastCheckedAt &&
               !appModel().monitoring().isScanning;
    }
    ::testing::AssertionResult scanned() { return testing::scanned(appModel(), std::chrono::milliseconds(scanWait)); }

    AutostartView* autostartScreen() {
        return qobject_cast<AutostartView*>(window().screen(MainSection::autostart));
    }
    SecurityView* securityScreen() { return qobject_cast<SecurityView*>(window().screen(MainSection::security)); }

    // The item as the current presentation has it; null when it is gone.
    const ostrakit::AutostartItem* presented(const std::string& id) {
        if (!appModel().presentation()) {
            return nullptr;
        }
        for (const auto& section : appModel().presentation()->autostartSections) {
            for (const auto& item : section.items) {
                if (item->id() == id) {
                    return &*item;
                }
            }
        }
        return nullptr;
    }

    Calls launchctlCalls() const {
        Calls calls;
        std::ifstream log(sim::StateFile::path(root, sim::StandInTools::callLogFileName));
        for (std::string line; std::getline(log, line);) {
            const auto entry = nlohmann::json::parse(line);
            if (entry.at("tool") == "/bin/launchctl") {
                calls.push_back(entry.at("arguments").get<std::vector<std::string>>());
            }
        }
        return calls;
    }

    // Opens the autostart section on the item, asks for `button` in its pane and confirms the sheet.
    void confirmInPane(const std::string& id, const char* button) {
        window().windowModel()->show(MainSection::autostart);
        window().windowModel()->setFocusedRecordID(id);
        auto* screen = autostartScreen();
        ASSERT_NE(screen, nullptr);
        ASSERT_NE(screen->detailView(), nullptr);
        ASSERT_EQ(screen->detailView()->item().id(), id);
        auto* control = screen->detailView()->findChild<QPushButton*>(QString::fromLatin1(button));
        ASSERT_NE(control, nullptr);
        ASSERT_TRUE(control->isEnabled());
        control->click();
        auto* sheet = screen->confirmationSheet();
        ASSERT_NE(sheet, nullptr);
        sheet->buttonRow()->confirmButton()->click();
    }

    // Notes what the window shows of the item when the autostart banner first appears, and whether a
    // later presentation brings a removed item back.
    void watch(const std::string& id, ResultMoment& moment) {
        // The screen is made when first asked for; its handlers must come before the test's.
        ASSERT_NE(autostartScreen(), nullptr);
        const auto look = [this, id, &moment] {
            if (!moment.seen && autostartScreen()->resultContainer()->isShowingResult()) {
                moment.seen = true;
                moment.listed = autostartScreen()->model()->list()->indexOf(id).isValid();
                const auto* item = presented(id);
                moment.presented = item != nullptr;
                moment.presentedEnabled = item ? std::optional<bool>(item->isEnabled) : std::nullopt;
            } else if (moment.seen && presented(id) && !moment.presentedEnabled) {
                moment.cameBack = true;
            }
        };
        // After the screen's own handlers, which were connected first.
        QObject::connect(&appModel(), &AppModel::actionsChanged, &moment.scope, look);
        QObject::connect(&appModel(), &AppModel::presentationChanged, &moment.scope, look);
    }

    fs::path base, root;
    std::shared_ptr<const platform::SystemRoot> macRoot;
    std::unique_ptr<AppDelegate> delegate;
    std::unique_ptr<VelmoraApp> scenes;
};


TEST_F(AutostartSecurityEndToEndTests, DisablingAUserAgentRunsLaunchctlAndTheResultFollowsTheConfirmedState) {
    const std::string id = "launchAgent|user|de.datenfalke.sync";
    ASSERT_NE(presented(id), nullptr);
    ASSERT_TRUE(presented(id)->isEnabled);

    ResultMoment moment;
    watch(id, moment);
    confirmInPane(id, "autostartToggleButton");

    auto* banner = autostartScreen()->resultContainer();
    ASSERT_TRUE(testing::waitFor([&] { return banner->isShowingResult(); }, scanWait));
    EXPECT_EQ(banner->banner()->textLabel()->text().toStdString(), "„de.datenfalke.sync“ wurde deaktiviert.");
    // The confirming scan reached the window before the runner's completion did.
    ASSERT_TRUE(moment.seen);
    EXPECT_TRUE(moment.presented);
    EXPECT_EQ(moment.presentedEnabled, std::optional<bool>(false));
    ASSERT_TRUE(testing::waitFor([&] { return presented(id) && !presented(id)->isEnabled; }, presentationWait))
        << banner->banner()->textLabel()->text().toStdString();
    ASSERT_NE(autostartScreen()->detailView(), nullptr);
    EXPECT_EQ(
        autostartScreen()->detailView()->findChild<QPushButton*>(QStringLiteral("autostartToggleButton"))->text().toStdString(),
        "Aktivieren");

    const auto calls = launchctlCalls();
    const auto bootout = std::find_if(calls.begin(), calls.end(), [](const auto& call) {
        return !call.empty() && (call[0] == "bootout" || call[0] == "disable");
    });
    EXPECT_NE(bootout, calls.end()) << ::testing::PrintToString(calls);
    bool disabled = false;
    for (const auto& call : calls) {
        if (call.size() >= 2 && call[0] == "disable" && call[1].ends_with("/de.datenfalke.sync")) {
            disabled = true;
        }
    }
    EXPECT_TRUE(disabled) << ::testing::PrintToString(calls);
}

TEST_F(AutostartSecurityEndToEndTests, ARemovedAgentIsGoneWhenTheResultArrivesAndNeverComesBack) {
    const std::string id = "launchAgent|user|de.heimwerker.watch";
    ASSERT_NE(presented(id), nullptr);

    ResultMoment moment;
    watch(id, moment);
    confirmInPane(id, "autostartRemoveButton");

    auto* banner = autostartScreen()->resultContainer();
    ASSERT_TRUE(testing::waitFor([&] { return banner->isShowingResult(); }, scanWait));
    EXPECT_EQ(banner->banner()->textLabel()->text().toStdString(),
              "„de.heimwerker.watch“ wurde entfernt. Wiederherstellen ist im Verlauf möglich.");
    ASSERT_TRUE(moment.seen);
    EXPECT_FALSE(moment.presented);
    EXPECT_FALSE(moment.listed);
    ASSERT_TRUE(testing::waitFor([&] { return presented(id) == nullptr; }, presentationWait))
        << banner->banner()->textLabel()->text().toStdString();
    // The pane falls back to its hint; the selection waits for the item to return.
    EXPECT_EQ(autostartScreen()->detailView(), nullptr);
    EXPECT_EQ(autostartScreen()->model()->selection(), std::optional<std::string>(id));

    // A later scan does not bring it back either.
    appModel().scanNow();
    QTest::qWait(200);
    ASSERT_TRUE(testing::waitFor([&] { return hasScanned(); }, scanWait));
    EXPECT_FALSE(moment.cameBack);
    const auto plist = macRoot->resolve(macRoot->homeDirectory() + "/Library/LaunchAgents/de.heimwerker.watch.plist");
    ASSERT_TRUE(plist.has_value());
    EXPECT_FALSE(fs::exists(*plist));
    bool bootedOut = false;
    for (const auto& call : launchctlCalls()) {
        bootedOut = bootedOut || (!call.empty() && call[0] == "bootout");
    }
    EXPECT_TRUE(bootedOut) << ::testing::PrintToString(launchctlCalls());
}

TEST_F(AutostartSecurityEndToEndTests, TheFirewallIsSwitchedOnThroughTheRealHelper) {
    auto& prerequisites = delegate->prerequisites();
    // An install is skipped while another update of the prerequisites runs (the start-up's own read, or
    // one the window's activation started); it is then asked for again, as a user would click again.
    // The new daemon's first answer may also take longer than the probe's limit on a busy machine; the
    // state is then read again, as the window does when it becomes active.
    bool installAsked = false;
    ASSERT_TRUE(testing::waitFor(
        [&] {
            if (prerequisites.helperState() == std::optional(ostrakit::HelperState::ready())) {
                return true;
            }
            if (prerequisites.isUpdatingPrerequisites()) {
                return false;
            }
            if (!installAsked || prerequisites.helperState() == std::optional(ostrakit::HelperState::notInstalled())) {
                installAsked = true;
                prerequisites.perform(ostrakit::SetupChecklist::Action{ostrakit::SetupChecklist::Action::Helper{}});
            } else {
                prerequisites.refresh(false, {});
            }
            return false;
        },
        scanWait))
        << (prerequisites.helperState() ? prerequisites.helperState()->description() : std::string("unbekannt"))
        << ", updating: " << prerequisites.isUpdatingPrerequisites() << ", "
        << (prerequisites.errorMessage() ? *prerequisites.errorMessage() : std::string("kein Fehler"));

    // The installation asked for a scan of its own. Once it is over, the scan that confirms the fix is
    // the only one the fix waits for, not the second in a row.
    ASSERT_TRUE(scanned());

    window().windowModel()->show(MainSection::security);
    auto* screen = securityScreen();
    ASSERT_NE(screen, nullptr);
    const auto offerToSwitchOn = [&]() -> QPushButton* {
        const auto* row = screen->row("firewall");
        if (row == nullptr || row->check().tone != ostrakit::PresentationTone::critical) {
            return nullptr;
        }
        for (auto* button : row->offerButtons()) {
            if (button->text() == QStringLiteral("Firewall einschalten")) {
                return button;
            }
        }
        return nullptr;
    };
    // The firewall is off and offered to be switched on. A read that got no answer in its time on a
    // loaded machine leaves the state unknown for that scan; the next one reads it again.
    QPushButton* enable = offerToSwitchOn();
    for (int rescans = 0; enable == nullptr && rescans < 3; ++rescans) {
        ASSERT_TRUE(scanned());
        enable = offerToSwitchOn();
    }
    ASSERT_NE(enable, nullptr);
    ASSERT_TRUE(enable->isEnabled());
    const auto clicked = std::chrono::steady_clock::now();
    enable->click();

    ASSERT_TRUE(testing::waitFor([&] { return screen->resultContainer()->isShowingResult(); }, scanWait));
    const auto waited = std::chrono::steady_clock::now() - clicked;
    const auto* result = &*screen->resultContainer()->banner()->result();
    // The firewall row as the screen shows it: switched on, it no longer offers to switch it on.
    const auto showsFirewallOn = [&] {
        const auto* row = screen->row("firewall");
        return row != nullptr && row->check().tone != ostrakit::PresentationTone::critical &&
               std::ranges::none_of(row->offerButtons(), [](const QPushButton* button) {
                   return button->text() == QStringLiteral("Firewall einschalten");
               });
    };
    if (result->text == ostrakit::ActionCoordinator::pendingText) {
        // On a loaded machine the confirming scan can take longer than the app waits for it; the banner
        // then says so, but never before that time is up, and the screen shows the firewall on once that
        // scan is in.
        EXPECT_GE(waited, ostrakit::ActionCoordinator::defaultVerificationTimeout);
        EXPECT_TRUE(testing::waitFor(showsFirewallOn, scanWait));
    } else {
        EXPECT_EQ(result->tone, ostrakit::PresentationTone::positive) << result->text;
        EXPECT_EQ(result->text,
                  std::string(ostrakit::ActionOutcomePresentation::doneText(ostrakit::SecurityAction::enableFirewall)));
        // The confirmed state is on the screen with the banner.
        EXPECT_TRUE(showsFirewallOn());
    }
    // A fix's result belongs to the security screen only.
    EXPECT_FALSE(autostartScreen()->resultContainer()->isShowingResult());
}

}  // namespace
}  // namespace velmora::app
