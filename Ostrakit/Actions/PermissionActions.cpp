/*
 * Turns one privacy grant into a tccutil reset call. reset() first asks the policy and refuses a
 * read-only grant or a client without a bundle identifier. It then builds the failure description
 * and leaves running the tool, checking its exit and honouring the stop token to CheckedCommand.
 * The static helpers hold no state.
 */
#include "Ostrakit/Actions/PermissionActions.hpp"

#include "Ostrakit/Actions/ActionError.hpp"
#include "Ostrakit/Actions/CheckedCommand.hpp"
#include "Ostrakit/Records/PermissionCatalog.hpp"
#include "Support/IsolatedText.hpp"

namespace ostrakit {

PermissionActions::PermissionActions(std::shared_ptr<const velmora::shared::CommandRunning> runner,
                                     ActionPolicy policy)
    : runner_(std::move(runner)), policy_(std::move(policy)) {}

std::string PermissionActions::tccutilServiceName(const std::string& service) {
    constexpr std::string_view prefix = "kTCCService";
    return service.starts_with(prefix) ? service.substr(prefix.size()) : service;
}

std::optional<std::string> PermissionActions::settingsURL(const PermissionGrant& grant) {
    return PermissionCatalog::service(grant.service).settingsURL();
}

void PermissionActions::reset(const PermissionGrant& grant, std::stop_token stop) {
    // The policy's reason is checked before the bundle identifier, so a read-only grant reports
    // that reason even when it also lacks an identifier.
    if (const auto reason = policy_.availability(grant).readOnlyReason) {
        throw ActionError::notAllowed(*reason);
    }
    if (!grant.client.bundleID) {
        throw ActionError::notAllowed(ActionAvailabilityReason::noBundleIdentifier);
    }
    const std::string description =
        PermissionCatalog::service(grant.service).displayName + "-Berechtigung für " +
        velmora::support::isolatedText(grant.client.displayName) + " konnte nicht zurückgesetzt werden";
    CheckedCommand::run(*runner_, tccutil,
                        {"reset", tccutilServiceName(grant.service), *grant.client.bundleID}, description,
                        std::move(stop));
}

}  // namespace ostrakit
