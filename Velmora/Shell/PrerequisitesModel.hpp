#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <QObject>
#include <QString>

#include "Ostrakit/Foundation/LaunchAtLogin.hpp"
#include "Ostrakit/HelperClient/HelperActivityLock.hpp"
#include "Ostrakit/HelperClient/HelperState.hpp"
#include "Ostrakit/Monitoring/UNUserNotificationCenterNotifier.hpp"
#include "Ostrakit/Presentation/SetupChecklist.hpp"
#include "Ostrakit/Records/Snapshot.hpp"

class QTimer;

namespace velmora::app {

// The four prerequisites (full disk access, the helper, notifications, starting at login): what was
// last read of each, and the setup actions the checklist starts. Everything that reads or changes the
// system runs off the GUI thread through the executor; its answer is applied back on the GUI thread,
// and dropped when the model is gone. Observers are told through `changed` only on a real change.
class PrerequisitesModel : public QObject {
    Q_OBJECT
  public:
    // The system the model asks. Every function may block and is only ever called off the GUI thread,
    // except the two openers, which only hand a link on. Throwing functions report their failure by
    // exception; the renewal throws ostrakit::HelperRenewalError.
    struct Services {
        std::function<bool()> hasFullDiskAccess;
        std::function<ostrakit::HelperState()> helperState;
        std::function<ostrakit::HelperState()> registerHelper;
        std::function<ostrakit::HelperState()> reregisterHelper;
        std::function<ostrakit::HelperState()> renewHelperAfterUpdate;
        // Whether the helper was registered by another build of the app than the running one.
        std::function<bool()> helperNeedsRenewal;
        std::function<ostrakit::NotificationAuthorization()> notificationStatus;
        std::function<void()> requestNotifications;
        std::function<ostrakit::LoginItemStatus()> loginItemStatus;
        std::function<ostrakit::LoginItemStatus(bool)> setLaunchAtLogin;
        std::function<void()> openLoginItemSettings;
        // The settings-link opener of the system.
        std::function<void(const std::string&)> openSettingsLink;
        std::optional<std::string> fullDiskAccessSettingsURL;
        std::optional<std::string> notificationSettingsURL;
    };
    using Executor = std::function<void(std::function<void()>)>;
    // Asks the action runner to give up its running action and calls `ended` once it has.
    using AbandonRunningAction = std::function<void(std::function<void()> ended)>;
    using Done = std::function<void()>;

    // A model that asks nothing: every prerequisite stays unknown until services are supplied.
    explicit PrerequisitesModel(QObject* parent = nullptr);
    PrerequisitesModel(Services services, std::shared_ptr<ostrakit::HelperActivityLock> helperActivity,
                       AbandonRunningAction abandonRunningAction, std::function<void()> onPrerequisiteBecameAvailable,
                       Executor executor = {}, QObject* parent = nullptr);
    ~PrerequisitesModel() override;

    const std::optional<bool>& fullDiskAccess() const { return fullDiskAccess_; }
    const std::optional<ostrakit::HelperState>& helperState() const { return helperState_; }
    const std::optional<ostrakit::NotificationAuthorization>& notifications() const { return notifications_; }
    const std::optional<ostrakit::LoginItemStatus>& launchAtLogin() const { return launchAtLogin_; }
    bool isUpdatingPrerequisites() const { return isUpdatingPrerequisites_; }
    const std::optional<std::string>& helperActionError() const { return helperActionError_; }
    const std::optional<std::string>& helperRenewalFailure() const { return helperRenewalFailure_; }
    const std::optional<std::string>& launchAtLoginError() const { return launchAtLoginError_; }
    bool isChangingLaunchAtLogin() const { return isChangingLaunchAtLogin_; }
    const std::optional<ostrakit::HelperState>& lastResolvedHelperState() const { return lastResolvedHelperState_; }

    // `helperState`, or the last resolved one while it is being read again.
    std::optional<ostrakit::HelperState> effectiveHelperState() const;
    ostrakit::SetupStatus status(const std::optional<ostrakit::HelperState>& helper) const;
    std::optional<std::string> errorMessage() const;
    std::optional<std::string> attentionText() const;
    // The attention text for the overview's banner.
    std::optional<QString> bannerText() const;

    // Reads all four again; with `resetHelperState` the helper row shows its checking state meanwhile.
    // While another update runs, full disk access and the helper are left to it.
    void refresh(bool resetHelperState, Done done = {});
    void refreshIfNeeded(const ostrakit::Snapshot& snapshot, Done done = {});
    void perform(const ostrakit::SetupChecklist::Action& action, Done done = {});
    bool canPerform(const ostrakit::SetupChecklist::Action& action) const;
    void setLaunchAtLogin(bool enabled, Done done = {});
    // Probes full disk access every interval until it is granted; the watch is a child of `owner` and
    // ends with it. None when access is granted already.
    QTimer* watchFullDiskAccess(QObject* owner);
    // Install, reinstall and the renewal after an update: under the helper activity lock, abandoning a
    // running action first while the helper is unreachable; skipped silently when the lock is held.
    void performHelperMaintenance(bool waitIfBusy, std::function<ostrakit::HelperState()> operation, Done done = {});

    void setWatchInterval(std::chrono::milliseconds interval) { watchInterval_ = interval; }
    void setBusyRetryInterval(std::chrono::milliseconds interval) { busyRetryInterval_ = interval; }

  signals:
    void changed();

  private:
    struct Failure {
        std::string message;
        bool isRenewal = false;
    };
    using Outcome = std::variant<ostrakit::HelperState, Failure>;
    using Operation = std::function<void(std::function<void(Outcome)>)>;

    // Runs `work` through the executor and hands its value to `then` on the GUI thread, while the model
    // still exists.
    template <class T>
    void offload(std::function<T()> work, std::function<void(T)> then);

    void updatePrerequisites(bool resetHelperState, bool waitIfBusy, Operation operation, Done done);
    void readFullDiskAccessAndHelperState(std::function<void(Outcome)> finish);
    void applyFullDiskAccess(bool granted);
    void applyHelperState(const ostrakit::HelperState& state);
    void openLink(const std::optional<std::string>& url);

    template <class T>
    void assign(T& field, T value) {
        if (field != value) {
            field = std::move(value);
            emit changed();
        }
    }

    Services services_;
    std::shared_ptr<ostrakit::HelperActivityLock> helperActivity_;
    AbandonRunningAction abandonRunningAction_;
    std::function<void()> onPrerequisiteBecameAvailable_;
    Executor executor_;
    std::chrono::milliseconds watchInterval_{2000};
    std::chrono::milliseconds busyRetryInterval_{100};

    // Refreshes overlap, and their side reads may arrive in any order: one asked before the last one
    // shown is older than what is shown.
    std::uint64_t sideReadsAsked_ = 0;
    std::uint64_t sideReadsShown_ = 0;
    std::optional<bool> fullDiskAccess_;
    std::optional<ostrakit::HelperState> helperState_;
    std::optional<ostrakit::NotificationAuthorization> notifications_;
    std::optional<ostrakit::LoginItemStatus> launchAtLogin_;
    bool isUpdatingPrerequisites_ = false;
    std::optional<std::string> helperActionError_;
    std::optional<std::string> helperRenewalFailure_;
    std::optional<std::string> launchAtLoginError_;
    bool isChangingLaunchAtLogin_ = false;
    std::optional<ostrakit::HelperState> lastResolvedHelperState_;
    bool watchProbeRunning_ = false;
    ostrakit::HelperActivityLock::ObserverToken activityToken_ = 0;
};

}  // namespace velmora::app
