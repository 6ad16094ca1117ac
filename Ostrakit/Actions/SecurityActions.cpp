/*
 * Carries out security actions and checks afterwards whether they took effect. An action that maps
 * to a hardening goes to the privileged helper, but only after the helper reports the protocol
 * version this code expects. Any other action runs "softwareupdate --list" through the command
 * runner. Helper errors, a timed-out search and a search that exits non-zero each become
 * ActionError::commandFailed with a German text. SecurityActionVerification then reads the
 * matching check in a fresh snapshot and, when it cannot confirm the action, builds the
 * doneButUnverified outcome.
 */
#include "Ostrakit/Actions/SecurityActions.hpp"

#include <algorithm>

#include "Ostrakit/Actions/ActionError.hpp"
#include "Ostrakit/Actions/CheckedCommand.hpp"
#include "Ostrakit/HelperClient/HelperClientError.hpp"
#include "Shared/DisplayMessage.hpp"
#include "Shared/SecurityTools.hpp"

namespace ostrakit {

namespace {

// Shared start of both update-search failure texts: the one for a timeout and the one for a
// non-zero exit.
constexpr std::string_view searchFailed = "Suche fehlgeschlagen – keine Verbindung";

}  // namespace

SecurityActions::SecurityActions(std::shared_ptr<PrivilegedSecurityControlling> privileged,
                                 std::shared_ptr<const velmora::shared::CommandRunning> runner)
    : privileged_(std::move(privileged)), runner_(std::move(runner)) {}

void SecurityActions::perform(SecurityAction action, std::stop_token stop) {
    // An action with no hardening counterpart is treated as the update search; perform has no
    // other branch.
    const auto hardening = ostrakit::hardening(action);
    if (!hardening) {
        searchForUpdates(std::move(stop));
        return;
    }
    // A helper of another protocol, newer ones included, may run other commands under the same name.
    if (privileged_->protocolVersion() != currentProtocolVersion) {
        throw ActionError::commandFailed("Helper veraltet – bitte neu installieren");
    }
    try {
        // Only HelperClientError is turned into commandFailed here; any other exception from the
        // helper passes through.
        privileged_->harden(*hardening, std::move(stop));
    } catch (const HelperClientError& error) {
        throw ActionError::commandFailed(velmora::shared::displayMessage(error));
    }
}

void SecurityActions::searchForUpdates(std::stop_token stop) const {
    // Declared outside the try so the exit code can still be read after the catch.
    velmora::shared::CommandResult result;
    try {
        result = runner_->run(std::string(velmora::shared::SecurityTools::softwareupdate), {"--list"},
                              updateSearchTimeout, std::move(stop));
    } catch (const velmora::shared::CommandError& error) {
        // Only a timeout is rewritten; a launch failure or cancellation is rethrown unchanged by
        // the bare throw.
        if (error.kind() != velmora::shared::CommandError::Kind::timedOut) {
            throw;
        }
        // Integer division truncates, so 180 s gives "3 min" and 90 s would give "1 min".
        const auto minutes = static_cast<long long>(error.seconds()) / 60;
        throw ActionError::commandFailed(std::string(searchFailed) + " (keine Antwort nach " +
                                         std::to_string(minutes) + " min)");
    }
    // A zero exit counts as success without looking at the listing; whether the search really ran
    // is judged later from the snapshot's last-check date.
    if (result.exitCode == 0) {
        return;
    }
    std::string text(searchFailed);
    // The runner's failure output is added in parentheses only when it is non-empty; otherwise the
    // text is just the shared prefix.
    if (const std::string output = CheckedCommand::failureOutput(result); !output.empty()) {
        text += " (" + output + ")";
    }
    throw ActionError::commandFailed(text);
}

// Uses the first check whose kind matches the action. A missing check, an unknown state or absent
// facts never confirm anything.
bool SecurityActionVerification::isConfirmed(SecurityAction action, const Snapshot& snapshot,
                                             velmora::support::Date since, bool acceptingGoodState) {
    const auto check = std::ranges::find_if(snapshot.securityChecks, [&](const SecurityCheck& candidate) {
        return candidate.kind() == checkKind(action);
    });
    if (check == snapshot.securityChecks.end() || check->state == SecurityState::unknown || !check->facts()) {
        return false;
    }
    const SecurityFacts& facts = *check->facts();
    switch (action) {
        case SecurityAction::enableFirewall:
            // Every case also checks the facts' type, so facts of another kind give false rather
            // than a wrong reading.
            return facts.is<SecurityFacts::Firewall>() && facts.as<SecurityFacts::Firewall>()->enabled;
        case SecurityAction::enableStealthMode:
            return facts.is<SecurityFacts::Firewall>() && facts.as<SecurityFacts::Firewall>()->stealthMode;
        case SecurityAction::enableGatekeeper:
            return facts.is<SecurityFacts::Gatekeeper>() && facts.as<SecurityFacts::Gatekeeper>()->enabled;
        case SecurityAction::enableAutomaticUpdates:
            // Confirmed only when no automatic-update setting is listed as disabled.
            return facts.is<SecurityFacts::AutomaticUpdates>() &&
                   facts.as<SecurityFacts::AutomaticUpdates>()->disabled.empty();
        case SecurityAction::updateXProtect:
            if (const auto* xprotect = facts.as<SecurityFacts::XProtect>()) {
                // For example, definitions installed before `since` with a good state give true
                // only when acceptingGoodState is set; an install at or after `since` is enough
                // either way.
                return xprotect->installedAt >= since || (acceptingGoodState && check->state == SecurityState::good);
            }
            return false;
        case SecurityAction::checkForUpdates:
            if (const auto* pending = facts.as<SecurityFacts::PendingUpdates>()) {
                // Needs a recorded last check no earlier than the request; the number of pending
                // updates plays no part.
                return pending->lastCheck && *pending->lastCheck >= since;
            }
            return false;
    }
    // Reached only for a value outside the listed enumerators.
    return false;
}

ActionOutcome SecurityActionVerification::unverifiedOutcome(SecurityAction action) {
    switch (action) {
        case SecurityAction::updateXProtect:
            // This outcome carries no settings link; the other two use settingsURL(action).
            return ActionOutcome::doneButUnverified("Es wurde keine neuere XProtect-Version installiert.",
                                                   std::nullopt);
        case SecurityAction::checkForUpdates:
            return ActionOutcome::doneButUnverified(
                "Die Suche ist beendet, das Datum der letzten Suche hat sich aber nicht geändert.",
                settingsURL(action));
        default:
            return ActionOutcome::doneButUnverified("Die Änderung ist im neuen Scan noch nicht zu sehen.",
                                                   settingsURL(action));
    }
}

}  // namespace ostrakit
