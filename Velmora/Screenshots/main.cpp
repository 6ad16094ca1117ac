// Renders the main window's sections on a simulated Mac into PNG files, for people to look at:
//   velmora-screenshots --system-root ROOT OUTDIR
// It scans the root once, waits for the overview, and writes one picture per section, each rendered by
// the widgets themselves. Fonts, locale and pixel ratio are fixed so pictures compare across machines.

#include <QAbstractAnimation>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFont>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Ostrakit/History/HistoryModel.hpp"
#include "Ostrakit/Presentation/AutostartStatus.hpp"
#include "Ostrakit/Presentation/OnboardingModel.hpp"
#include "Ostrakit/Presentation/PresentationSnapshot.hpp"
#include "Ostrakit/Records/ActionPolicy.hpp"
#include "Platform/NotificationCenter.hpp"
#include "Platform/SystemRoot.hpp"
#include "Platform/UserDefaults.hpp"
#include "Platform/Workspace.hpp"
#include "Shared/VelmoraIdentity.hpp"
#include "Support/Calendar.hpp"
#include "Support/Date.hpp"
#include "Velmora/Components/ActionConfirmationSheet.hpp"
#include "Velmora/Components/DisplayLocale.hpp"
#include "Velmora/Components/ListDetailSplit.hpp"
#include "Velmora/Components/ListFilterMenu.hpp"
#include "Velmora/Components/MetricTile.hpp"
#include "Velmora/Components/RowWidgetPacer.hpp"
#include "Velmora/Desktop/AppStyle.hpp"
#include "Velmora/Desktop/ScrollAreaAccessibility.hpp"
#include "Velmora/Models/AppDetailsModel.hpp"
#include "Velmora/Models/CleanupModel.hpp"
#include "Velmora/Screens/AutostartDetailView.hpp"
#include "Velmora/Screens/AutostartView.hpp"
#include "Velmora/Screens/GrantRow.hpp"
#include "Velmora/Screens/GrantsDetailForm.hpp"
#include "Velmora/Screens/InstalledAppDetailView.hpp"
#include "Velmora/Screens/PermissionAppDetailView.hpp"
#include "Velmora/Screens/PermissionsModel.hpp"
#include "Velmora/Screens/PermissionsView.hpp"
#include "Velmora/Screens/RemovalSheet.hpp"
#include "Velmora/Screenshots/ComponentsGallery.hpp"
#include "Velmora/Screenshots/HistoryScene.hpp"
#include "Velmora/Screenshots/MenuBarScene.hpp"
#include "Velmora/Shell/AppDelegate.hpp"
#include "Velmora/Shell/LaunchOptions.hpp"
#include "Velmora/Shell/MenuBarPanel.hpp"
#include "Velmora/Shell/OnboardingView.hpp"
#include "Velmora/Shell/RootView.hpp"
#include "Velmora/Shell/SettingsView.hpp"
#include "Velmora/Shell/SetupChecklistView.hpp"
#include "Velmora/App/VelmoraApp.hpp"

int main(int argc, char* argv[]) {
    using namespace velmora;
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    qputenv("QT_SCALE_FACTOR", "1");
    std::vector<std::string> arguments(argv, argv + argc);
    std::string error;
    const auto options = app::LaunchOptions::parse(arguments, std::getenv("VELMORA_SYSTEM_ROOT"), error);
    QApplication application(argc, argv);
    // As main() sets it up: the pictures show the app's own look.
    QApplication::setStyle(new app::AppStyle);
    app::ScrollAreaAccessibility::install();
    const QStringList rest = QApplication::arguments();
    QString outputFolder;
    for (qsizetype i = 1; i < rest.size(); ++i) {
        if (rest[i] == QStringLiteral("--system-root")) {
            ++i;
        } else if (!rest[i].startsWith(QStringLiteral("-"))) {
            outputFolder = rest[i];
        }
    }
    if (!error.empty() || outputFolder.isEmpty()) {
        std::fprintf(stderr, "Aufruf: velmora-screenshots --system-root ORDNER AUSGABEORDNER\n%s\n",
                     error.c_str());
        return 2;
    }
    // The locale as main() chooses it from the environment scripts/screenshots sets.
    app::DisplayLocale::install();
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    QDir().mkpath(outputFolder);

    const auto root = std::make_shared<const platform::SystemRoot>(options.systemRoot);
    // The onboarding's own settings store, so the pictures leave the Mac's settings file alone.
    struct NoSettings final : platform::SettingsStore {
        std::optional<support::PlistValue> object(std::string_view) const override { return std::nullopt; }
        void set(std::optional<support::PlistValue>, std::string_view) override {}
    };
    app::AppDelegate::Environment environment;
    environment.root = root;
    environment.workspace =
        std::make_shared<platform::SimulatedWorkspace>(root, std::string(shared::VelmoraIdentity::appBundleIdentifier));
    environment.notificationCenter = std::make_shared<platform::SimulatedNotificationCenter>(
        root, std::string(shared::VelmoraIdentity::appBundleIdentifier), "Velmora", nullptr);
    environment.defaults = std::make_shared<NoSettings>();
    app::AppDelegate delegate(std::move(environment));
    app::VelmoraApp scenes(delegate);
    struct Scene {
        app::AppModel& appModel;
        app::PrerequisitesModel& prerequisites;
        app::MainWindowNavigator& navigator;
    } scene{delegate.appModel(), delegate.prerequisites(), delegate.navigator()};
    auto& window = scenes.mainWindow();
    window.resize(1100, 720);
    window.show();

    const std::vector<std::pair<app::MainSection, const char*>> sections = {
        {app::MainSection::overview, "dashboard"},  {app::MainSection::apps, "apps"},
        {app::MainSection::autostart, "autostart"}, {app::MainSection::permissions, "permissions"},
        {app::MainSection::security, "security"},   {app::MainSection::history, "history"},
        {app::MainSection::cleanup, "cleanup"},
    };
    app::OnboardingView& onboardingView = *scenes.onboardingView();
    app::SettingsView& settingsView = scenes.settingsWindow();
    // The setup rows show what the Mac answers, read before the pictures are taken.
    scene.prerequisites.refresh(true);

    int status = 0;
    const auto writeAll = [&] {
        const auto waitFor = [](const std::function<bool()>& done) {
            for (int i = 0; i < 400 && !done(); ++i) {
                QEventLoop pause;
                QTimer::singleShot(50, &pause, &QEventLoop::quit);
                pause.exec();
            }
        };
        // A list just shown gets its row widgets over a few turns, and a tile's new number rolls in; the
        // pictures show every row finished and every number at rest.
        const auto untilRowsFilled = [&] {
            QApplication::processEvents();
            waitFor([&] {
                const auto pacers = window.findChildren<app::RowWidgetPacer*>();
                const auto tiles = window.findChildren<app::MetricTile*>();
                return std::none_of(pacers.begin(), pacers.end(),
                                    [](const auto* pacer) { return pacer->isPacing(); }) &&
                       std::none_of(tiles.begin(), tiles.end(), [](const auto* tile) {
                           return tile->numberAnimation()->state() == QAbstractAnimation::Running;
                       });
            });
        };
        for (const auto& [section, name] : sections) {
            window.windowModel()->show(section, false);
            QApplication::processEvents();
            if (section == app::MainSection::history) {
                waitFor([&] { return !scene.appModel.history().isLoading(); });
                QApplication::processEvents();
            } else if (section == app::MainSection::cleanup && scene.appModel.monitoring().snapshot) {
                // The cleanup page after the search the user asks for.
                scene.appModel.cleanup().startSearch(scene.appModel.monitoring().snapshot);
                waitFor([&] { return scene.appModel.cleanup().presentation().has_value(); });
                QApplication::processEvents();
            }
            untilRowsFilled();
            const QString file =
                QDir(outputFolder).filePath(QString::fromLatin1(name) + QStringLiteral(".png"));
            if (!window.grab().save(file)) {
                std::fprintf(stderr, "Bild nicht geschrieben: %s\n", file.toUtf8().constData());
                status = 1;
            } else {
                std::printf("%s\n", file.toUtf8().constData());
            }
        }
        // Panels: the filter menu of the permissions list, open.
        window.windowModel()->show(app::MainSection::permissions, false);
        QApplication::processEvents();
        QMenu* filters = window.filterMenu(app::MainSection::permissions)->menu();
        filters->popup(window.mapToGlobal(QPoint(window.width() - 200, 40)));
        QApplication::processEvents();
        const QString menuFile = QDir(outputFolder).filePath(QStringLiteral("permissions-filter.png"));
        if (!filters->grab().save(menuFile)) {
            std::fprintf(stderr, "Bild nicht geschrieben: %s\n", menuFile.toUtf8().constData());
            status = 1;
        } else {
            std::printf("%s\n", menuFile.toUtf8().constData());
        }
        filters->hide();

        // The setup: the onboarding sheet over the window, and the settings window with the setup list.
        const auto save = [&](QWidget* widget, const char* name) {
            untilRowsFilled();
            const QString file = QDir(outputFolder).filePath(QString::fromLatin1(name) + QStringLiteral(".png"));
            if (!widget->grab().save(file)) {
                std::fprintf(stderr, "Bild nicht geschrieben: %s\n", file.toUtf8().constData());
                status = 1;
            } else {
                std::printf("%s\n", file.toUtf8().constData());
            }
        };
        // The apps once their icons and usage details are in, then one app's detail with its grants and
        // autostart items.
        const auto waitForApps = [&] {
            for (int i = 0; i < 100 && (i < 4 || scene.appModel.appDetails().isWorking()); ++i) {
                QEventLoop pause;
                QTimer::singleShot(50, &pause, &QEventLoop::quit);
                pause.exec();
            }
            QApplication::processEvents();
        };
        window.windowModel()->show(app::MainSection::apps, false);
        waitForApps();
        save(&window, "apps");
        // The permissions list again, once the icons it asked for on its first showing are decoded.
        window.windowModel()->show(app::MainSection::permissions, false);
        for (int i = 0; i < 20; ++i) {
            QEventLoop pause;
            QTimer::singleShot(50, &pause, &QEventLoop::quit);
            pause.exec();
        }
        save(&window, "permissions");
        window.windowModel()->show(app::MainSection::apps, false);
        QApplication::processEvents();
        if (const auto& presentation = scene.appModel.presentation()) {
            for (const ostrakit::InstalledApp& installed : presentation->installedApps) {
                if (installed.name == "Fensterwart") {
                    window.windowModel()->setFocusedRecordID(installed.path);
                }
            }
        }
        waitForApps();
        save(&window, "app-detail");
        // The autostart screen with an item's detail and its confirmation sheet, and the security list
        // with a check's explanation brought to the top.
        window.windowModel()->show(app::MainSection::autostart, false);
        window.windowModel()->setFocusedRecordID(std::string("launchAgent|user|de.altlast.updater"));
        QApplication::processEvents();
        save(&window, "autostart-detail");
        if (auto* autostart = qobject_cast<app::AutostartView*>(window.screen(app::MainSection::autostart));
            autostart && autostart->detailView()) {
            if (auto* toggle = autostart->detailView()->findChild<QPushButton*>(QStringLiteral("autostartToggleButton"))) {
                toggle->click();
                QApplication::processEvents();
                if (auto* sheet = autostart->confirmationSheet()) {
                    save(sheet, "autostart-confirmation");
                    sheet->reject();
                }
            }
        }
        // The autostart list at its narrowest, 240 points, scrolled to the row with the most capsules, four
        // with the mark as new: where one line has no room they wrap instead of being cut.
        if (auto* autostart = qobject_cast<app::AutostartView*>(window.screen(app::MainSection::autostart))) {
            window.windowModel()->show(app::MainSection::autostart, false);
            auto* splitter = autostart->findChild<QSplitter*>(QStringLiteral("listDetailSplitter"));
            if (splitter != nullptr) {
                splitter->setSizes({app::ListDetailSplit::listMinimumWidth,
                                    splitter->width() - app::ListDetailSplit::listMinimumWidth});
            }
            const auto* items = autostart->model()->list();
            std::string crowded;
            std::size_t most = 0;
            for (int s = 0; s < items->rowCount(); ++s) {
                const QModelIndex section = items->index(s, 0);
                for (int i = 0; i < items->rowCount(section); ++i) {
                    const QModelIndex index = items->index(i, 0, section);
                    const std::size_t capsules =
                        ostrakit::statuses(*items->item(index)).size() + items->badges(index).size();
                    if (capsules > most) {
                        most = capsules;
                        crowded = items->item(index)->id();
                    }
                }
            }
            // The demo Mac's first scan marks nothing new; a scan within the week of the item's arrival
            // would, which gives its row one capsule more.
            const auto scanned = scene.appModel.presentation();
            if (!crowded.empty() && scanned) {
                auto marked = std::make_shared<ostrakit::PresentationSnapshot>(*scanned);
                marked->badges.newRecordIDs.insert(crowded);
                scene.appModel.setPresentation(marked);
                QApplication::processEvents();
                autostart->list()->scrollTo(items->indexOf(crowded), QAbstractItemView::PositionAtCenter);
            }
            QApplication::processEvents();
            save(&window, "autostart-narrow");
            scene.appModel.setPresentation(scanned);
            if (splitter != nullptr) {
                splitter->setSizes({app::ListDetailSplit::listIdealWidth,
                                    splitter->width() - app::ListDetailSplit::listIdealWidth});
            }
        }
        window.windowModel()->show(app::MainSection::security, false);
        window.windowModel()->setFocusedRecordID(std::string("sip"));
        QApplication::processEvents();
        save(&window, "security");

        onboardingView.open();
        QApplication::processEvents();
        save(&onboardingView, "onboarding");
        save(onboardingView.checklist(), "setup-checklist");
        onboardingView.hide();
        settingsView.show();
        // Its opening read of the prerequisites ends before the picture, as a user would see it.
        for (int i = 0; i < 200 && scene.prerequisites.isUpdatingPrerequisites(); ++i) {
            QEventLoop pause;
            QTimer::singleShot(50, &pause, &QEventLoop::quit);
            pause.exec();
        }
        QApplication::processEvents();
        save(&settingsView, "settings");
        settingsView.hide();

        // The removal sheet in each of its routes: this program itself, a Homebrew cask, an app with what
        // it left behind, and an app that runs (scripts/screenshots marks Rechenknecht as running).
        const auto findApp = [&](const std::string& path) -> std::optional<ostrakit::InstalledApp> {
            if (const auto& snapshot = scene.appModel.monitoring().snapshot) {
                for (const auto& app : snapshot->installedApps) {
                    if (app.path == path) {
                        return app;
                    }
                }
            }
            return std::nullopt;
        };
        ostrakit::InstalledApp itself;
        itself.path = scene.appModel.ownBundlePath();
        itself.bundleID = std::string(shared::VelmoraIdentity::appBundleIdentifier);
        itself.name = "Velmora";
        const std::vector<std::pair<std::optional<ostrakit::InstalledApp>, const char*>> removals = {
            {itself, "removal-self"},
            {findApp("/Applications/Kodeschmiede.app"), "removal-homebrew"},
            {findApp("/Applications/Wolkenfahrt.app"), "removal-review"},
            {findApp("/Applications/Rechenknecht.app"), "removal-running"},
        };
        for (const auto& [app, name] : removals) {
            if (!app) {
                std::fprintf(stderr, "App für %s nicht gefunden\n", name);
                status = 1;
                continue;
            }
            auto* sheet = app::RemovalSheet::make({*app, app::RemovalRequest::Mode::uninstall, false},
                                                  scene.appModel, &window);
            sheet->show();
            // The leftover search and the icon's load end before the picture.
            waitFor([&] { return sheet->model().search().phase() != app::CancellableSearch::Phase::searching; });
            QEventLoop pause;
            QTimer::singleShot(300, &pause, &QEventLoop::quit);
            pause.exec();
            save(sheet, name);
            sheet->reject();
            delete sheet;
        }

        // An app whose name is 300 characters long and holds an ampersand, markup and a line break: its
        // detail at the size of the apps screen's detail column, and its removal sheet over the window.
        if (auto longNamed = findApp("/Applications/Wolkenfahrt.app"); longNamed && scene.appModel.presentation()) {
            std::string name = "Wolken & <b>Fahrt</b>\nzweite Zeile ";
            while (name.size() < 300) {
                name += "sehr-langer-Name-";
            }
            longNamed->name = name.substr(0, 300);
            const auto& presentation = scene.appModel.presentation();
            window.windowModel()->show(app::MainSection::apps, false);
            QApplication::processEvents();
            QSize detailSize(700, window.height());
            if (auto* split = window.screen(app::MainSection::apps)->findChild<app::ListDetailSplit*>()) {
                detailSize = split->detailColumn()->size();
            }
            app::InstalledAppDetailView detail(window.windowModel(), &scene.appModel.iconCache());
            detail.setDetail(presentation->appDetail(*longNamed, std::nullopt, support::Date::now(),
                                                     support::Calendar::current(), scene.appModel.home()),
                             presentation);
            detail.resize(detailSize);
            detail.show();
            QApplication::processEvents();
            save(&detail, "app-detail-long-name");
            detail.hide();
            auto* sheet = app::RemovalSheet::make({*longNamed, app::RemovalRequest::Mode::uninstall, false},
                                                  scene.appModel, &window);
            sheet->setWindowModality(Qt::WindowModal);
            sheet->show();
            waitFor([&] { return sheet->model().search().phase() != app::CancellableSearch::Phase::searching; });
            QEventLoop pause;
            QTimer::singleShot(300, &pause, &QEventLoop::quit);
            pause.exec();
            save(sheet, "removal-long-name");
            sheet->reject();
            delete sheet;
        } else {
            std::fprintf(stderr, "App für removal-long-name nicht gefunden\n");
            status = 1;
        }

        // The tray's panel, open.
        app::MenuBarPanel panel(scene.appModel, scene.prerequisites, nullptr, scene.navigator);
        panel.popUp(window.mapToGlobal(QPoint(window.width() / 2, 0)));
        QApplication::processEvents();
        save(&panel, "menubar-panel");
        panel.hide();
        // And over five recent changes whose bodies take one, two and three lines.
        {
            const QString file = QDir(outputFolder).filePath(QStringLiteral("menubar-panel-changes.png"));
            if (app::writeMenuBarPanelWithChanges(scene.appModel, scene.prerequisites, scene.navigator,
                                                  window.mapToGlobal(QPoint(window.width() / 2, 0)), file)) {
                std::printf("%s\n", file.toUtf8().constData());
            } else {
                std::fprintf(stderr, "Bild nicht geschrieben: %s\n", file.toUtf8().constData());
                status = 1;
            }
        }

        // The permissions screen with an application's detail and with a service's, then the sheet that
        // asks before a grant is reset.
        auto* permissions = qobject_cast<app::PermissionsView*>(window.screen(app::MainSection::permissions));
        // New rows are laid out over a few turns of the event loop; the picture waits for them.
        const auto settle = [] {
            QEventLoop pause;
            QTimer::singleShot(200, &pause, &QEventLoop::quit);
            pause.exec();
        };
        if (permissions != nullptr && scene.appModel.presentation()) {
            // An application whose grants may be reset, with autostart items when there is one.
            const auto presentation = scene.appModel.presentation();
            const ostrakit::ActionPolicy policy(root);
            const ostrakit::AppGroup* shown = nullptr;
            for (const auto& group : presentation->appGroups) {
                const bool resettable = std::ranges::any_of(group.grants, [&](const ostrakit::PermissionGrant& grant) {
                    return policy.availability(grant).isAvailable();
                });
                if (resettable && (shown == nullptr || !group.autostartItems.empty())) {
                    shown = &group;
                    if (!group.autostartItems.empty()) {
                        break;
                    }
                }
            }
            if (shown != nullptr) {
                window.windowModel()->show(app::MainSection::permissions, false);
                window.windowModel()->setPermissionsGrouping(app::PermissionsGrouping::byApp);
                window.windowModel()->setFocusedRecordID(shown->grants.front()->id());
                settle();
                save(&window, "permission-app-detail");
                if (auto* detail = permissions->appDetail()) {
                    for (app::GrantRow* row : detail->form()->rows()) {
                        if (row->resetButton() != nullptr) {
                            detail->form()->requestReset(row->grant());
                            break;
                        }
                    }
                    if (auto* sheet = detail->form()->confirmationSheet()) {
                        settle();
                        save(sheet, "confirmation");
                        sheet->reject();
                    }
                }
            }
            window.windowModel()->setPermissionsGrouping(app::PermissionsGrouping::byService);
            if (!permissions->model()->rows().empty()) {
                permissions->model()->select(permissions->model()->rows().front().id);
            }
            settle();
            save(&window, "service-detail");
            window.windowModel()->setPermissionsGrouping(app::PermissionsGrouping::byApp);
        }

        // The history list with a removal that can be put back and a load that failed.
        if (const auto snapshot = scene.appModel.monitoring().snapshot) {
            const QString file = QDir(outputFolder).filePath(QStringLiteral("history-restore-error.png"));
            if (app::writeHistoryWithRestoreAndLoadError(scene.appModel, *snapshot, file, waitFor)) {
                std::printf("%s\n", file.toUtf8().constData());
            } else {
                std::fprintf(stderr, "Bild nicht geschrieben: %s\n", file.toUtf8().constData());
                status = 1;
            }
        }

        // Every shared component in its states, on one page.
        app::ComponentsGallery gallery;
        gallery.resize(gallery.sizeHint());
        gallery.show();
        QApplication::processEvents();
        save(&gallery, "components-gallery");
        gallery.hide();

        // The overview in a window of 1100 x 720: its four tiles stand in one row.
        window.resize(1100, 720);
        window.windowModel()->show(app::MainSection::overview, false);
        QApplication::processEvents();
        save(&window, "dashboard-1100x720");
        QApplication::quit();
    };
    // The first finished scan's presentation is what the pictures show.
    bool written = false;
    QObject::connect(&scene.appModel, &app::AppModel::presentationChanged, &window, [&] {
        if (!written && scene.appModel.presentation() && scene.appModel.monitoring().lastCheckedAt &&
            !scene.appModel.monitoring().isScanning) {
            written = true;
            QTimer::singleShot(100, writeAll);
        }
    });
    // A scan that never ends must not hold CI: the pictures are then taken as they are.
    QTimer::singleShot(240'000, &window, [&] {
        std::fprintf(stderr, "Der erste Scan ist nicht fertig geworden.\n");
        status = 1;
        if (!written) {
            written = true;
            writeAll();
        }
    });
    delegate.applicationDidFinishLaunching();
    const int loop = QApplication::exec();
    return loop != 0 ? loop : status;
}
