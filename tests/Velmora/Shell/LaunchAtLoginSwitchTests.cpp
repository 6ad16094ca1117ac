#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QTest>

#include <memory>

#include "../../Ostrakit/Foundation/TempMac.hpp"
#include "../DrawnColours.hpp"
#include "../QtTestApp.hpp"
#include "../WaitFor.hpp"
#include "Ostrakit/Foundation/LaunchAtLogin.hpp"
#include "Ostrakit/Presentation/OnboardingModel.hpp"
#include "Platform/NotificationCenter.hpp"
#include "Platform/ServiceManager.hpp"
#include "Platform/UserDefaults.hpp"
#include "Platform/Workspace.hpp"
#include "Shared/VelmoraIdentity.hpp"
#include "Velmora/Components/Palette.hpp"
#include "Velmora/Shell/AppModel.hpp"
#include "Velmora/Shell/OnboardingView.hpp"
#include "Velmora/Shell/PrerequisiteServices.hpp"
#include "Velmora/Shell/SettingsView.hpp"
#include "Velmora/Shell/SetupChecklistView.hpp"
#include "Velmora/Shell/SetupStepRow.hpp"

namespace velmora::app {
namespace {

using ostrakit::LoginItemStatus;

constexpr const char* appBundlePath = "/Applications/Velmora.app";

// The start-at-login switch in both windows that show it, over the real services of a simulated Mac:
// however it is turned, the model, the Mac's login item, the status beside it and the drawn switch agree.
class LaunchAtLoginSwitchTests : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::application();
        const std::string bundle(shared::VelmoraIdentity::appBundleIdentifier);
        model = std::make_unique<PrerequisitesModel>(
            PrerequisiteServices::make(
                mac.sharedRoot(), std::make_shared<platform::SimulatedWorkspace>(mac.sharedRoot(), bundle),
                std::make_shared<platform::SimulatedNotificationCenter>(mac.sharedRoot(), bundle, "Velmora",
                                                                        nullptr),
                appBundlePath),
            std::make_shared<ostrakit::HelperActivityLock>(), nullptr, [] {});
    }

    // The login item as the simulated Mac holds it, read anew.
    LoginItemStatus loginItemOfTheMac() const {
        const ostrakit::LaunchAtLogin loginItem{std::make_shared<ostrakit::MainAppServiceRegistration>(
            std::make_shared<platform::SimulatedServiceManager>(
                mac.sharedRoot(), std::string(shared::VelmoraIdentity::appBundleIdentifier), appBundlePath))};
        return loginItem.status();
    }

    // Opens the onboarding sheet or the settings window and returns the window with the switch.
    QWidget* open(bool onboardingSheet) {
        if (onboardingSheet) {
            defaults = platform::UserDefaults::open(
                mac.root(), std::string(shared::VelmoraIdentity::appBundleIdentifier));
            parentWindow = std::make_unique<QWidget>();
            onboarding = std::make_unique<ostrakit::OnboardingModel>(defaults, false, [] {});
            onboardingView = std::make_unique<OnboardingView>(&appModel, model.get(), onboarding.get(),
                                                              parentWindow.get());
            onboarding->setObserver(
                [this](ostrakit::OnboardingModel::Property) { onboardingView->followPresentation(); });
            parentWindow->show();
            // As at launch: the start task reads the prerequisites, then the sheet is offered.
            model->refresh(true);
            onboarding->present();
            checklist = onboardingView->checklist();
            return onboardingView.get();
        }
        settings = std::make_unique<SettingsView>(model.get());
        settings->show();
        checklist = settings->checklist();
        return settings.get();
    }

    ostrakit::testing::TempMac mac;
    std::unique_ptr<PrerequisitesModel> model;
    SetupChecklistView* checklist = nullptr;
    AppModel appModel;
    std::shared_ptr<platform::UserDefaults> defaults;
    std::unique_ptr<QWidget> parentWindow;
    std::unique_ptr<ostrakit::OnboardingModel> onboarding;
    std::unique_ptr<OnboardingView> onboardingView;
    std::unique_ptr<SettingsView> settings;
};

// A check box offers assistive technology its toggle action only.
enum class Way { mouse, spaceKey, accessibleToggle };

const char* nameOf(Way way) {
    switch (way) {
        case Way::mouse:
            return "Maus";
        case Way::spaceKey:
            return "Leertaste";
        case Way::accessibleToggle:
            return "Bedienungshilfe: Umschalten";
    }
    return "";
}

void turn(QCheckBox* toggle, Way way) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(toggle);
    switch (way) {
        case Way::mouse:
            QTest::mouseClick(toggle, Qt::LeftButton);
            break;
        case Way::spaceKey:
            toggle->setFocus(Qt::TabFocusReason);
            QTest::keyClick(toggle, Qt::Key_Space);
            break;
        case Way::accessibleToggle:
            ASSERT_TRUE(accessible->actionInterface()->actionNames().contains(
                QAccessibleActionInterface::toggleAction()));
            accessible->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
            break;
    }
}

TEST_F(LaunchAtLoginSwitchTests, EveryWayOfTurningTheSwitchChangesTheLoginItemAndTheSwitchAgrees) {
    for (const bool onboardingSheet : {true, false}) {
        SCOPED_TRACE(onboardingSheet ? "Einrichtung" : "Einstellungen");
        QWidget* window = open(onboardingSheet);
        ASSERT_TRUE(testing::waitFor([&] { return window->isVisible(); }));
        window->activateWindow();
        ASSERT_TRUE(testing::waitFor([&] { return QApplication::activeWindow() == window; }));
        ASSERT_TRUE(testing::waitFor(
            [&] { return model->launchAtLogin().has_value() && !model->isUpdatingPrerequisites(); },
            std::chrono::seconds(30)))
            << "Die Voraussetzungen wurden nicht gelesen.";
        auto* toggle = checklist->row(3)->findChild<QCheckBox*>(QStringLiteral("launchAtLoginSwitch"));
        ASSERT_NE(toggle, nullptr);
        auto* status = checklist->row(3)->findChild<QLabel*>(QStringLiteral("statusText"));

        for (const Way way : {Way::mouse, Way::spaceKey, Way::accessibleToggle}) {
            SCOPED_TRACE(nameOf(way));
            // On, then off again, each the same way.
            for (const bool on : {true, false}) {
                const LoginItemStatus expected = on ? LoginItemStatus::enabled : LoginItemStatus::disabled;
                ASSERT_NO_FATAL_FAILURE(turn(toggle, way));
                ASSERT_TRUE(testing::waitFor(
                    [&] {
                        return model->launchAtLogin() == expected && !model->isChangingLaunchAtLogin() &&
                               toggle->isEnabled();
                    },
                    std::chrono::seconds(10)))
                    << "Das Modell folgte dem Schalter nicht (" << on << ").";
                EXPECT_EQ(loginItemOfTheMac(), expected);
                EXPECT_EQ(status->text(), on ? QStringLiteral("Aktiv") : QStringLiteral("Aus"));
                EXPECT_EQ(QAccessible::queryAccessibleInterface(toggle)->state().checked, on);
                EXPECT_EQ(testing::DrawnColours::shows(testing::DrawnColours::of(*toggle), Palette::accent()),
                          on);
                if (way == Way::spaceKey) {
                    EXPECT_EQ(QApplication::focusWidget(), toggle)
                        << "Der Fokus blieb nicht auf dem Schalter.";
                }
            }
        }
        window->close();
    }
}

}  // namespace
}  // namespace velmora::app
