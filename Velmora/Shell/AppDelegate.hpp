#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QObject>

#include "Ostrakit/Foundation/StorageLocation.hpp"
#include "Ostrakit/Monitoring/NotificationDestination.hpp"
#include "Velmora/Shell/AppModel.hpp"
#include "Velmora/Shell/MainWindowNavigator.hpp"
#include "Velmora/Shell/PrerequisitesModel.hpp"

namespace ostrakit {
class HelperClient;
class InstanceLock;
class OnboardingModel;
}  // namespace ostrakit

namespace velmora::platform {
class NotificationCenter;
class SettingsStore;
class SystemRoot;
class Workspace;
}  // namespace velmora::platform

namespace velmora::app {

// The application's composition root and its answers to the platform: it builds the navigator, the
// helper client, the application model, the prerequisites and the onboarding in that order; after
// launch it routes notification clicks and new snapshots, renews the helper after an update and starts
// the monitoring; a quit is deferred until the running and queued actions have drained and the engine
// has stopped. Closing the last window does not quit (the tray item stays) — unless there is no tray
// to come back through.
//
// Lives on the GUI thread; everything that blocks (the drain, the engine's stop, the renewal check)
// runs off it.
class AppDelegate : public QObject {
    Q_OBJECT
  public:
    struct Environment {
        std::shared_ptr<const velmora::platform::SystemRoot> root;
        std::shared_ptr<velmora::platform::Workspace> workspace;
        std::shared_ptr<velmora::platform::NotificationCenter> notificationCenter;
        // The single-instance lock start-up took; none when the app runs without one.
        std::shared_ptr<ostrakit::InstanceLock> lock;
        // The app's settings; without them there is no onboarding and no record of the helper's build.
        std::shared_ptr<velmora::platform::SettingsStore> defaults;
        // Where history and receipts live; the user's Application Support folder when absent.
        std::optional<ostrakit::StorageLocation> storage;
        // Mac path of the running app's bundle.
        std::string mainBundlePath = "/Applications/Velmora.app";
    };

    explicit AppDelegate(Environment environment, QObject* parent = nullptr);
    // The same in parts, each short enough for one turn of the event loop: the constructor makes the
    // helper client, the resolver and the first part of the application model; buildNextPart() builds
    // the model's other parts, then the prerequisites and the onboarding. Until isBuilt() only the
    // navigator, the helper client and appModel()'s built parts may be used; the launch and a quit
    // request build the rest first.
    enum class Building { inParts };
    static constexpr Building inParts = Building::inParts;
    AppDelegate(Environment environment, Building, QObject* parent = nullptr);
    ~AppDelegate() override;

    // Builds the next part; false once the delegate is complete (at once for one built whole).
    bool buildNextPart();
    bool isBuilt() const { return prerequisites_ != nullptr; }

    AppModel& appModel() { return *appModel_; }
    PrerequisitesModel& prerequisites() { return *prerequisites_; }
    // None without settings.
    ostrakit::OnboardingModel* onboarding() { return onboarding_.get(); }
    MainWindowNavigator& navigator() { return navigator_; }
    const std::shared_ptr<ostrakit::HelperClient>& helperClient() const { return helperClient_; }

    // After launch: notification clicks and new snapshots are routed; the launch sequence runs (helper
    // renewal after an update, then the start of the application model) without being waited for.
    void applicationDidFinishLaunching();
    // A quit request: marks the lock terminating at once, then drains the actions and stops the engine
    // off the GUI thread, then emits mayTerminate(). A second request while one runs changes nothing.
    void applicationShouldTerminate();
    bool isTerminating() const { return terminating_; }
    bool applicationShouldTerminateAfterLastWindowClosed() const { return false; }

    // A click on a notification of ours, with its destination (the history when it had none that reads).
    void openNotification(const ostrakit::NotificationDestination& destination);
    // Asks the engine for a scan; the closure the prerequisites and the onboarding call.
    void requestScan();

  signals:
    // The launch sequence has started the application model.
    void launchFinished();
    // The actions have drained and the engine has stopped: the application may end now.
    void mayTerminate();

  private:
    void buildPrerequisites();
    void runLaunchSequence();

    Environment environment_;
    MainWindowNavigator navigator_;
    std::shared_ptr<ostrakit::HelperClient> helperClient_;
    std::unique_ptr<AppModel> appModel_;
    std::unique_ptr<PrerequisitesModel> prerequisites_;
    std::unique_ptr<ostrakit::OnboardingModel> onboarding_;
    // Whether the helper must be registered anew after an update; read off the GUI thread.
    std::function<bool()> helperNeedsRenewal_;
    std::function<ostrakit::HelperState()> renewHelper_;
    bool terminating_ = false;
};

}  // namespace velmora::app
