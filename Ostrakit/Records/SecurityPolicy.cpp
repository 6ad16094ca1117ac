/*
 * Turns a reading of one security setting into good, warning or critical by visiting the facts'
 * case and comparing ages against the policy's day thresholds. state() rates every case itself
 * except pending updates, which it hands to pendingUpdatesState(); both measure ages through
 * ageInDays() in the policy's own calendar. The shared policy and the critical-key set are each
 * built once, on first call.
 */
#include "Ostrakit/Records/SecurityPolicy.hpp"

#include <algorithm>
#include <type_traits>

#include "Ostrakit/Foundation/CalendarDays.hpp"

namespace ostrakit {

using velmora::shared::SoftwareUpdateKey;
using velmora::support::Date;

const SecurityPolicy& SecurityPolicy::standard() {
    // Built on first call with the default members, so its calendar is the one current at that
    // moment.
    static const SecurityPolicy policy;
    return policy;
}

const std::set<SoftwareUpdateKey>& SecurityPolicy::criticalUpdateKeys() {
    // Allocated and never freed, so the reference stays valid even while other statics are being
    // destroyed.
    static const std::set<SoftwareUpdateKey>& keys =
        *new std::set<SoftwareUpdateKey>{
        SoftwareUpdateKey::automaticCheckEnabled,
        SoftwareUpdateKey::criticalUpdateInstall,
        SoftwareUpdateKey::configDataInstall,
    };
    return keys;
}

long SecurityPolicy::ageInDays(Date date, Date now) const {
    return CalendarDays::between(date, now, calendar);
}

SecurityState SecurityPolicy::state(const SecurityFacts& facts, Date now) const {
    return std::visit(
        [&](const auto& c) -> SecurityState {
            using Case = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<Case, SecurityFacts::FileVault>) {
                switch (c.status) {
                    case FileVaultStatus::on:
                        return SecurityState::good;
                    case FileVaultStatus::off:
                        return SecurityState::critical;
                    case FileVaultStatus::encrypting:
                    case FileVaultStatus::decrypting:
                    case FileVaultStatus::pendingRestart:
                        return SecurityState::warning;
                }
                // Reached only by a status outside the enum's listed values, which is rated a
                // warning.
                return SecurityState::warning;
            } else if constexpr (std::is_same_v<Case, SecurityFacts::Firewall>) {
                if (!c.enabled) {
                    return SecurityState::critical;
                }
                // On but without stealth mode only warns.
                return c.stealthMode ? SecurityState::good : SecurityState::warning;
            } else if constexpr (std::is_same_v<Case, SecurityFacts::SIP>) {
                switch (c.status) {
                    case SIPStatus::enabled:
                        return SecurityState::good;
                    case SIPStatus::customConfiguration:
                        return SecurityState::warning;
                    case SIPStatus::disabled:
                        return SecurityState::critical;
                }
                return SecurityState::warning;
            } else if constexpr (std::is_same_v<Case, SecurityFacts::Gatekeeper>) {
                return c.enabled ? SecurityState::good : SecurityState::critical;
            } else if constexpr (std::is_same_v<Case, SecurityFacts::XProtect>) {
                const long age = ageInDays(c.installedAt, now);
                // With the defaults: data 14 days old is good, 15 to 30 days a warning, 31 or more
                // critical.
                if (age > xprotectStaleDays) {
                    return SecurityState::critical;
                }
                return age > xprotectCurrentDays ? SecurityState::warning : SecurityState::good;
            } else if constexpr (std::is_same_v<Case, SecurityFacts::AutomaticUpdates>) {
                const auto& critical = criticalUpdateKeys();
                // One critical key switched off is enough for critical, whatever else is off;
                // other keys alone only warn.
                if (std::any_of(c.disabled.begin(), c.disabled.end(),
                                [&](SoftwareUpdateKey key) { return critical.contains(key); })) {
                    return SecurityState::critical;
                }
                return c.disabled.empty() ? SecurityState::good : SecurityState::warning;
            } else if constexpr (std::is_same_v<Case, SecurityFacts::PendingUpdates>) {
                return pendingUpdatesState(c.updates, c.lastCheck, now);
            } else {
                // MDMEnrollment: rated good whether enrolled or not.
                return SecurityState::good;
            }
        },
        facts.value);
}

SecurityState SecurityPolicy::pendingUpdatesState(const std::vector<PendingUpdate>& updates,
                                                  std::optional<Date> lastCheck, Date now) const {
    if (!updates.empty()) {
        // Of equal dates min_element returns the first; only the date is used.
        const auto oldest = std::min_element(
            updates.begin(), updates.end(),
            [](const PendingUpdate& a, const PendingUpdate& b) { return a.firstSeenAt < b.firstSeenAt; });
        // Uses >= unlike the other thresholds: with the default, an update first seen 14 days ago
        // is already critical, one seen 13 days ago a warning.
        if (ageInDays(oldest->firstSeenAt, now) >= pendingUpdateCriticalDays) {
            return SecurityState::critical;
        }
        return SecurityState::warning;
    }
    // No updates: a missing last-check time warns; with the default 7, a check 8 days ago warns
    // and one 7 days ago is good.
    if (!lastCheck || ageInDays(*lastCheck, now) > updateCheckMaxDays) {
        return SecurityState::warning;
    }
    return SecurityState::good;
}

}  // namespace ostrakit
