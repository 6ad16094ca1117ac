#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "Ostrakit/HelperClient/DaemonService.hpp"
#include "Ostrakit/HelperClient/HelperRegistrationRecord.hpp"
#include "Ostrakit/HelperClient/HelperState.hpp"
#include "Platform/DirectoryServices.hpp"
#include "Platform/ServiceManager.hpp"
#include "Platform/SystemRoot.hpp"
#include "Support/ContinuousClock.hpp"
#include "Support/Log.hpp"

namespace ostrakit {

class HelperClient;

// Registers the privileged helper (a launch daemon whose property list lies in the app bundle) with the
// service manager, tells in which state it is, and renews the registration after an update of the app,
// so that the daemon the system runs is the one of this build.
//
// A plain value without state of its own: the registration lives in the service manager, the last
// registered build in the user defaults. Its functions may be called from any thread. The calls block;
// waits run on the continuous clock and end with support::CancellationError when `stop` is requested.
//   register()  → registerHelper()   ("register" is a reserved word in C++)
struct HelperManager {
    struct RegistrationTiming {
        // Longest wait for the service to leave the registered states after unregistering.
        std::chrono::nanoseconds unregisterDeadline = std::chrono::seconds(5);
        // Pause between two status reads while waiting.
        std::chrono::nanoseconds statusPollInterval = std::chrono::milliseconds(100);
        // Pause before the second registration attempt.
        std::chrono::nanoseconds retryBackoff = std::chrono::seconds(2);
    };

    std::shared_ptr<DaemonService> service;
    // The helper's protocol version; throws when it cannot be asked.
    std::function<std::int64_t()> versionProbe;
    std::function<void()> endCooldown;
    std::function<bool()> isAdministrator;
    std::function<bool()> bundleContainsPlist;
    std::optional<HelperRegistrationRecord> registration;
    RegistrationTiming timing;
    std::function<void()> openLoginItemsSettings;
    std::shared_ptr<const velmora::support::ContinuousClock> clock;

    // Where the app runs: its service manager, directory, real user, root and bundle.
    struct Environment {
        std::shared_ptr<velmora::platform::ServiceManager> serviceManager;
        std::shared_ptr<const velmora::platform::DirectoryServices> directory;
        uid_t realUid = 0;
        std::shared_ptr<const velmora::platform::SystemRoot> root;
        // Mac path of the app bundle.
        std::string mainBundlePath;
        // The system's continuous clock when absent.
        std::shared_ptr<const velmora::support::ContinuousClock> clock;
    };

    // The daemon named VelmoraIdentity::helperPlistName, probed and cooled down through `client`, the
    // administrator check of the real user, the plist looked for under the bundle's
    // Contents/Library/LaunchDaemons/, the standard timing.
    static HelperManager make(std::shared_ptr<HelperClient> client,
                              std::optional<HelperRegistrationRecord> registration,
                              const Environment& environment);

    // A registration exists, the user is an administrator, the service is enabled and the stored build is
    // missing or differs from the running one.
    bool needsRenewal() const;
    // Never fails: a failed probe is `unreachable` with its message.
    HelperState state() const;
    // Throws the service manager's error, except the two that still leave the service registered.
    HelperState registerHelper() const;
    // Unregisters, waits and registers again, once more after `retryBackoff` when that fails.
    HelperState reregister(std::stop_token stop = {}) const;
    // Throws HelperRenewalError for every failure.
    HelperState renewAfterUpdate(std::stop_token stop = {}) const;
    void openSystemSettingsLoginItems() const;

    void waitUntilUnregistered(std::stop_token stop = {}) const;
    // The service manager's "launch denied by user" (11) and "already registered" (12).
    static bool isRegisteredAnyway(const std::exception& error);

  private:
    const velmora::support::Logger& log() const;
    void pause(std::chrono::nanoseconds duration, const std::stop_token& stop) const;
};

}  // namespace ostrakit
