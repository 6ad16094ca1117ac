#pragma once

#include <functional>
#include <memory>

#include <QList>
#include <QObject>
#include <QSize>

class QAction;
class QMenu;

namespace velmora::app {

class AppCommands;
class AppDelegate;
class MenuBarLabel;
class MenuBarPanel;
class OnboardingView;
class RootView;
class ScanCommands;
class SettingsView;

// The application's scenes over the delegate's models: the one main window (title "Velmora", first
// 1100 × 720, never below 900 × 600) with its menu commands, the tray item with its panel, and the
// settings window. The main window exists once; opening it again shows it. Quitting goes through the
// delegate, which defers it until the actions have drained.
class VelmoraApp : public QObject {
    Q_OBJECT
  public:
    static constexpr QSize defaultSize{1100, 720};
    static constexpr QSize minimumSize{900, 600};

    // Over a complete delegate.
    explicit VelmoraApp(AppDelegate& delegate, QObject* parent = nullptr);
    // The same in parts, each short enough for one turn of the event loop: the constructor makes the main
    // window (not shown); buildNextPart() puts in the screens, then the onboarding sheet, then the tray
    // item and the menu commands. The launch builds what is left first.
    enum class Building { inParts };
    static constexpr Building inParts = Building::inParts;
    VelmoraApp(AppDelegate& delegate, Building, QObject* parent = nullptr);
    ~VelmoraApp() override;

    // Builds the next part; false once the scenes are complete (at once for scenes built whole).
    bool buildNextPart();
    bool isBuilt() const { return builtParts_ >= partCount; }

    RootView& mainWindow() const { return *window_; }
    // The settings window and the tray panel are made the first time they are needed.
    SettingsView& settingsWindow();
    MenuBarLabel& menuBarLabel() const { return *trayLabel_; }
    MenuBarPanel& menuBarPanel();
    // None without settings, or before its part is built.
    OnboardingView* onboardingView() const { return onboardingView_.get(); }
    ScanCommands& scanCommands() const { return *scanCommands_; }
    AppCommands& appCommands() const { return *appCommands_; }
    QAction* settingsAction() const { return settingsAction_; }
    QAction* quitAction() const { return quitAction_; }

    // Puts the tray item up (where there is a tray), opens the main window and runs its start task:
    // the prerequisites are read and the onboarding is offered when a step needs the user.
    void launch();
    // The launch in two steps, for a turn of the event loop between them: the window's first paint
    // and the prerequisites' answer then never share one.
    void showWindows();
    void runStartTask();
    // Opens the main window, or brings the open one to the front.
    void showMainWindow();
    // The application was made active from outside (ActivationRequests): the main window comes to the
    // front, and the prerequisites are read again without resetting the helper's state, since the user
    // may have changed them elsewhere.
    void activateFromOutside();
    void showSettings();
    // Whether the desktop has a tray to put the item into (asked at launch and when the last window
    // closes); the platform's answer unless replaced.
    void setTrayAvailability(std::function<bool()> available) { trayAvailable_ = std::move(available); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildScreens();
    void buildOnboarding();
    void buildTrayAndMenus();
    void buildMenus();
    // Settings, quit and scan: the commands that work from every window.
    QList<QAction*> applicationCommands() const;
    void attachCommands(QWidget* window) const;

    AppDelegate& delegate_;
    bool isSettingsVisible() const;

    static constexpr int partCount = 3;
    int builtParts_ = 0;
    std::unique_ptr<RootView> window_;
    std::unique_ptr<OnboardingView> onboardingView_;
    std::unique_ptr<SettingsView> settings_;
    std::unique_ptr<MenuBarLabel> trayLabel_;
    std::unique_ptr<MenuBarPanel> trayPanel_;
    ScanCommands* scanCommands_ = nullptr;
    AppCommands* appCommands_ = nullptr;
    QAction* settingsAction_ = nullptr;
    QAction* quitAction_ = nullptr;
    std::function<bool()> trayAvailable_;
};

}  // namespace velmora::app
