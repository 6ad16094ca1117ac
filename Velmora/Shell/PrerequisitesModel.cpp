/*
 * Holds the last known state of the four setup prerequisites (full disk access, helper,
 * notifications, launch at login) and updates them without blocking the GUI thread. Every blocking
 * Services call runs through the executor via offload, and its result comes back as a queued call
 * on the model's thread that is dropped if the model has been destroyed by then. Helper-related
 * updates go through updatePrerequisites, which lets only one run at a time; refresh pairs one
 * with the notification and login-item reads and calls its completion only when both have
 * finished. Helper installation and re-registration also take the shared HelperActivityLock, after
 * abandoning a running action when the lock asks for it.
 */
#include "Velmora/Shell/PrerequisitesModel.hpp"

#include <QPointer>
#include <QTimer>

#include <exception>
#include <thread>

#include "Ostrakit/HelperClient/HelperRenewalError.hpp"
#include "Shared/DisplayMessage.hpp"
#include "Support/NewThread.hpp"
#include "Velmora/Components/PlainText.hpp"

namespace velmora::app {

using ostrakit::HelperActivityLock;
using ostrakit::HelperState;
using ostrakit::SetupChecklist;

namespace {

// An unknown state (none) counts as not ready.
bool isReady(const std::optional<HelperState>& state) {
    return state && std::holds_alternative<HelperState::Ready>(state->value);
}

// The function's answer, none when it throws.
template <class F>
auto attempt(const F& function) -> std::optional<decltype(function())> {
    try {
        return function();
    } catch (...) {
        return std::nullopt;
    }
}

// Only install and reinstall touch the helper; approve merely opens the login-item settings, so it
// is never held back by the activity lock.
bool isHelperMaintenance(const SetupChecklist::Action& action) {
    const auto* helper = std::get_if<SetupChecklist::Action::Helper>(&action.value);
    return helper && helper->action != ostrakit::HelperStatePresentation::Action::approve;
}

}  // namespace

// With empty Services, refresh and refreshIfNeeded call their completion at once and
// watchFullDiskAccess returns null, so this model never reads anything.
PrerequisitesModel::PrerequisitesModel(QObject* parent)
    : PrerequisitesModel(Services{}, std::make_shared<HelperActivityLock>(), {}, {}, {}, parent) {}

// Without an executor, each offloaded job runs on a new thread.
PrerequisitesModel::PrerequisitesModel(Services services, std::shared_ptr<HelperActivityLock> helperActivity,
                                       AbandonRunningAction abandonRunningAction,
                                       std::function<void()> onPrerequisiteBecameAvailable, Executor executor,
                                       QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      helperActivity_(std::move(helperActivity)),
      abandonRunningAction_(std::move(abandonRunningAction)),
      onPrerequisiteBecameAvailable_(std::move(onPrerequisiteBecameAvailable)),
      executor_(executor ? std::move(executor) : Executor(&support::runOnNewThread)) {
    // Whether the helper may be touched decides which buttons are enabled.
    activityToken_ = helperActivity_->observe([this] { emit changed(); });
}

// The observer lambda captures this, so it must be removed before the model goes or the lock would
// call into a destroyed object.
PrerequisitesModel::~PrerequisitesModel() {
    helperActivity_->removeObserver(activityToken_);
}

// Runs `work` on the executor and delivers its result to `then` on the model's thread. `work` runs
// even if the model is destroyed meanwhile; only delivery is skipped, checked once before posting
// and again when the queued call arrives, because the model can be destroyed between those two
// points.
template <class T>
void PrerequisitesModel::offload(std::function<T()> work, std::function<void(T)> then) {
    QPointer<PrerequisitesModel> self(this);
    executor_([self, work = std::move(work), then = std::move(then)]() mutable {
        auto value = std::make_shared<T>(work());
        if (!self) {
            return;
        }
        QMetaObject::invokeMethod(
            self.data(),
            [self, value, then = std::move(then)] {
                if (self) {
                    then(std::move(*value));
                }
            },
            Qt::QueuedConnection);
    });
}

// While a reset has cleared helperState_ during an update, the last resolved state stands in, so
// the checklist and the enabled buttons keep what was known instead of dropping to unknown.
std::optional<HelperState> PrerequisitesModel::effectiveHelperState() const {
    return helperState_ ? helperState_ : lastResolvedHelperState_;
}

ostrakit::SetupStatus PrerequisitesModel::status(const std::optional<HelperState>& helper) const {
    return {fullDiskAccess_, helper, notifications_, launchAtLogin_};
}

// At most one message is shown: a failed helper action wins over a failed renewal after an update,
// which wins over a launch-at-login error.
std::optional<std::string> PrerequisitesModel::errorMessage() const {
    if (helperActionError_) {
        return helperActionError_;
    }
    if (helperRenewalFailure_) {
        return helperRenewalFailure_;
    }
    return launchAtLoginError_;
}

// The renewal hint is only appended to an existing summary; a renewal failure alone, with nothing
// else needing attention, produces no text.
std::optional<std::string> PrerequisitesModel::attentionText() const {
    auto summary = SetupChecklist(status(effectiveHelperState())).attentionSummary();
    if (!summary) {
        return std::nullopt;
    }
    if (helperRenewalFailure_) {
        *summary += " Nach dem Update ließ sich der Helper nicht automatisch neu registrieren – in der "
                    "Einrichtung „Installieren“ wählen.";
    }
    return summary;
}

std::optional<QString> PrerequisitesModel::bannerText() const {
    const auto text = attentionText();
    return text ? std::optional<QString>(PlainText::from(*text)) : std::nullopt;
}

// Without a full-disk-access reader there is nothing to refresh; the completion still runs so
// callers are never left waiting.
void PrerequisitesModel::refresh(bool resetHelperState, Done done) {
    if (!services_.hasFullDiskAccess) {
        if (done) {
            done();
        }
        return;
    }
    // The permission and the login item are read beside the update; the update may be skipped.
    struct Pending {
        // Two parts must finish: the side reads and the update. A skipped update still calls its
        // completion, so the count reaches zero either way.
        int remaining = 2;
        Done done;
    };
    auto pending = std::make_shared<Pending>(Pending{2, std::move(done)});
    const auto finishOne = [pending] {
        if (--pending->remaining == 0 && pending->done) {
            pending->done();
        }
    };
    struct SideReads {
        std::optional<ostrakit::NotificationAuthorization> notifications;
        std::optional<ostrakit::LoginItemStatus> loginItem;
    };
    offload<SideReads>(
        [services = services_] {
            // A read that fails keeps what was shown; these values never go back to unknown.
            SideReads reads;
            reads.notifications = attempt(services.notificationStatus);
            reads.loginItem = attempt(services.loginItemStatus);
            return reads;
        },
        [this, finishOne, asked = ++sideReadsAsked_](SideReads reads) {
            if (asked < sideReadsShown_) {
                finishOne();
                return;
            }
            sideReadsShown_ = asked;
            // Values are only written when the read succeeded, so a failed read never replaces a
            // known status with unknown.
            if (reads.loginItem) {
                assign(launchAtLogin_, reads.loginItem);
            }
            if (reads.notifications) {
                assign(notifications_, reads.notifications);
            }
            finishOne();
        });
    // A refresh does not wait for a running update: with waitIfBusy false it is skipped and counts
    // as finished at once.
    updatePrerequisites(
        resetHelperState, false,
        [this](std::function<void(Outcome)> finish) { readFullDiskAccessAndHelperState(std::move(finish)); },
        finishOne);
}

void PrerequisitesModel::readFullDiskAccessAndHelperState(std::function<void(Outcome)> finish) {
    // Both reads run at once, but the update ends only when both have arrived: a refresh's caller reads
    // the whole status afterwards, and full disk access must not still be on its way then.
    struct Join {
        std::optional<HelperState> helper;
        bool accessRead = false;
        std::function<void(Outcome)> finish;
    };
    // The join is shared by both callbacks, so whichever arrives second calls finish, and only
    // once both values are present.
    auto join = std::make_shared<Join>();
    join->finish = std::move(finish);
    const auto finishWhenBoth = [join] {
        if (join->accessRead && join->helper) {
            join->finish(Outcome(std::move(*join->helper)));
        }
    };
    // Full disk access is applied as soon as it arrives, even before the helper state is in.
    offload<bool>(services_.hasFullDiskAccess, [this, join, finishWhenBoth](bool granted) {
        applyFullDiskAccess(granted);
        join->accessRead = true;
        finishWhenBoth();
    });
    offload<HelperState>(services_.helperState, [join, finishWhenBoth](HelperState state) {
        join->helper = std::move(state);
        finishWhenBoth();
    });
}

// The availability callback fires only on a change from an explicit false to true; a first reading
// of true after unknown does not fire it, because comparing an empty optional with false is false.
void PrerequisitesModel::applyFullDiskAccess(bool granted) {
    const auto previous = fullDiskAccess_;
    assign(fullDiskAccess_, std::optional(granted));
    if (previous == false && granted && onPrerequisiteBecameAvailable_) {
        onPrerequisiteBecameAvailable_();
    }
}

// When an update is already running: without waitIfBusy the call completes at once and does
// nothing; with it, it tries again after busyRetryInterval_, and again each time, until the
// running update has finished.
void PrerequisitesModel::updatePrerequisites(bool resetHelperState, bool waitIfBusy, Operation operation, Done done) {
    if (isUpdatingPrerequisites_) {
        if (!waitIfBusy) {
            if (done) {
                done();
            }
            return;
        }
        QTimer::singleShot(busyRetryInterval_, this,
                           [this, resetHelperState, operation = std::move(operation), done = std::move(done)] {
                               updatePrerequisites(resetHelperState, true, operation, done);
                           });
        return;
    }
    // The flag is cleared only in finishWith, after a helper state has been applied, so every path
    // through the operation ends with a known state. The action error is cleared at each start; a
    // renewal failure stays until a later state clears it.
    assign(isUpdatingPrerequisites_, true);
    assign(helperActionError_, std::optional<std::string>());
    if (resetHelperState) {
        assign(helperState_, std::optional<HelperState>());
    }
    operation([this, done = std::move(done)](Outcome outcome) {
        const auto finishWith = [this, done](const HelperState& state) {
            applyHelperState(state);
            assign(isUpdatingPrerequisites_, false);
            if (done) {
                done();
            }
        };
        if (const auto* state = std::get_if<HelperState>(&outcome)) {
            finishWith(*state);
            return;
        }
        // A failed operation still re-reads the helper state, so the flag is cleared and the shown
        // state matches the system after the failure.
        const auto& failure = std::get<Failure>(outcome);
        if (failure.isRenewal) {
            assign(helperRenewalFailure_, std::optional(failure.message));
        } else {
            assign(helperActionError_, std::optional(failure.message));
        }
        offload<HelperState>(services_.helperState, finishWith);
    });
}

// A ready helper or one waiting for approval no longer needs the renewal step, so its failure
// message is cleared. The availability callback fires only when the helper becomes ready after a
// known non-ready state; a first resolved state of Ready does not fire it.
void PrerequisitesModel::applyHelperState(const HelperState& state) {
    if (std::holds_alternative<HelperState::Ready>(state.value) ||
        std::holds_alternative<HelperState::AwaitingApproval>(state.value)) {
        assign(helperRenewalFailure_, std::optional<std::string>());
    }
    assign(helperState_, std::optional(state));
    const auto previous = lastResolvedHelperState_;
    assign(lastResolvedHelperState_, std::optional(state));
    if (isReady(state) && previous && !isReady(previous) && onPrerequisiteBecameAvailable_) {
        onPrerequisiteBecameAvailable_();
    }
}

// Runs a helper installation or re-registration under the activity lock as a helper-maintenance
// activity. The lock is released with true once the update has completed, whether the operation
// succeeded, failed or was skipped as busy; `done` runs from the lock's completion callback, which
// ignores the result.
void PrerequisitesModel::performHelperMaintenance(bool waitIfBusy, std::function<HelperState()> operation, Done done) {
    const auto access = helperActivity_->maintenanceAccess(effectiveHelperState());
    auto run = [this, waitIfBusy, operation = std::move(operation), done]() {
        helperActivity_->run<bool>(
            HelperActivityLock::Activity::helperMaintenance,
            [this, waitIfBusy, operation](std::function<void(bool)> release) {
                updatePrerequisites(
                    true, waitIfBusy,
                    [this, operation](std::function<void(Outcome)> finish) {
                        // A HelperRenewalError is marked as a renewal failure and ends in
                        // helperRenewalFailure_; any other exception becomes a plain action error
                        // in helperActionError_.
                        offload<Outcome>(
                            [operation]() -> Outcome {
                                try {
                                    return operation();
                                } catch (const ostrakit::HelperRenewalError& error) {
                                    return Failure{shared::displayMessage(error), true};
                                } catch (...) {
                                    return Failure{shared::displayMessage(std::current_exception()), false};
                                }
                            },
                            std::move(finish));
                    },
                    [release] { release(true); });
            },
            [done](std::optional<bool>) {
                if (done) {
                    done();
                }
            });
    };
    // When the lock needs a running action abandoned and a hook to do so exists, maintenance
    // starts only after the hook reports back, and not at all if the model is gone by then;
    // without a hook it starts at once.
    if (access == HelperActivityLock::MaintenanceAccess::afterAbandoningAction && abandonRunningAction_) {
        QPointer<PrerequisitesModel> self(this);
        abandonRunningAction_([self, run = std::move(run)] {
            if (self) {
                run();
            }
        });
        return;
    }
    run();
}

// Nothing can be performed while an update runs; helper maintenance also needs the lock not to be
// blocked, judged on the effective helper state; every other action is always allowed.
bool PrerequisitesModel::canPerform(const SetupChecklist::Action& action) const {
    if (isUpdatingPrerequisites_) {
        return false;
    }
    if (isHelperMaintenance(action)) {
        return helperActivity_->maintenanceAccess(effectiveHelperState()) !=
               HelperActivityLock::MaintenanceAccess::blocked;
    }
    return true;
}

void PrerequisitesModel::perform(const SetupChecklist::Action& action, Done done) {
    const auto finish = [done] {
        if (done) {
            done();
        }
    };
    std::visit(
        [&](const auto& value) {
            using A = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<A, SetupChecklist::Action::Helper>) {
                switch (value.action) {
                    case ostrakit::HelperStatePresentation::Action::install:
                        // Both maintenance actions pass waitIfBusy false, so pressing them during
                        // a running update completes at once without doing anything.
                        performHelperMaintenance(false, services_.registerHelper, finish);
                        return;
                    case ostrakit::HelperStatePresentation::Action::reinstall:
                        performHelperMaintenance(false, services_.reregisterHelper, finish);
                        return;
                    case ostrakit::HelperStatePresentation::Action::approve:
                        if (services_.openLoginItemSettings) {
                            services_.openLoginItemSettings();
                        }
                        finish();
                        return;
                }
            } else if constexpr (std::is_same_v<A, SetupChecklist::Action::OpenFullDiskAccessSettings>) {
                openLink(services_.fullDiskAccessSettingsURL);
                finish();
            } else if constexpr (std::is_same_v<A, SetupChecklist::Action::RequestNotifications>) {
                if (!services_.requestNotifications) {
                    finish();
                    return;
                }
                offload<ostrakit::NotificationAuthorization>(
                    [services = services_] {
                        services.requestNotifications();
                        return services.notificationStatus();
                    },
                    [this, finish](ostrakit::NotificationAuthorization status) {
                        assign(notifications_, std::optional(status));
                        finish();
                    });
            } else if constexpr (std::is_same_v<A, SetupChecklist::Action::OpenNotificationSettings>) {
                openLink(services_.notificationSettingsURL);
                finish();
            } else {
                if (services_.openLoginItemSettings) {
                    services_.openLoginItemSettings();
                }
                finish();
            }
        },
        action.value);
}

// Nothing happens when the URL is absent or no opener was provided.
void PrerequisitesModel::openLink(const std::optional<std::string>& url) {
    if (url && services_.openSettingsLink) {
        services_.openSettingsLink(*url);
    }
}

// Only one change runs at a time; a call made during a change, or without the service, only runs
// its completion.
void PrerequisitesModel::setLaunchAtLogin(bool enabled, Done done) {
    if (isChangingLaunchAtLogin_ || !services_.setLaunchAtLogin) {
        if (done) {
            done();
        }
        return;
    }
    assign(isChangingLaunchAtLogin_, true);
    assign(launchAtLoginError_, std::optional<std::string>());
    struct Result {
        std::optional<ostrakit::LoginItemStatus> status;
        std::optional<std::string> error;
    };
    offload<Result>(
        [services = services_, enabled] {
            // When the change throws, the status is read back so the switch returns to what the
            // system really holds, and the message is kept for errorMessage().
            try {
                return Result{services.setLaunchAtLogin(enabled), std::nullopt};
            } catch (...) {
                const std::string message = shared::displayMessage(std::current_exception());
                // The switch must come back to what the system really holds.
                return Result{attempt(services.loginItemStatus), message};
            }
        },
        [this, done](Result result) {
            // The status is only replaced when known; a failed read-back leaves the previous
            // value.
            assign(launchAtLoginError_, result.error);
            if (result.status) {
                assign(launchAtLogin_, result.status);
            }
            assign(isChangingLaunchAtLogin_, false);
            if (done) {
                done();
            }
        });
}

// Polls full disk access until it is granted; returns null when it already is or cannot be read.
// The timer belongs to `owner`, which may delete it at any time, hence the QPointer before stop()
// is called on it.
QTimer* PrerequisitesModel::watchFullDiskAccess(QObject* owner) {
    if (fullDiskAccess_ == true || !services_.hasFullDiskAccess) {
        return nullptr;
    }
    auto* timer = new QTimer(owner);
    timer->setInterval(watchInterval_);
    timer->setTimerType(Qt::PreciseTimer);
    QPointer<QTimer> watch(timer);
    connect(timer, &QTimer::timeout, this, [this, watch] {
        // A tick is skipped while the previous probe is still running, so slow probes do not pile
        // up on the executor.
        if (watchProbeRunning_) {
            return;
        }
        watchProbeRunning_ = true;
        offload<bool>(services_.hasFullDiskAccess, [this, watch](bool granted) {
            watchProbeRunning_ = false;
            applyFullDiskAccess(granted);
            if (fullDiskAccess_ == true && watch) {
                watch->stop();
            }
        });
    });
    timer->start();
    return timer;
}

// Refreshes only when no update is running and the checklist reports attention for this snapshot;
// refresh(false) keeps the shown helper state during the update.
void PrerequisitesModel::refreshIfNeeded(const ostrakit::Snapshot& snapshot, Done done) {
    const SetupChecklist checklist(status(effectiveHelperState()));
    if (isUpdatingPrerequisites_ || !checklist.needsAttention(snapshot)) {
        if (done) {
            done();
        }
        return;
    }
    refresh(false, std::move(done));
}

}  // namespace velmora::app
