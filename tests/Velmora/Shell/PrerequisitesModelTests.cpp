/*
 * Tests PrerequisitesModel against FakePrerequisites, which counts installs, arrivals and
 * abandoned activities and records the links it opens. The model's reads are answered from the
 * fake's fields at the time each job runs. Each test drives the model through refresh, perform,
 * performHelperMaintenance, setLaunchAtLogin, watchFullDiskAccess or refreshIfNeeded, then checks
 * what the model shows. Setting holdJobs keeps the model's jobs queued in system.jobs, so a test
 * can run them one at a time, in a chosen order, or all at once with drain.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "../QtTestApp.hpp"
#include "../WaitFor.hpp"
#include "FakePrerequisites.hpp"
#include "Ostrakit/Records/Snapshot.hpp"

namespace velmora::app {
namespace {

using ostrakit::HelperActivityLock;
using ostrakit::HelperState;
using ostrakit::LoginItemStatus;
using ostrakit::NotificationAuthorization;
using Action = ostrakit::SetupChecklist::Action;

// The helper's install action wrapped as a checklist action, shared by the tests that install.
const Action install{Action::Helper{ostrakit::HelperStatePresentation::Action::install}};

class PrerequisitesModelTests : public ::testing::Test {
  protected:
    // Every test relies on the shared Qt test application for event processing, timers and signal
    // spies.
    void SetUp() override { testing::application(); }

    // Starts an operation and waits until it reports that it has ended.
    template <class Start>
    void await(Start start) {
        bool finished = false;
        start([&finished] { finished = true; });
        // The comma operator drains the fake's queue between the two checks of finished, so jobs
        // queued by earlier jobs also run on each poll. The test fails if the operation has not
        // ended after 2000 ms.
        ASSERT_TRUE(testing::waitFor([&] { return finished || (system.drain(), finished); }, 2000));
    }

    testing::FakePrerequisites system;
    // Built from the fake, so every read the model starts is served by the fake's current fields
    // and job queue.
    std::unique_ptr<PrerequisitesModel> model = system.makeModel();
};

TEST_F(PrerequisitesModelTests, TheFirstRefreshReadsAllFourWithoutReportingAnArrival) {
    system.loginItem = LoginItemStatus::requiresApproval;
    system.notifications = NotificationAuthorization::denied;
    // Before any refresh, full disk access is unknown rather than false.
    EXPECT_FALSE(model->fullDiskAccess().has_value());
    ASSERT_NO_FATAL_FAILURE(await([&](auto done) { model->refresh(true, done); }));

    EXPECT_EQ(model->fullDiskAccess(), true);
    EXPECT_EQ(model->helperState(), HelperState::ready());
    EXPECT_EQ(model->lastResolvedHelperState(), HelperState::ready());
    EXPECT_EQ(model->notifications(), NotificationAuthorization::denied);
    EXPECT_EQ(model->launchAtLogin(), LoginItemStatus::requiresApproval);
    EXPECT_FALSE(model->isUpdatingPrerequisites());
    // The first refresh only learns the state, so a helper that is already ready is not counted as
    // an arrival.
    EXPECT_EQ(system.becameAvailable, 0);
    EXPECT_EQ(model->attentionText(), std::nullopt);

    // Nothing changed: nobody is told.
    QSignalSpy changed(model.get(), &PrerequisitesModel::changed);
    ASSERT_NO_FATAL_FAILURE(await([&](auto done) { model->refresh(false, done); }));
    // A second refresh that reads identical values emits changed only for the busy flag going on
    // and off.
    EXPECT_EQ(changed.count(), 2);  // the update's busy flag on and off
}

// The reads run at once and may arrive in any order; a finished refresh has read full disk access,
// even when the helper answered first.
TEST_F(PrerequisitesModelTests, ARefreshEndsOnlyWhenFullDiskAccessHasArrived) {
    system.holdJobs = true;
    bool finished = false;
    std::optional<bool> accessWhenFinished;
    model->refresh(true, [&] {
        finished = true;
        accessWhenFinished = model->fullDiskAccess();
    });
    // The helper's answer (the newest read) and the side reads (the oldest) overtake the probe.
    ASSERT_EQ(system.jobs.size(), 3U);
    // Runs the helper read, then the side reads, then the probe; only the last may end the
    // refresh.
    for (const std::size_t index : {std::size_t{2}, std::size_t{0}, std::size_t{1}}) {
        // Moved out of its slot, so the later clear drops empty entries only.
        auto job = std::move(system.jobs[index]);
        job();
        QCoreApplication::processEvents();
        if (index != 1) {
            EXPECT_FALSE(finished) << index;
        }
    }
    system.jobs.clear();
    ASSERT_TRUE(testing::waitFor([&] { return finished; }, 2000));
    EXPECT_EQ(accessWhenFinished, true);
}

// Overlapping refreshes: the side reads of an earlier one that arrive after a later one's are older
// than what is shown, and are dropped.
TEST_F(PrerequisitesModelTests, ALateSideReadOfAnEarlierRefreshDoesNotOverwriteALaterOne) {
    system.holdJobs = true;
    system.notifications = NotificationAuthorization::denied;
    system.loginItem = LoginItemStatus::requiresApproval;
    bool firstDone = false;
    bool secondDone = false;
    model->refresh(false, [&] { firstDone = true; });
    // The second finds the first's update running, so it adds only its side reads.
    model->refresh(false, [&] { secondDone = true; });
    // The first refresh queued three jobs; the second, finding an update already running, added
    // only its side reads at index 3.
    ASSERT_EQ(system.jobs.size(), 4U);
    // Changing the fake before running the second refresh's reads makes them see the newer values.
    system.notifications = NotificationAuthorization::authorized;
    system.loginItem = LoginItemStatus::enabled;
    auto later = std::move(system.jobs[3]);
    later();
    ASSERT_TRUE(testing::waitFor([&] { return secondDone; }, 2000));
    EXPECT_EQ(model->notifications(), NotificationAuthorization::authorized);
    EXPECT_EQ(model->launchAtLogin(), LoginItemStatus::enabled);

    // The earlier refresh's reads saw the state before the change.
    system.notifications = NotificationAuthorization::denied;
    system.loginItem = LoginItemStatus::requiresApproval;
    // Removes the moved-from job at the back before the remaining jobs are drained.
    system.jobs.pop_back();
    system.holdJobs = false;
    system.drain();
    ASSERT_TRUE(testing::waitFor([&] { return firstDone; }, 2000));
    EXPECT_EQ(model->notifications(), NotificationAuthorization::authorized);
    EXPECT_EQ(model->launchAtLogin(), LoginItemStatus::enabled);
    EXPECT_FALSE(model->isUpdatingPrerequisites());
}

TEST_F(PrerequisitesModelTests, AHelperInstalledFromNotInstalledReportsItsArrivalOnce) {
    system.helper = HelperState::notInstalled();
    ASSERT_NO_FATAL_FAILURE(await([&](auto done) { model->refresh(true, done); }));
    EXPECT_EQ(model->helperState(), HelperState::notInstalled());
    // Install is offered only after the refresh has read a helper that is not installed.
    EXPECT_TRUE(model->canPerform(install));

    ASSERT_NO_FATAL_FAILURE(await([&](auto done) { model->perform(install, done); }));
    EXPECT_EQ(system.installs, 1);
    EXPECT_EQ(model->helperState(), HelperState::ready());
    EXPECT_EQ(system.becameAvailable, 1);
    // The activity lock is released once the install has ended.
    EXPECT_TRUE(system.lock->isFree());

    ASSERT_NO_FATAL_FAILURE(await([&](auto done) { model->refresh(true, done); }));
    // A later refresh that still finds the helper ready does not count a second arrival.
    EXPECT_EQ(system.becameAvailable, 1);
}

TEST_F(PrerequisitesModelTests, AFailedInstallShowsItsMessageAndTheRealState) {
    system.helper = HelperState::notInstalled();
    // The fake's install fails with this message. The model shows it both as the action's error
    // and as the general error, and keeps the real helper state.
    system.installError = "Registrierung abgelehnt";
    ASSERT_NO_FATAL_FAILURE(await([&](auto done) { model->perform(install, done); }));
    EXPECT_EQ(model->helperActionError(), "Registrierung abgelehnt");
    EXPECT_EQ(model->errorMessage(), "Registrierung abgelehnt");
    EXPECT_EQ(model->helperState(), HelperState::notInstalled());

    // The next update clears the action's error.
    ASSERT_NO_FATAL_FAILURE(await([&](auto done) { model->refresh(false, done); }));
    EXPECT_EQ(model->errorMessage(), std::nullopt);
}

TEST_F(PrerequisitesModelTests, AFailedRenewalIsKeptUntilTheHelperIsReadyAgain) {
    system.fullDiskAccess = false;
    system.helper = HelperState::notInstalled();
    system.renewalError = "Dienst nicht gefunden";
    ASSERT_NO_FATAL_FAILURE(await([&](auto done) { model->refresh(true, done); }));
    await([&](auto done) {
        // Renewal uses the services' own renewal function, which fails here with the fake's
        // renewalError.
        model->performHelperMaintenance(true, system.services().renewHelperAfterUpdate, done);
    });
    ASSERT_TRUE(model->helperRenewalFailure().has_value());
    // The failure text contains the error message but is not equal to it.
    EXPECT_NE(model->helperRenewalFailure()->find("Dienst nicht gefunden"), std::string::npos);
    EXPECT_EQ(model->errorMessage(), model->helperRenewalFailure());
    const auto text = model->attentionText();
    ASSERT_TRUE(text.has_value());
    // Full disk access is missing and the helper is not installed, so attention text exists,
    // ending with the renewal hint.
    EXPECT_TRUE(text->ends_with(" Nach dem Update ließ sich der Helper nicht automatisch neu registrieren – in der "
                                "Einrichtung „Installieren“ wählen."))
        << *text;

    ASSERT_NO_FATAL_FAILURE(await([&](auto done) { model->perform(install, done); }));
    // A successful install clears the stored renewal failure.
    EXPECT_EQ(model->helperRenewalFailure(), std::nullopt);
    EXPECT_EQ(model->helperState(), HelperState::ready());
}

TEST_F(PrerequisitesModelTests, NoAttentionTextWhenTheEssentialStepsAreDoneWhateverTheRenewalSays) {
    system.renewalError = "x";
    system.helper = HelperState::ready();
    // Full disk access keeps the fake's default, true, so both essential steps are done.
    ASSERT_NO_FATAL_FAILURE(await([&](auto done) { model->refresh(true, done); }));
    // A failed renewal that still leaves a helper that answers.
    await([&](auto done) {
        model->performHelperMaintenance(true, system.services().renewHelperAfterUpdate, done);
    });
    EXPECT_EQ(model->helperState(), HelperState::ready());
    EXPECT_EQ(model->attentionText(), std::nullopt);
    EXPECT_EQ(model->bannerText(), std::nullopt);
}

TEST_F(PrerequisitesModelTests, ARefreshDuringAnInstallLeavesTheHelperToTheInstall) {
    system.helper = HelperState::notInstalled();
    ASSERT_NO_FATAL_FAILURE(await([&](auto done) { model->refresh(true, done); }));
    system.holdJobs = true;
    bool installed = false;
    model->perform(install, [&] { installed = true; });
    EXPECT_TRUE(model->isUpdatingPrerequisites());
    // While the install runs, the helper state is unknown, but the effective state falls back to
    // the last resolved one.
    EXPECT_EQ(model->helperState(), std::nullopt);
    EXPECT_EQ(model->effectiveHelperState(), HelperState::notInstalled());
    // Settings actions are refused while the prerequisites are updating.
    EXPECT_FALSE(model->canPerform(Action{Action::OpenNotificationSettings{}}));

    system.loginItem = LoginItemStatus::enabled;
    system.notifications = NotificationAuthorization::denied;
    bool refreshed = false;
    model->refresh(false, [&] { refreshed = true; });
    // The install's job first, then the refresh's side reads.
    system.drain();
    EXPECT_TRUE(installed);
    EXPECT_TRUE(refreshed);
    EXPECT_EQ(model->launchAtLogin(), LoginItemStatus::enabled);
    EXPECT_EQ(model->notifications(), NotificationAuthorization::denied);
    EXPECT_EQ(model->helperState(), HelperState::ready());
    EXPECT_EQ(system.installs, 1);
}

TEST_F(PrerequisitesModelTests, MaintenanceWaitsForARunningActionOnlyWhileTheHelperIsUnreachable) {
    struct Case {
        HelperState helper;
        bool canInstall;
        int installs;
        int abandoned;
    };
    // Same held lock, different helper. A not-installed helper refuses install and performs
    // nothing. An unreachable helper installs once, and the fake counts one abandoned activity.
    const std::vector<Case> cases = {
        {HelperState::notInstalled(), false, 0, 0},
        {HelperState::unreachable("Zeitüberschreitung"), true, 1, 1},
    };
    for (const auto& c : cases) {
        // A fresh fake and model per case, so counters and lock start clean.
        testing::FakePrerequisites local;
        local.helper = c.helper;
        auto m = local.makeModel();
        bool read = false;
        m->refresh(true, [&] { read = true; });
        ASSERT_TRUE(testing::waitFor([&] { return read; }));
        // Marks an action as running in the shared lock before checking what may be performed.
        local.lock->setCurrent(HelperActivityLock::Activity::action);
        EXPECT_EQ(m->canPerform(install), c.canInstall) << c.helper.description();
        // Requesting notifications stays allowed whatever the lock holds.
        EXPECT_TRUE(m->canPerform(Action{Action::RequestNotifications{}}));
        bool done = false;
        m->perform(install, [&] { done = true; });
        ASSERT_TRUE(testing::waitFor([&] { return done; }));
        EXPECT_EQ(local.installs, c.installs) << c.helper.description();
        EXPECT_EQ(local.abandoned, c.abandoned) << c.helper.description();
    }
}

TEST_F(PrerequisitesModelTests, ALaunchRenewalWaitsForTheRunningUpdate) {
    system.holdJobs = true;
    // A refresh without a completion callback. Its update stays running because the jobs are held.
    model->refresh(true);
    ASSERT_TRUE(model->isUpdatingPrerequisites());
    bool renewed = false;
    // The maintenance stub's result, awaitingApproval, is applied only after the running update.
    model->performHelperMaintenance(true, [] { return HelperState::awaitingApproval(); }, [&] { renewed = true; });
    system.drain();
    // Drains on every poll, because maintenance queues its jobs only once the update has ended.
    ASSERT_TRUE(testing::waitFor([&] { return (system.drain(), renewed); }, 2000));
    EXPECT_EQ(model->helperState(), HelperState::awaitingApproval());
}

TEST_F(PrerequisitesModelTests, SettingsActionsOpenTheirLinksAndAskForNotifications) {
    system.notifications = NotificationAuthorization::notDetermined;
    ASSERT_NO_FATAL_FAILURE(await([&](auto done) { model->refresh(true, done); }));
    for (const Action& action : {Action{Action::OpenFullDiskAccessSettings{}}, Action{Action::OpenNotificationSettings{}},
                                 Action{Action::OpenLoginItemSettings{}},
                                 Action{Action::Helper{ostrakit::HelperStatePresentation::Action::approve}}}) {
        ASSERT_NO_FATAL_FAILURE(await([&](auto done) { model->perform(action, done); }));
    }
    // Approving the helper opens the login items link, the same link as the login item action.
    EXPECT_EQ(system.opened, (std::vector<std::string>{"settings:full-disk-access", "settings:notifications",
                                                       "login-items", "login-items"}));
    ASSERT_NO_FATAL_FAILURE(await([&](auto done) { model->perform(Action{Action::RequestNotifications{}}, done); }));
    // The fake grants the request, so the stored authorization becomes authorized.
    EXPECT_EQ(model->notifications(), NotificationAuthorization::authorized);

    // Without links the buttons do nothing.
    auto services = system.services();
    services.fullDiskAccessSettingsURL.reset();
    services.notificationSettingsURL.reset();
    // A model whose services lack both settings URLs, with the fake's lock and empty remaining
    // arguments.
    PrerequisitesModel bare(services, system.lock, {}, {});
    system.opened.clear();
    bare.perform(Action{Action::OpenFullDiskAccessSettings{}});
    bare.perform(Action{Action::OpenNotificationSettings{}});
    EXPECT_TRUE(system.opened.empty());
}

TEST_F(PrerequisitesModelTests, TheLoginItemSwitchReportsFailuresAndIgnoresASecondSwitch) {
    system.holdJobs = true;
    model->setLaunchAtLogin(true);
    EXPECT_TRUE(model->isChangingLaunchAtLogin());
    model->setLaunchAtLogin(false);
    system.drain();
    // The second switch queued no job of its own, so one drain empties the queue.
    EXPECT_EQ(system.jobs.size(), 0U);
    // The first switch's request wins: enabled.
    EXPECT_EQ(model->launchAtLogin(), LoginItemStatus::enabled);
    EXPECT_FALSE(model->isChangingLaunchAtLogin());

    system.loginItemError = "Nicht erlaubt";
    system.loginItem = LoginItemStatus::requiresApproval;
    model->setLaunchAtLogin(false);
    system.drain();
    // A failed switch keeps its error, and the status is read again afterwards.
    EXPECT_EQ(model->launchAtLoginError(), "Nicht erlaubt");
    EXPECT_EQ(model->errorMessage(), "Nicht erlaubt");
    EXPECT_EQ(model->launchAtLogin(), LoginItemStatus::requiresApproval);

    // A status that cannot be read at all leaves the last one shown, after a failed switch as after a
    // refresh.
    system.loginItemUnreadable = true;
    // With the status unreadable, the shown value and the earlier error stay as they were.
    model->setLaunchAtLogin(true);
    system.drain();
    EXPECT_EQ(model->launchAtLoginError(), "Nicht erlaubt");
    EXPECT_FALSE(model->isChangingLaunchAtLogin());
    bool refreshed = false;
    model->refresh(false, [&] { refreshed = true; });
    system.drain();
    EXPECT_TRUE(refreshed);
    // A refresh that cannot read the status also keeps the last shown value.
    EXPECT_EQ(model->launchAtLogin(), LoginItemStatus::requiresApproval);
}

TEST_F(PrerequisitesModelTests, TheWatchNoticesGrantedAccessOnceAndEnds) {
    system.fullDiskAccess = false;
    ASSERT_NO_FATAL_FAILURE(await([&](auto done) { model->refresh(true, done); }));
    EXPECT_EQ(model->fullDiskAccess(), false);
    QObject owner;
    // The timer is tracked by QPointer, so the test notices if it is deleted.
    QPointer<QTimer> watch = model->watchFullDiskAccess(&owner);
    ASSERT_TRUE(watch);
    // Forty milliseconds without a change bring no arrival.
    QTest::qWait(40);
    EXPECT_EQ(system.becameAvailable, 0);
    system.fullDiskAccess = true;
    ASSERT_TRUE(testing::waitFor([&] { return model->fullDiskAccess() == std::optional(true); }));
    EXPECT_EQ(system.becameAvailable, 1);
    // Once access is seen, the watch stops its timer.
    EXPECT_FALSE(watch->isActive());
    // With access granted, a new watch is refused.
    EXPECT_EQ(model->watchFullDiskAccess(&owner), nullptr);
}

TEST_F(PrerequisitesModelTests, ASnapshotRefreshesOnlyWhileSomethingNeedsAttention) {
    ASSERT_NO_FATAL_FAILURE(await([&](auto done) { model->refresh(true, done); }));
    system.loginItem = LoginItemStatus::enabled;
    // A default snapshot, used where a snapshot is passed only to decide whether to refresh.
    ostrakit::Snapshot quiet;
    ASSERT_NO_FATAL_FAILURE(await([&](auto done) { model->refreshIfNeeded(quiet, done); }));
    // Nothing needs attention, so nothing is reread and the login item keeps its earlier value.
    EXPECT_EQ(model->launchAtLogin(), LoginItemStatus::disabled);

    system.fullDiskAccess = false;
    ASSERT_NO_FATAL_FAILURE(await([&](auto done) { model->refresh(false, done); }));
    system.fullDiskAccess = true;
    // Missing full disk access needs attention, so this rereads it and reports the arrival once.
    ASSERT_NO_FATAL_FAILURE(await([&](auto done) { model->refreshIfNeeded(quiet, done); }));
    EXPECT_EQ(model->fullDiskAccess(), true);
    EXPECT_EQ(system.becameAvailable, 1);
}

TEST_F(PrerequisitesModelTests, AModelWithoutServicesStaysUnknown) {
    PrerequisitesModel bare;
    bool done = false;
    // Without services, refresh has nothing to wait for and calls done before returning.
    bare.refresh(true, [&] { done = true; });
    EXPECT_TRUE(done);
    EXPECT_EQ(bare.fullDiskAccess(), std::nullopt);
    // A model without services reports a default SetupStatus for its unknown helper state.
    EXPECT_EQ(bare.status(bare.helperState()), ostrakit::SetupStatus{});
}

}  // namespace
}  // namespace velmora::app
