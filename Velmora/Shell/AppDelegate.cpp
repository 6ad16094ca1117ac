/*
 * Builds and wires the application's models: a helper client, an AppModel assembled in steps, then
 * the prerequisites and onboarding models. The delegate can be built all at once or, through the
 * Building constructor, one step at a time with buildNextPart. applicationDidFinishLaunching and
 * applicationShouldTerminate both finish any steps still left before they use the models. Launch
 * may check on a new thread whether the helper needs renewal before monitoring starts. Termination
 * marks the lock, stops click routing, drains the actions and stops the engine before it emits
 * mayTerminate, and callbacks that run later hold a QPointer so they do nothing once the delegate
 * is gone.
 */
#include "Velmora/Shell/AppDelegate.hpp"

#include <thread>
#include <utility>

#include <QCoreApplication>
#include <QPointer>

#include "Ostrakit/AppMetadata/BundleInfoCache.hpp"
#include "Ostrakit/Foundation/InstanceLock.hpp"
#include "Ostrakit/Foundation/Ostrakit.hpp"
#include "Ostrakit/HelperClient/HelperClient.hpp"
#include "Ostrakit/HelperClient/HelperSocketConnection.hpp"
#include "Ostrakit/Monitoring/MonitoringEngine.hpp"
#include "Ostrakit/Monitoring/NotificationClicks.hpp"
#include "Ostrakit/Monitoring/UNUserNotificationCenterNotifier.hpp"
#include "Ostrakit/Presentation/ActionRunner.hpp"
#include "Ostrakit/Presentation/OnboardingModel.hpp"
#include "Ostrakit/Presentation/SetupChecklist.hpp"
#include "Platform/FileEventStream.hpp"
#include "Platform/NotificationCenter.hpp"
#include "Platform/SystemRoot.hpp"
#include "Platform/Workspace.hpp"
#include "Support/Log.hpp"
#include "Support/NewThread.hpp"
#include "Support/WorkerTurn.hpp"
#include "Velmora/Components/GuiThread.hpp"
#include "Velmora/Shell/PrerequisiteServices.hpp"

namespace velmora::app {

namespace {

const support::Logger& logger() {
    static const support::Logger instance(ostrakit::Ostrakit::subsystem(), "app");
    return instance;
}

}  // namespace

// Passes the work to the stepwise constructor and then runs every build step, so a delegate made
// this way is complete when the constructor returns.
AppDelegate::AppDelegate(Environment environment, QObject* parent)
    : AppDelegate(std::move(environment), inParts, parent) {
    while (buildNextPart()) {
    }
}

// Makes only the helper client and a stepwise AppModel; the prerequisites and onboarding wait for
// buildNextPart. environment_ has been moved in by now, so the code below reads the member and not
// the parameter.
AppDelegate::AppDelegate(Environment environment, Building, QObject* parent)
    : QObject(parent), environment_(std::move(environment)) {
    const auto& root = environment_.root;
    // Opens no connection before the first call.
    helperClient_ = ostrakit::HelperClient::make(ostrakit::HelperClient::Configuration::standard(
        [root] { return ostrakit::HelperSocketConnection::toHelper(root); }));

    AppModel::Environment model;
    model.root = root;
    // A storage location given in the environment wins; otherwise the root's default location is
    // used.
    model.storage = environment_.storage ? *environment_.storage : ostrakit::StorageLocation::defaultLocation(*root);
    model.helperClient = helperClient_;
    // One signature cache and one Info.plist cache for the resolver and the inventory: a scan checks
    // and reads each bundle once.
    model.signingInspector = AppModel::makeSigningInspector(root);
    model.bundleInfos = std::make_shared<ostrakit::BundleInfoCache>();
    model.appResolver =
        AppModel::makeAppResolver(root, environment_.workspace, model.signingInspector, model.bundleInfos);
    model.workspace = environment_.workspace;
    model.notifier = std::make_shared<ostrakit::UNUserNotificationCenterNotifier>(environment_.notificationCenter);
    model.fileEvents = std::make_shared<platform::InotifyFileEventStream>(root);
    model.ownBundlePath = environment_.mainBundlePath;
    appModel_ = std::make_unique<AppModel>(std::move(model), AppModel::inParts);
}

// Each call does one step. While the model is incomplete it advances the model and returns true.
// Once the model is built, it builds the prerequisites and returns false, so a `while
// (buildNextPart())` loop stops after the last step. When isBuilt already reports done, it returns
// false at once.
bool AppDelegate::buildNextPart() {
    if (isBuilt()) {
        return false;
    }
    if (!appModel_->isBuilt()) {
        appModel_->buildNextPart();
        return true;
    }
    buildPrerequisites();
    return false;
}

void AppDelegate::buildPrerequisites() {
    auto services =
        PrerequisiteServices::make(environment_.root, environment_.workspace, environment_.notificationCenter,
                                   environment_.mainBundlePath, helperClient_, environment_.defaults);
    // Both are kept for runLaunchSequence, which skips the renewal check when either is empty.
    helperNeedsRenewal_ = services.helperNeedsRenewal;
    renewHelper_ = services.renewHelperAfterUpdate;
    // The third argument abandons the model's running action and reports through `ended` when it
    // has stopped; the fourth asks for a scan.
    prerequisites_ = std::make_unique<PrerequisitesModel>(
        std::move(services), appModel_->helperActivity(),
        [this](std::function<void()> ended) { appModel_->actions().abandonRunningAction(std::move(ended)); },
        [this] { requestScan(); });
    // Without a settings store there is no onboarding model, and the launch sequence checks
    // onboarding_ before it uses it.
    if (environment_.defaults) {
        onboarding_ = std::make_unique<ostrakit::OnboardingModel>(environment_.defaults, false, [this] { requestScan(); });
    } else {
        logger().error("Einstellungen nicht verfügbar; die Einrichtung wird nicht angeboten");
    }
}

AppDelegate::~AppDelegate() {
    // Replaces the click handler set at launch with an empty one, so no later click is routed
    // through this delegate.
    if (environment_.notificationCenter) {
        ostrakit::routeNotificationClicks(*environment_.notificationCenter, {});
    }
}

void AppDelegate::requestScan() {
    appModel_->scanNow();
}

void AppDelegate::applicationDidFinishLaunching() {
    // Completes the build in case the delegate was made in parts, because the setup below uses
    // prerequisites_ and the notification center.
    while (buildNextPart()) {
    }
    // Clicks may arrive on any thread; they are handled on this one, while the delegate exists.
    QPointer<AppDelegate> self(this);
    ostrakit::routeNotificationClicks(*environment_.notificationCenter,
                                      [self](const ostrakit::NotificationDestination& destination) {
                                          runOnGuiThread([self, destination] {
                                              if (self) {
                                                  self->openNotification(destination);
                                              }
                                          });
                                      });
    // After each new snapshot, the prerequisites decide for themselves whether they need a fresh
    // read.
    appModel_->setOnNewSnapshot([prerequisites = prerequisites_.get()](const ostrakit::Snapshot& snapshot) {
        prerequisites->refreshIfNeeded(snapshot);
    });
    runLaunchSequence();
}

// Starts monitoring at once when no renewal check is set up. Otherwise it asks needsRenewal on a
// new thread and returns to the GUI thread, then either starts or first runs helper maintenance
// and offers onboarding. launchFinished is emitted only when the model's start reports back.
void AppDelegate::runLaunchSequence() {
    QPointer<AppDelegate> self(this);
    const auto startModel = [self] {
        if (self) {
            self->appModel_->start([self] {
                if (self) {
                    emit self->launchFinished();
                }
            });
        }
    };
    if (!helperNeedsRenewal_ || !renewHelper_) {
        startModel();
        return;
    }
    // Asking the service manager may block: the answer comes back to this thread.
    support::runOnNewThread([self, needsRenewal = helperNeedsRenewal_, startModel] {
        // renew starts false, so unless needsRenewal answers true the model starts without
        // maintenance.
        bool renew = false;
        support::runWorkerTurn(logger(), "Helper-Registrierung nicht geprüft", [&] { renew = needsRenewal(); });
        runOnGuiThread([self, renew, startModel] {
            if (!self) {
                return;
            }
            if (!renew) {
                startModel();
                return;
            }
            self->prerequisites_->performHelperMaintenance(true, self->renewHelper_, [self, startModel] {
                if (!self) {
                    return;
                }
                // A failed renewal is the prerequisites' to show; the monitoring starts all the same.
                if (self->onboarding_) {
                    auto& prerequisites = *self->prerequisites_;
                    // The checklist is built from the helper state after maintenance, so the
                    // onboarding reflects how the renewal turned out.
                    self->onboarding_->presentIfNeeded(
                        ostrakit::SetupChecklist(prerequisites.status(prerequisites.helperState())));
                }
                startModel();
            });
        });
    });
}

void AppDelegate::openNotification(const ostrakit::NotificationDestination& destination) {
    // The navigator stores the request, opens the window when it can and brings the app to the front.
    navigator_.open(MainWindowRequest::forTarget(destination));
}

void AppDelegate::applicationShouldTerminate() {
    // Later requests return here, so the shutdown steps below run at most once for each delegate.
    if (terminating_) {
        return;
    }
    terminating_ = true;
    // The lock is marked and the actions drain only on a complete graph: what is left is built now.
    while (buildNextPart()) {
    }
    // First, so a copy started from now on waits for the lock instead of activating this one.
    if (environment_.lock) {
        try {
            environment_.lock->markTerminating();
        } catch (const std::exception& error) {
            logger().error("Sperre nicht als endend markiert: {}", error.what());
        }
    }
    // Click routing stops before the actions drain, so a notification can no longer open the
    // window during shutdown.
    ostrakit::routeNotificationClicks(*environment_.notificationCenter, {});
    QPointer<AppDelegate> self(this);
    // The engine handle is taken now. When the actions have drained, a detached thread stops the
    // engine away from the GUI thread, then emits mayTerminate on the GUI thread if the delegate
    // still exists.
    appModel_->actions().prepareForTermination([self, engine = appModel_->engineHandle()] {
        // No time limit: the application ends when both have finished.
        std::thread([self, engine] {
            if (engine) {
                support::runWorkerTurn(logger(), "Überwachung nicht beendet", [&] { engine->stop(); });
            }
            runOnGuiThread([self] {
                if (self) {
                    emit self->mayTerminate();
                }
            });
        }).detach();
    });
}

}  // namespace velmora::app
