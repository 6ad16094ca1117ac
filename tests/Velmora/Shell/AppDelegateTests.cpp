// The delegate's answers to the platform on an empty simulated Mac: notification clicks through the real
// notification centre (its desktop service faked, as no session bus is here), and what closing the last
// window means with and without a tray.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QSignalSpy>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "../QtTestApp.hpp"
#include "../WaitFor.hpp"
#include "EmptyMacFolder.hpp"
#include "Ostrakit/Presentation/OnboardingModel.hpp"
#include "Platform/DesktopNotificationService.hpp"
#include "Platform/NotificationCenter.hpp"
#include "Platform/SystemRoot.hpp"
#include "Platform/UserDefaults.hpp"
#include "Platform/Workspace.hpp"
#include "Simulator/MacPreset.hpp"
#include "Support/PlistValue.hpp"
#include "Velmora/Screens/DashboardView.hpp"
#include "Velmora/Shell/AppDelegate.hpp"
#include "Velmora/Shell/RootView.hpp"
#include "Velmora/Shell/VelmoraApp.hpp"

namespace velmora::app {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The desktop's notification service as far as a click needs it.
class FakeDesktopService final : public platform::DesktopNotificationService {
  public:
    bool isAvailable() override { return true; }
    std::optional<std::vector<std::string>> capabilities() override { return std::vector<std::string>{"actions"}; }
    std::variant<std::uint32_t, std::string> notify(const platform::DesktopNotification&) override {
        std::lock_guard lock(mutex_);
        return ++lastID_;
    }
    void setListener(Listener listener) override {
        std::lock_guard lock(mutex_);
        listener_ = std::move(listener);
    }
    void click(std::uint32_t id, const std::string& action) {
        Listener listener;
        {
            std::lock_guard lock(mutex_);
            listener = listener_;
        }
        if (listener.actionInvoked) {
            listener.actionInvoked(id, action);
        }
    }
    std::uint32_t lastID() {
        std::lock_guard lock(mutex_);
        return lastID_;
    }

  private:
    std::mutex mutex_;
    std::uint32_t lastID_ = 0;
    Listener listener_;
};

class AppDelegateTests : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { emptyMac = std::make_unique<testing::EmptyMacFolder>("velmora-delegate"); }
    static void TearDownTestSuite() { emptyMac.reset(); }

    void SetUp() override {
        testing::application();
        root = std::make_shared<const platform::SystemRoot>(emptyMac->mac());
        center = std::make_shared<platform::SimulatedNotificationCenter>(root, "de.quenlid.Velmora", "Velmora", service);
        AppDelegate::Environment environment;
        environment.root = root;
        environment.workspace = std::make_shared<platform::SimulatedWorkspace>(root, "de.quenlid.Velmora");
        environment.notificationCenter = center;
        static int counter = 0;
        environment.storage = ostrakit::StorageLocation::at("/Users/Shared/velmora-delegate-" + std::to_string(++counter));
        delegate = std::make_unique<AppDelegate>(std::move(environment));
    }

    // A notification as the engine's notifier would post it, with this user info.
    std::uint32_t post(support::PlistValue::Dictionary userInfo) {
        platform::NotificationRequest request;
        request.identifier = "n" + std::to_string(service->lastID() + 1);
        request.content.title = "Neue Änderung";
        request.content.userInfo = std::move(userInfo);
        EXPECT_EQ(center->add(request), std::nullopt);
        return service->lastID();
    }

    static inline std::unique_ptr<testing::EmptyMacFolder> emptyMac;
    std::shared_ptr<const platform::SystemRoot> root;
    std::shared_ptr<FakeDesktopService> service = std::make_shared<FakeDesktopService>();
    std::shared_ptr<platform::SimulatedNotificationCenter> center;
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(AppDelegateTests, AClickOnANotificationOpensTheMainWindowAtItsDestination) {
    int opened = 0;
    delegate->navigator().openWindow = [&] { ++opened; };
    delegate->applicationDidFinishLaunching();
    using Dictionary = support::PlistValue::Dictionary;
    struct Case {
        const char* name;
        Dictionary userInfo;
        MainWindowRequest expected;
    };
    const std::vector<Case> cases{
        {"a security check", {{"destination", support::PlistValue("securityCheck:firewall")}},
         {MainSection::security, std::string("firewall")}},
        {"an application", {{"destination", support::PlistValue("installedApp:/Applications/Notizwerk.app")}},
         {MainSection::apps, std::string("/Applications/Notizwerk.app")}},
        {"the history", {{"destination", support::PlistValue("history")}}, {MainSection::history, std::nullopt}},
        {"an unknown destination", {{"destination", support::PlistValue("securityCheck:unbekannt")}},
         {MainSection::history, std::nullopt}},
        {"no destination", {}, {MainSection::history, std::nullopt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delegate->navigator().setRequest(std::nullopt);
        const int before = opened;
        const std::uint32_t id = post(c.userInfo);
        service->click(id, "default");
        ASSERT_TRUE(testing::waitFor([&] { return delegate->navigator().request().has_value(); }));
        EXPECT_EQ(delegate->navigator().request(), c.expected);
        EXPECT_EQ(opened, before + 1);
    }

    // Dismissing (any other action) does nothing.
    delegate->navigator().setRequest(std::nullopt);
    service->click(post({{"destination", support::PlistValue("history")}}), "dismiss");
    QTest::qWait(50);
    EXPECT_EQ(delegate->navigator().request(), std::nullopt);
}

TEST_F(AppDelegateTests, ClosingTheLastWindowQuitsOnlyWhereNoTrayLeadsBack) {
    for (const bool tray : {true, false}) {
        SCOPED_TRACE(tray ? "with a tray" : "without a tray");
        SetUp();
        VelmoraApp scenes(*delegate);
        scenes.setTrayAvailability([tray] { return tray; });
        EXPECT_FALSE(delegate->applicationShouldTerminateAfterLastWindowClosed());
        scenes.showMainWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&scenes.mainWindow()));
        QSignalSpy ended(delegate.get(), &AppDelegate::mayTerminate);
        scenes.mainWindow().close();
        QCoreApplication::processEvents();
        EXPECT_EQ(delegate->isTerminating(), !tray);
        if (!tray) {
            // Without an engine started there is nothing to drain or stop: the end comes at once.
            EXPECT_TRUE(ended.count() > 0 || ended.wait(30'000));
        }
    }
}

TEST_F(AppDelegateTests, TheOverviewsSetupAndPrivacyRequestsOpenTheOnboardingAndTheMacsSettings) {
    AppDelegate::Environment environment;
    environment.root = root;
    environment.workspace = std::make_shared<platform::SimulatedWorkspace>(root, "de.quenlid.Velmora");
    environment.notificationCenter = center;
    environment.storage = ostrakit::StorageLocation::at("/Users/Shared/velmora-delegate-overview");
    environment.defaults = platform::UserDefaults::open(*root, "de.quenlid.Velmora");
    ASSERT_NE(environment.defaults, nullptr);
    AppDelegate withSettings(std::move(environment));
    VelmoraApp scenes(withSettings);
    auto* overview = qobject_cast<DashboardView*>(scenes.mainWindow().screen(MainSection::overview));
    ASSERT_NE(overview, nullptr);
    ASSERT_NE(withSettings.onboarding(), nullptr);
    EXPECT_FALSE(withSettings.onboarding()->isPresented());

    emit overview->setupRequested();
    EXPECT_TRUE(withSettings.onboarding()->isPresented());
    EXPECT_TRUE(scenes.mainWindow().windowModel()->isPresentingSheet());

    const std::string link = "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles";
    emit overview->openURLRequested(QString::fromStdString(link));
    const std::string opened = readFile(*root->resolve("/.simulator/opened-links.jsonl"));
    EXPECT_NE(opened.find("Privacy_AllFiles"), std::string::npos) << opened;
}

}  // namespace
}  // namespace velmora::app
