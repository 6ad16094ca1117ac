#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "../DemoMacPresentation.hpp"
#include "../QtTestApp.hpp"
#include "../WaitFor.hpp"
#include "Ostrakit/Actions/ActionCoordinator.hpp"
#include "Ostrakit/Actions/OneShotSignal.hpp"
#include "Ostrakit/HelperClient/HelperActivityLock.hpp"
#include "Ostrakit/Presentation/ActionRunner.hpp"
#include "Ostrakit/Presentation/PresentationSnapshot.hpp"
#include "Ostrakit/Records/ActionPolicy.hpp"
#include "Platform/SystemRoot.hpp"
#include "Velmora/Components/AppIconCache.hpp"
#include "Velmora/Desktop/QtImageDecoding.hpp"
#include "Velmora/Screens/PermissionsEnvironment.hpp"
#include "Velmora/Shell/AppModel.hpp"
#include "Velmora/Navigation/MainWindowModel.hpp"

namespace velmora::app::testing {

// Answers every reset with `outcome`, once `proceed` fired while `gated`; counts the resets and keeps
// the last grant asked for.
class GatedCoordinator final : public ostrakit::ActionPerforming {
  public:
    ostrakit::ActionOutcome resetPermission(const ostrakit::PermissionGrant& grant) override {
        {
            std::lock_guard lock(mutex);
            lastGrant = grant;
        }
        ++resets;
        if (gated) {
            proceed.wait();
        }
        return outcome;
    }
    ostrakit::ActionOutcome changeAutostart(const ostrakit::AutostartItem&, bool) override { return outcome; }
    ostrakit::ActionOutcome removeAutostart(const ostrakit::AutostartItem&) override { return outcome; }
    ostrakit::ActionOutcome restore(const velmora::support::UUID&) override { return outcome; }
    ostrakit::ActionOutcome fixSecurity(ostrakit::SecurityAction) override { return outcome; }
    ostrakit::RemovalReport removeApp(const ostrakit::RemovalPlan&,
                                      std::function<void(const ostrakit::RemovalReport&)>) override {
        return {};
    }
    void drain() override {}

    std::atomic<bool> gated{false};
    ostrakit::OneShotSignal proceed;
    ostrakit::ActionOutcome outcome = ostrakit::ActionOutcome::done();
    std::atomic<int> resets{0};
    std::mutex mutex;
    std::optional<ostrakit::PermissionGrant> lastGrant;
};

// The models a permissions screen reads, fed by the demo Mac's presentation: a real action runner
// (its blocking call on a thread, its results queued onto the GUI thread) over a gated fake
// coordinator, the real policy on the demo Mac's root, and an icon cache that never loads.
struct PermissionsFixture {
    PermissionsFixture() {
        application();
        environment.appModel = &appModel;
        environment.window = &window;
        environment.actions = &runner;
        environment.policy = std::make_shared<const ostrakit::ActionPolicy>(
            std::make_shared<const velmora::platform::SystemRoot>(DemoMacPresentation::shared().root));
        environment.icons = &icons;
        environment.activity = lock;
    }

    void present() { appModel.setPresentation(DemoMacPresentation::shared().presentation); }

    // The demo Mac's grant with this service and client identifier.
    static ostrakit::PermissionGrant grant(std::string_view service, std::string_view clientID) {
        for (const auto& group : DemoMacPresentation::shared().presentation->serviceGroups) {
            for (const ostrakit::PermissionGrant& grant : group.grants) {
                if (grant.service == service && grant.clientID == clientID) {
                    return grant;
                }
            }
        }
        throw std::runtime_error("Keine solche Berechtigung im Demo-Mac");
    }

    AppModel appModel;
    MainWindowModel window;
    std::shared_ptr<GatedCoordinator> coordinator = std::make_shared<GatedCoordinator>();
    std::shared_ptr<ostrakit::HelperActivityLock> lock = std::make_shared<ostrakit::HelperActivityLock>();
    ostrakit::ActionRunner runner{coordinator, lock,
                                  [](std::function<void()> work) {
                                      QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work),
                                                                Qt::QueuedConnection);
                                  },
                                  "/Users/demo"};
    AppIconCache icons{[](const std::string&, AppIconCache::Loaded) {}, std::make_shared<QtImageDecoding>()};
    PermissionsEnvironment environment;
};

}  // namespace velmora::app::testing
