#include "Velmora/App/VelmoraApp.hpp"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QSystemTrayIcon>

#include "Ostrakit/Presentation/OnboardingModel.hpp"
#include "Ostrakit/Presentation/SetupChecklist.hpp"
#include "Platform/Workspace.hpp"
#include "Velmora/Components/FirstPaint.hpp"
#include "Velmora/Components/PlainText.hpp"
#include "Velmora/Screens/DashboardView.hpp"
#include "Velmora/Screens/ScreenSet.hpp"
#include "Velmora/Shell/AppCommands.hpp"
#include "Velmora/Shell/AppDelegate.hpp"
#include "Velmora/Shell/MenuBarLabel.hpp"
#include "Velmora/Shell/MenuBarPanel.hpp"
#include "Velmora/Shell/OnboardingView.hpp"
#include "Velmora/Shell/RootView.hpp"
#include "Velmora/Shell/ScanCommands.hpp"
#include "Velmora/Shell/SettingsView.hpp"

namespace velmora::app {

VelmoraApp::VelmoraApp(AppDelegate& delegate, QObject* parent) : VelmoraApp(delegate, inParts, parent) {
    while (buildNextPart()) {
    }
}

VelmoraApp::VelmoraApp(AppDelegate& delegate, Building, QObject* parent)
    : QObject(parent), delegate_(delegate), trayAvailable_(&QSystemTrayIcon::isSystemTrayAvailable) {
    MainWindowNavigator& navigator = delegate_.navigator();
    // The window's title names the section shown; the app's name stands beside it.
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Velmora"));
    window_ = std::make_unique<RootView>(&delegate_.appModel(), &navigator);
    window_->setObjectName(QStringLiteral("main"));
    window_->setMinimumSize(minimumSize);
    window_->resize(defaultSize);
    navigator.openWindow = [this] { showMainWindow(); };
    navigator.activateApplication = [this] {
        window_->raise();
        window_->activateWindow();
    };
}

bool VelmoraApp::buildNextPart() {
    switch (builtParts_) {
        case 0:
            buildScreens();
            break;
        case 1:
            buildOnboarding();
            break;
        case 2:
            buildTrayAndMenus();
            break;
        default:
            return false;
    }
    ++builtParts_;
    return !isBuilt();
}

void VelmoraApp::buildScreens() {
    AppModel& appModel = delegate_.appModel();
    ScreenSet::install(*window_, appModel, delegate_.prerequisites());
    // The overview's banner: the setup opens over the window, the privacy pane only in the Mac's settings.
    if (auto* overview = qobject_cast<DashboardView*>(window_->screen(MainSection::overview))) {
        connect(overview, &DashboardView::setupRequested, this, [this] {
            if (ostrakit::OnboardingModel* onboarding = delegate_.onboarding()) {
                onboarding->present();
            } else {
                showSettings();
            }
        });
        connect(overview, &DashboardView::openURLRequested, this, [this](const QString& url) {
            if (const auto& workspace = delegate_.appModel().workspace()) {
                workspace->openSettingsLink(url.toStdString());
            }
        });
    }
}

void VelmoraApp::buildOnboarding() {
    if (ostrakit::OnboardingModel* onboarding = delegate_.onboarding()) {
        onboardingView_ = std::make_unique<OnboardingView>(&delegate_.appModel(), &delegate_.prerequisites(),
                                                           onboarding, window_.get());
        // Styled and laid out now, in a turn of its own: on a first start the sheet opens in the same turn
        // as the setup check's answer, which should then only have to show it.
        onboardingView_->ensurePolished();
        onboardingView_->layout()->activate();
        onboarding->setObserver([view = onboardingView_.get(), window = window_.get(), onboarding](
                                    ostrakit::OnboardingModel::Property) {
            window->setOnboardingPresented(onboarding->isPresented());
            view->followPresentation();
        });
    }
}

void VelmoraApp::buildTrayAndMenus() {
    AppModel& appModel = delegate_.appModel();
    MainWindowNavigator& navigator = delegate_.navigator();
    // The tray item hands the window's opening to the navigator each time it is shown.
    trayLabel_ = std::make_unique<MenuBarLabel>(appModel, navigator, [this] { showMainWindow(); });
    connect(trayLabel_.get(), &MenuBarLabel::activated, this, [this](QRect geometry) {
        menuBarPanel().popUp(geometry.isValid() ? QPoint(geometry.center().x(), geometry.bottom()) : QCursor::pos());
    });

    scanCommands_ = new ScanCommands(appModel, this);
    appCommands_ = new AppCommands(this);
    buildMenus();

    // Closing the window leaves the app running behind its tray item; without a tray there would be no
    // way back, so there closing the last of its windows is a quit request.
    QApplication::setQuitOnLastWindowClosed(false);
    window_->installEventFilter(this);
    connect(&delegate_, &AppDelegate::mayTerminate, qApp, &QCoreApplication::quit);
}

VelmoraApp::~VelmoraApp() {
    delegate_.navigator().openWindow = nullptr;
    delegate_.navigator().activateApplication = nullptr;
}

bool VelmoraApp::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Close && (watched == window_.get() || (settings_ && watched == settings_.get()))) {
        // Looked at once the window is gone from the screen.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!window_->isVisible() && !isSettingsVisible() && !trayAvailable_()) {
                    delegate_.applicationShouldTerminate();
                }
            },
            Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

void VelmoraApp::buildMenus() {
    QMenuBar* bar = window_->menuBar();
    // On the Mac the bar is the app's own; here it sits in the window, and a reader meets it there.
    bar->setAccessibleName(QStringLiteral("Velmora"));
    QMenu* appMenu = bar->addMenu(PlainText::buttonText(QStringLiteral("Velmora")));
    settingsAction_ = appMenu->addAction(PlainText::buttonText(QStringLiteral("Einstellungen …")));
    settingsAction_->setObjectName(QStringLiteral("settingsCommand"));
    settingsAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    connect(settingsAction_, &QAction::triggered, this, &VelmoraApp::showSettings);
    appMenu->addSeparator();
    quitAction_ = appMenu->addAction(PlainText::buttonText(QStringLiteral("Velmora beenden")));
    quitAction_->setObjectName(QStringLiteral("quitCommand"));
    quitAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quitAction_, &QAction::triggered, &delegate_, &AppDelegate::applicationShouldTerminate);

    // The removal command follows the edit commands, the scan command the view commands.
    QMenu* edit = bar->addMenu(PlainText::buttonText(QStringLiteral("Bearbeiten")));
    edit->addSeparator();
    edit->addAction(appCommands_->removeAppAction());
    QMenu* view = bar->addMenu(PlainText::buttonText(QStringLiteral("Darstellung")));
    view->addAction(scanCommands_->scanAction());

    // The menu bar belongs to the application, not to the main window: its commands answer their keys in
    // every window of the app (the main window also while it is closed, its sheets, the settings).
    for (QAction* command : applicationCommands()) {
        command->setShortcutContext(Qt::ApplicationShortcut);
    }
    attachCommands(window_.get());
    attachCommands(onboardingView_.get());
    attachCommands(settings_.get());
}

QList<QAction*> VelmoraApp::applicationCommands() const {
    if (scanCommands_ == nullptr) {
        return {};
    }
    return {settingsAction_, quitAction_, scanCommands_->scanAction()};
}

void VelmoraApp::attachCommands(QWidget* window) const {
    // A shortcut counts only where one of its action's widgets is visible and not behind a modal sheet,
    // so each window carries the commands itself.
    if (window != nullptr) {
        window->addActions(applicationCommands());
    }
}

void VelmoraApp::launch() {
    showWindows();
    runStartTask();
}

void VelmoraApp::showWindows() {
    while (buildNextPart()) {
    }
    if (trayAvailable_()) {
        trayLabel_->show();
    }
    showMainWindow();
}

void VelmoraApp::runStartTask() {
    // The checklist decides whether the onboarding is offered: once with what is known now, so a first
    // start shows it without waiting for the reads, and once more with what the reads found.
    const auto offerOnboarding = [this] {
        if (ostrakit::OnboardingModel* onboarding = delegate_.onboarding()) {
            PrerequisitesModel& prerequisites = delegate_.prerequisites();
            onboarding->presentIfNeeded(ostrakit::SetupChecklist(prerequisites.status(prerequisites.helperState())));
        }
    };
    offerOnboarding();
    delegate_.prerequisites().refresh(true, offerOnboarding);
}

void VelmoraApp::showMainWindow() {
    if (window_->isMinimized()) {
        window_->showNormal();
    } else {
        window_->show();
    }
    joinShownWidgetsToFirstPaint();
    window_->raise();
}

void VelmoraApp::activateFromOutside() {
    showMainWindow();
    window_->activateWindow();
    delegate_.prerequisites().refresh(false);
}

void VelmoraApp::showSettings() {
    SettingsView& settings = settingsWindow();
    settings.show();
    settings.raise();
    settings.activateWindow();
}

bool VelmoraApp::isSettingsVisible() const {
    return settings_ && settings_->isVisible();
}

SettingsView& VelmoraApp::settingsWindow() {
    if (!settings_) {
        settings_ = std::make_unique<SettingsView>(&delegate_.prerequisites());
        settings_->setObjectName(QStringLiteral("settings"));
        settings_->setWindowTitle(QStringLiteral("Einstellungen"));
        settings_->installEventFilter(this);
        attachCommands(settings_.get());
    }
    return *settings_;
}

MenuBarPanel& VelmoraApp::menuBarPanel() {
    if (!trayPanel_) {
        MainWindowNavigator& navigator = delegate_.navigator();
        trayPanel_ = std::make_unique<MenuBarPanel>(delegate_.appModel(), delegate_.prerequisites(),
                                                    delegate_.onboarding(), navigator);
        connect(trayPanel_.get(), &MenuBarPanel::mainWindowRequested, this, [this, &navigator] {
            showMainWindow();
            navigator.activateApplication();
        });
        // Links go only to the Mac's own settings, never to whatever the desktop would open.
        connect(trayPanel_.get(), &MenuBarPanel::linkRequested, this, [this](const QString& url) {
            if (const auto& workspace = delegate_.appModel().workspace()) {
                workspace->openSettingsLink(url.toStdString());
            }
        });
        connect(trayPanel_.get(), &MenuBarPanel::quitRequested, &delegate_, &AppDelegate::applicationShouldTerminate);
    }
    return *trayPanel_;
}

}  // namespace velmora::app
