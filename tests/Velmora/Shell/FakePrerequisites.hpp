/*
 * Stands in for the Mac's prerequisite services with plain fields. services() wraps each field in
 * a lambda over this, so a field a test changes is what the model's next call sees, and the
 * model's calls are counted or recorded back into fields. makeModel() hands those services, the
 * shared lock and three callbacks to a PrerequisitesModel. The struct must outlive every model and
 * service it made, since all lambdas capture this.
 */
#pragma once

#include <QCoreApplication>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Ostrakit/HelperClient/HelperRenewalError.hpp"
#include "Velmora/Shell/PrerequisitesModel.hpp"

namespace velmora::app::testing {

// A system whose answers the test sets, and a model over it. Work runs on the test's thread: at once,
// or, while `holdJobs` is set, only when the test runs it.
struct FakePrerequisites {
    bool fullDiskAccess = true;
    ostrakit::HelperState helper = ostrakit::HelperState::ready();
    // install() reads this only when installError is empty.
    std::optional<ostrakit::HelperState> installResult = ostrakit::HelperState::ready();
    std::string installError;
    // When set, renewHelperAfterUpdate throws a HelperRenewalError wrapping a runtime_error with
    // this text; when empty it returns helper unchanged.
    std::string renewalError;
    ostrakit::NotificationAuthorization notifications = ostrakit::NotificationAuthorization::authorized;
    // The status notifications takes once the model requests notifications.
    ostrakit::NotificationAuthorization afterRequest = ostrakit::NotificationAuthorization::authorized;
    ostrakit::LoginItemStatus loginItem = ostrakit::LoginItemStatus::disabled;
    std::string loginItemError;
    bool loginItemUnreadable = false;
    // Each settings destination opened, in order: "login-items" for the login item settings,
    // otherwise the URL given.
    std::vector<std::string> opened;
    int installs = 0;
    int becameAvailable = 0;
    int abandoned = 0;
    bool holdJobs = false;
    std::deque<std::function<void()>> jobs;
    std::shared_ptr<ostrakit::HelperActivityLock> lock = std::make_shared<ostrakit::HelperActivityLock>();

    PrerequisitesModel::Services services() {
        PrerequisitesModel::Services s;
        s.hasFullDiskAccess = [this] { return fullDiskAccess; };
        s.helperState = [this] { return helper; };
        s.registerHelper = [this] { return install(); };
        // Registering and registering again both go through install(), so installs counts either
        // kind.
        s.reregisterHelper = [this] { return install(); };
        s.renewHelperAfterUpdate = [this]() -> ostrakit::HelperState {
            if (!renewalError.empty()) {
                throw ostrakit::HelperRenewalError(std::make_exception_ptr(std::runtime_error(renewalError)));
            }
            return helper;
        };
        s.notificationStatus = [this] { return notifications; };
        s.requestNotifications = [this] { notifications = afterRequest; };
        s.loginItemStatus = [this] {
            if (loginItemUnreadable) {
                throw std::runtime_error("Dienststatus nicht lesbar");
            }
            return loginItem;
        };
        s.setLaunchAtLogin = [this](bool enabled) {
            if (!loginItemError.empty()) {
                throw std::runtime_error(loginItemError);
            }
            loginItem = enabled ? ostrakit::LoginItemStatus::enabled : ostrakit::LoginItemStatus::disabled;
            return loginItem;
        };
        s.openLoginItemSettings = [this] { opened.push_back("login-items"); };
        s.openSettingsLink = [this](const std::string& url) { opened.push_back(url); };
        s.fullDiskAccessSettingsURL = "settings:full-disk-access";
        s.notificationSettingsURL = "settings:notifications";
        return s;
    }

    ostrakit::HelperState install() {
        ++installs;
        if (!installError.empty()) {
            throw std::runtime_error(installError);
        }
        // The new state sticks in helper, so later helperState() calls see what the install
        // produced.
        helper = *installResult;
        return helper;
    }

    std::unique_ptr<PrerequisitesModel> makeModel() {
        auto model = std::make_unique<PrerequisitesModel>(
            services(), lock,
            [this](std::function<void()> ended) {
                // Counts the abandonment, clears the lock's current holder, then calls ended so
                // the model can go on.
                ++abandoned;
                lock->setCurrent(std::nullopt);
                ended();
            },
            [this] { ++becameAvailable; },
            [this](std::function<void()> job) {
                if (holdJobs) {
                    jobs.push_back(std::move(job));
                } else {
                    job();
                }
            });
        // Short intervals keep tests of watching and busy retries fast.
        model->setWatchInterval(std::chrono::milliseconds(10));
        model->setBusyRetryInterval(std::chrono::milliseconds(5));
        return model;
    }

    // Runs every held job and delivers the answers, until nothing is left.
    void drain() {
        // Delivers answers already posted; processing events after each job also lets an answer
        // queue a further job, which the loop then runs.
        QCoreApplication::processEvents();
        while (!jobs.empty()) {
            auto job = std::move(jobs.front());
            jobs.pop_front();
            job();
            QCoreApplication::processEvents();
        }
    }
};

}  // namespace velmora::app::testing
