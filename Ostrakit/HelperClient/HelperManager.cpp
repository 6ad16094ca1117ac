/*
 * Builds the manager's closures from the environment and the client, then drives registration
 * through the service manager. state() combines the administrator check, the service status and a
 * version probe into one HelperState. registerHelper() registers and records the build, and
 * reregister() unregisters, polls until the status leaves the registered states and registers
 * again with one retry. renewAfterUpdate() wraps that with logging and a single error type. Waits
 * run on the injected clock and throw CancellationError when the stop token fires.
 */
#include "Ostrakit/HelperClient/HelperManager.hpp"

#include <filesystem>

#include "Ostrakit/Foundation/Ostrakit.hpp"
#include "Ostrakit/HelperClient/HelperClient.hpp"
#include "Ostrakit/HelperClient/HelperRenewalError.hpp"
#include "Shared/AdminMembership.hpp"
#include "Shared/DisplayMessage.hpp"
#include "Shared/HelperXPC.hpp"
#include "Shared/VelmoraIdentity.hpp"
#include "Support/CancellationError.hpp"

namespace ostrakit {

using velmora::platform::ServiceManager;
using velmora::shared::displayMessage;
using velmora::shared::formattedSeconds;

namespace {

// Both enabled and awaiting approval count as registered, because in both cases the service
// manager knows the daemon, even if the user has not yet allowed it.
bool isRegistered(int status) {
    return status == ServiceManager::enabled || status == ServiceManager::requiresApproval;
}

}  // namespace

HelperManager HelperManager::make(std::shared_ptr<HelperClient> client,
                                  std::optional<HelperRegistrationRecord> registration,
                                  const Environment& environment) {
    HelperManager manager;
    const std::string plistName(velmora::shared::VelmoraIdentity::helperPlistName);
    manager.service = std::make_shared<SMAppDaemonService>(environment.serviceManager, plistName);
    // The closures capture the shared client, so any copy of this copyable value keeps the client
    // alive.
    manager.versionProbe = [client] { return client->probe(); };
    manager.endCooldown = [client] { client->endCooldown(); };
    // Directory membership is read on each call, not once here, so a change of group membership
    // shows on the next state() or registration.
    manager.isAdministrator = [directory = environment.directory, uid = environment.realUid] {
        return velmora::shared::AdminMembership::isMember(*directory, uid);
    };
    // The path is built once: for a bundle at /Applications/X.app it is
    // /Applications/X.app/Contents/Library/LaunchDaemons/ plus the plist name. A path that does
    // not resolve, or a filesystem error in exists(), counts as absent.
    manager.bundleContainsPlist = [root = environment.root, path = environment.mainBundlePath +
                                                                   "/Contents/Library/LaunchDaemons/" +
                                                                   plistName] {
        const auto host = root->resolve(path);
        std::error_code error;
        return host && std::filesystem::exists(*host, error);
    };
    manager.registration = std::move(registration);
    manager.openLoginItemsSettings = [serviceManager = environment.serviceManager] {
        serviceManager->openSystemSettingsLoginItems();
    };
    manager.clock = environment.clock ? environment.clock
                                      : std::make_shared<const velmora::support::SystemContinuousClock>();
    return manager;
}

const velmora::support::Logger& HelperManager::log() const {
    static const velmora::support::Logger logger(Ostrakit::subsystem(), "helper-manager");
    return logger;
}

bool HelperManager::needsRenewal() const {
    // If any of the three conditions fails, the function returns false before the stored build is
    // read.
    if (!registration || !isAdministrator() || service->status() != ServiceManager::enabled) {
        return false;
    }
    const auto stored = registration->load();
    // For example, stored "1.2 (34)" and current "1.3 (35)" differ, which gives true; nothing
    // stored also gives true.
    return !stored || *stored != registration->currentBuild;
}

HelperState HelperManager::state() const {
    if (!isAdministrator()) {
        return HelperState::requiresAdministrator();
    }
    switch (service->status()) {
        case ServiceManager::notRegistered:
            return HelperState::notInstalled();
        case ServiceManager::enabled:
            try {
                // The probe reaches the daemon through the client and may throw. The catch below
                // turns any exception, not only a std::exception, into unreachable with its
                // display message.
                const std::int64_t version = versionProbe();
                // Only an exact match is ready. A helper that reports 3 against protocolVersion 4
                // gives outdated(3, 4), and a newer helper is outdated too.
                if (version == velmora::shared::HelperXPC::protocolVersion) {
                    return HelperState::ready();
                }
                return HelperState::outdated(version, velmora::shared::HelperXPC::protocolVersion);
            } catch (...) {
                return HelperState::unreachable(displayMessage(std::current_exception()));
            }
        case ServiceManager::requiresApproval:
            return HelperState::awaitingApproval();
        case ServiceManager::notFound:
            // The service manager does not know the service. If the bundle holds the plist, the
            // helper is merely not installed; otherwise the bundle itself lacks it.
            return bundleContainsPlist() ? HelperState::notInstalled() : HelperState::missingFromBundle();
        default:
            // Any status value other than the four handled ones.
            return HelperState::unreachable("Unbekannter Dienststatus");
    }
}

bool HelperManager::isRegisteredAnyway(const std::exception& error) {
    // Only ServiceManagerError carries a code, so any other exception type gives false and is
    // rethrown by registerHelper.
    const auto* failure = dynamic_cast<const velmora::platform::ServiceManagerError*>(&error);
    return failure != nullptr && (failure->code() == 11 || failure->code() == 12);
}

HelperState HelperManager::registerHelper() const {
    if (!isAdministrator()) {
        return HelperState::requiresAdministrator();
    }
    try {
        service->registerService();
    } catch (const std::exception& error) {
        // The error is ignored only when both conditions hold: its code is one of the two, and a
        // fresh status read confirms registration. Otherwise the original exception propagates
        // unchanged.
        if (!isRegisteredAnyway(error) || !isRegistered(service->status())) {
            throw;
        }
        log().info("Registrierung meldete {}; Dienst ist dennoch registriert", displayMessage(error));
    }
    // A call that did not throw can still leave the service unregistered. state() then tells why,
    // and the build is not saved.
    if (!isRegistered(service->status())) {
        return state();
    }
    if (registration) {
        // The build is saved before state() probes the daemon, so it is recorded even when the new
        // daemon does not answer yet.
        registration->save(registration->currentBuild);
    }
    HelperState result = state();
    // So that the client may reach the new daemon at once, not only after its cool-down.
    endCooldown();
    return result;
}

void HelperManager::pause(std::chrono::nanoseconds duration, const std::stop_token& stop) const {
    // sleepUntil gives false when stop is requested before the deadline. That becomes a
    // CancellationError instead of an early return.
    if (!clock->sleepUntil(clock->now() + duration, stop)) {
        throw velmora::support::CancellationError();
    }
}

void HelperManager::waitUntilUnregistered(std::stop_token stop) const {
    // The deadline is fixed once. With the standard timing the status is read about every 100 ms
    // for up to 5 s, roughly 50 reads, after which the function returns without error and
    // registration goes ahead.
    const auto deadline = clock->now() + timing.unregisterDeadline;
    for (;;) {
        if (!isRegistered(service->status())) {
            return;
        }
        // The status test comes first, so a service that leaves during the last pause is still
        // noticed before the deadline test.
        if (clock->now() >= deadline) {
            log().error("Helper nach {} noch nicht abgemeldet; registriere trotzdem",
                        formattedSeconds(timing.unregisterDeadline));
            return;
        }
        pause(timing.statusPollInterval, stop);
    }
}

HelperState HelperManager::reregister(std::stop_token stop) const {
    if (!isAdministrator()) {
        return HelperState::requiresAdministrator();
    }
    // Errors from unregistering are not caught here; they end reregister before any wait.
    service->unregisterService();
    waitUntilUnregistered(stop);
    try {
        return registerHelper();
    } catch (const std::exception& first) {
        log().error("Registrierung des Helpers nach dem Abmelden gescheitert: {}; neuer Versuch in {}",
                    displayMessage(first), formattedSeconds(timing.retryBackoff));
    }
    // A stop request during this pause throws CancellationError and skips the second attempt.
    pause(timing.retryBackoff, stop);
    try {
        return registerHelper();
    } catch (const std::exception& second) {
        log().error("Registrierung des Helpers auch im zweiten Versuch gescheitert: {}",
                    displayMessage(second));
        throw;
    }
}

HelperState HelperManager::renewAfterUpdate(std::stop_token stop) const {
    // Without a record both builds are logged as "unbekannt", so the log line is written in every
    // case.
    std::string stored = "unbekannt";
    std::string running = "unbekannt";
    if (registration) {
        stored = registration->load().value_or("unbekannt");
        running = registration->currentBuild;
    }
    log().notice("Helper aus Build {} registriert, laufend {}: registriere neu", stored, running);
    try {
        HelperState result = reregister(std::move(stop));
        log().notice("Neuregistrierung des Helpers erfolgreich, Zustand: {}", result.description());
        return result;
    } catch (...) {
        const auto error = std::current_exception();
        log().notice("Neuregistrierung des Helpers gescheitert: {}", displayMessage(error));
        throw HelperRenewalError(error);
    }
}

void HelperManager::openSystemSettingsLoginItems() const {
    // Calls the service manager captured by make().
    openLoginItemsSettings();
}

}  // namespace ostrakit
