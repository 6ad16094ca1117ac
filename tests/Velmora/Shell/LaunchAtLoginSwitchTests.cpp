#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QTest>

#include <cstdlib>
#include <memory>
#include <string>

#include "../../Ostrakit/Foundation/TempMac.hpp"
#include "../DrawnColours.hpp"
#include "../Exposed.hpp"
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

    // Opens the window and waits until the prerequisites are read; returns the switch.
    QCheckBox* openWithSwitch(bool onboardingSheet) {
        QWidget* window = open(onboardingSheet);
        if (!testing::waitFor([&] { return window->isVisible(); })) {
            ADD_FAILURE() << "Das Fenster erschien nicht.";
            return nullptr;
        }
        window->activateWindow();
        if (!testing::waitFor([&] { return QApplication::activeWindow() == window; })) {
            ADD_FAILURE() << "Das Fenster wurde nicht aktiv.";
            return nullptr;
        }
        if (!testing::waitFor(
                [&] { return model->launchAtLogin().has_value() && !model->isUpdatingPrerequisites(); },
                std::chrono::seconds(30))) {
            ADD_FAILURE() << "Die Voraussetzungen wurden nicht gelesen.";
            return nullptr;
        }
        return checklist->row(3)->findChild<QCheckBox*>(QStringLiteral("launchAtLoginSwitch"));
    }

    // Whether the change of the login item to `on` is done and the switch shows it, to the eye and to
    // assistive technology, ready for the next turn.
    bool settled(QCheckBox* toggle, bool on) const {
        const QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(toggle);
        return model->launchAtLogin() == (on ? LoginItemStatus::enabled : LoginItemStatus::disabled) &&
               !model->isChangingLaunchAtLogin() && toggle->isChecked() == on &&
               accessible->state().checked == on && !accessible->state().disabled;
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
        QCheckBox* toggle = openWithSwitch(onboardingSheet);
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
        toggle->window()->close();
    }
}

// A screen reader announces every control the focus lands on. Turning the switch must not send the focus
// to the window's next button while the change runs and back when it is done: the reader would name that
// button first, and a second space key would press it.
TEST_F(LaunchAtLoginSwitchTests, TheFocusStaysOnTheSwitchWhileItsChangeRuns) {
    for (const bool onboardingSheet : {true, false}) {
        SCOPED_TRACE(onboardingSheet ? "Einrichtung" : "Einstellungen");
        QCheckBox* toggle = openWithSwitch(onboardingSheet);
        ASSERT_NE(toggle, nullptr);
        for (const Way way : {Way::spaceKey, Way::accessibleToggle, Way::mouse}) {
            SCOPED_TRACE(nameOf(way));
            for (const bool on : {true, false}) {
                toggle->setFocus(Qt::TabFocusReason);
                ASSERT_TRUE(testing::waitFor([&] { return QApplication::focusWidget() == toggle; }));
                // Named as the reader names them, the moment the focus lands.
                std::string landedOn;
                const auto recording =
                    QObject::connect(qApp, &QApplication::focusChanged, toggle, [&](QWidget*, QWidget* now) {
                        landedOn += "„" +
                                    (now == nullptr ? std::string("nichts")
                                                    : testing::exposedName(now).toStdString() + "“ (" +
                                                          now->objectName().toStdString() + ")") +
                                    " ";
                    });
                ASSERT_NO_FATAL_FAILURE(turn(toggle, way));
                const bool done =
                    testing::waitFor([&] { return settled(toggle, on); }, std::chrono::seconds(10));
                QObject::disconnect(recording);
                ASSERT_TRUE(done) << "Der Schalter kam nicht zur Ruhe (" << on << ").";
                EXPECT_EQ(landedOn, "") << "Der Fokus verließ den Schalter.";
                EXPECT_EQ(QApplication::focusWidget(), toggle);
            }
        }
        toggle->window()->close();
    }
}

// Assistive technology shows and hits the switch where it is drawn: its extents hold the whole track and
// knob, and little around them.
TEST_F(LaunchAtLoginSwitchTests, TheSwitchIsReadWhereItIsDrawn) {
    for (const bool onboardingSheet : {true, false}) {
        SCOPED_TRACE(onboardingSheet ? "Einrichtung" : "Einstellungen");
        QCheckBox* toggle = openWithSwitch(onboardingSheet);
        ASSERT_NE(toggle, nullptr);
        for (const bool on : {true, false}) {
            if (toggle->isChecked() != on) {
                ASSERT_NO_FATAL_FAILURE(turn(toggle, Way::mouse));
                ASSERT_TRUE(testing::waitFor([&] { return settled(toggle, on); }, std::chrono::seconds(10)));
            }
            // The drawn switch: every pixel that differs from the ground it stands on.
            const QImage drawn = testing::DrawnColours::of(*toggle);
            const QColor ground = drawn.pixelColor(0, 0);
            QRect ink;
            for (int y = 0; y < drawn.height(); ++y) {
                for (int x = 0; x < drawn.width(); ++x) {
                    const QColor pixel = drawn.pixelColor(x, y);
                    if (std::abs(pixel.red() - ground.red()) + std::abs(pixel.green() - ground.green()) +
                            std::abs(pixel.blue() - ground.blue()) >
                        24) {
                        ink |= QRect(x, y, 1, 1);
                    }
                }
            }
            ASSERT_GE(ink.width(), 30) << "Kein Schalter gezeichnet.";
            const QRect drawnOnScreen(toggle->mapToGlobal(ink.topLeft()), ink.size());
            const QRect extents = QAccessible::queryAccessibleInterface(toggle)->rect();
            EXPECT_TRUE(extents.contains(drawnOnScreen))
                << "Gelesen " << extents.width() << "×" << extents.height() << " bei " << extents.x() << ","
                << extents.y() << "; gezeichnet " << drawnOnScreen.width() << "×" << drawnOnScreen.height()
                << " bei " << drawnOnScreen.x() << "," << drawnOnScreen.y();
            EXPECT_TRUE(drawnOnScreen.adjusted(-3, -3, 3, 3).contains(extents))
                << "Gelesen " << extents.width() << "×" << extents.height() << ", gezeichnet "
                << drawnOnScreen.width() << "×" << drawnOnScreen.height();
        }
        toggle->window()->close();
    }
}

}  // namespace
}  // namespace velmora::app
