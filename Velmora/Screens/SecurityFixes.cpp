#include "Velmora/Screens/SecurityFixes.hpp"

#include <QMetaObject>

#include "Ostrakit/Presentation/ActionRunner.hpp"
#include "Ostrakit/Presentation/PresentationSnapshot.hpp"
#include "Velmora/Shell/AppModel.hpp"

namespace velmora::app {

SecurityFixes::SecurityFixes(AppModel* appModel, ostrakit::ActionRunner* actions, QObject* parent)
    : QObject(parent), appModel_(appModel), actions_(actions) {
    settleTimer_.setSingleShot(true);
    settleTimer_.setInterval(settleLimit);
    connect(&settleTimer_, &QTimer::timeout, this, &SecurityFixes::settle);
    connect(appModel_, &AppModel::presentationChanged, this, [this] {
        if (settling_ && presentationShows(*settling_)) {
            settle();
        }
    });
}

bool SecurityFixes::canStartAction() const {
    return !settling_ && actions_ && actions_->canStartAction();
}

std::optional<std::string> SecurityFixes::runningRecordID() const {
    if (settling_) {
        return ostrakit::ActionRunner::recordID(*settling_);
    }
    return actions_ ? actions_->runningRecordID() : std::nullopt;
}

void SecurityFixes::start(ostrakit::SecurityAction action) {
    QMetaObject::invokeMethod(
        this,
        [this, action] {
            if (!actions_) {
                return;
            }
            actions_->fixSecurity(action, ostrakit::ActionContext::security);
            // Remembered only when the runner took it (it starts nothing while busy).
            if (actions_->runningRecordID() == ostrakit::ActionRunner::recordID(action)) {
                performed_ = action;
            }
        },
        Qt::QueuedConnection);
}

bool SecurityFixes::presentationShows(ostrakit::SecurityAction action) const {
    if (action == ostrakit::SecurityAction::checkForUpdates || action == ostrakit::SecurityAction::updateXProtect) {
        return true;
    }
    const auto& presentation = appModel_->presentation();
    if (!presentation) {
        return false;
    }
    const auto checkID = ostrakit::ActionRunner::recordID(action);
    for (const auto& check : presentation->security.checks) {
        if (check.id != checkID) {
            continue;
        }
        for (const auto& offer : check.offers) {
            if (offer.action() && offer.action()->action == action) {
                return false;
            }
        }
    }
    return true;
}

void SecurityFixes::refresh() {
    const auto running = actions_ ? actions_->runningRecordID() : std::nullopt;
    if (running && settling_ && running != ostrakit::ActionRunner::recordID(*settling_)) {
        // A new action ends any hold: the runner has moved on.
        settling_.reset();
        settleTimer_.stop();
    }
    // The runner clears its running record before or after it stores the result; the hold is decided
    // once both are done. A new action clears the result, so the one seen here is this fix's.
    if (performed_ && running != ostrakit::ActionRunner::recordID(*performed_)) {
        if (const auto done = actions_->result(ostrakit::ActionContext::security)) {
            if (done->tone == ostrakit::PresentationTone::positive && !presentationShows(*performed_)) {
                settling_ = performed_;
                settleTimer_.start();
            }
            performed_.reset();
        } else if (actions_->lastResult()) {
            // Another screen's result: this fix was not the runner's last.
            performed_.reset();
        }
    }
    emit changed();
}

void SecurityFixes::settle() {
    if (settling_) {
        settling_.reset();
        settleTimer_.stop();
        emit changed();
    }
}

}  // namespace velmora::app
