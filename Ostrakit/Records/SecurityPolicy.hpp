#pragma once

#include <optional>
#include <set>
#include <vector>

#include "Ostrakit/Records/PendingUpdate.hpp"
#include "Ostrakit/Records/SecurityFacts.hpp"
#include "Ostrakit/Records/SecurityState.hpp"
#include "Shared/SoftwareUpdateKey.hpp"
#include "Support/Calendar.hpp"
#include "Support/Date.hpp"

namespace ostrakit {

// Rates what the security probes read as good, warning or critical at a given moment. Every threshold is
// a number of whole calendar days in the policy's calendar (CalendarDays), so "14 days" means fourteen
// midnights in the user's time zone, not 14 × 24 hours.
struct SecurityPolicy {
    // The user's calendar by default; tests pin a time zone.
    velmora::support::Calendar calendar = velmora::support::Calendar::current();
    // XProtect data at most this old is current…
    int xprotectCurrentDays = 14;
    // …beyond this old, stale.
    int xprotectStaleDays = 30;
    // Without pending updates: a last check older than this gives a warning.
    int updateCheckMaxDays = 7;
    // A pending update waiting this long makes the check critical.
    int pendingUpdateCriticalDays = 14;

    // The one policy the application uses, built with the standard values on first use.
    static const SecurityPolicy& standard();

    // The preferences whose being switched off makes automatic updates critical: the check for updates,
    // critical updates and configuration data. The other two only warn.
    static const std::set<velmora::shared::SoftwareUpdateKey>& criticalUpdateKeys();

    // Never unknown.
    SecurityState state(const SecurityFacts& facts, velmora::support::Date now) const;

    // By the oldest first-seen date of the pending updates, else by the age of the last check.
    SecurityState pendingUpdatesState(const std::vector<PendingUpdate>& updates,
                                      std::optional<velmora::support::Date> lastCheck,
                                      velmora::support::Date now) const;

    friend bool operator==(const SecurityPolicy&, const SecurityPolicy&) = default;

  private:
    long ageInDays(velmora::support::Date date, velmora::support::Date now) const;
};

}  // namespace ostrakit
