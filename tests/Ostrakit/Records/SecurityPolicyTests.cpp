/*
 * Tests for counting calendar days and for the SecurityPolicy rating. CalendarDays::between counts
 * the day boundaries crossed in a calendar's time zone, and SecurityPolicy turns each kind of
 * facts into a state using its day thresholds and its calendar. The berlin helper builds moments
 * from Berlin wall-clock times, and berlinPolicy fixes the calendar to that zone so results do not
 * depend on the machine's zone.
 */
#include "Ostrakit/Records/SecurityPolicy.hpp"

#include <gtest/gtest.h>

#include "Ostrakit/Foundation/CalendarDays.hpp"

namespace ostrakit {
namespace {

using velmora::shared::SoftwareUpdateKey;
using velmora::support::Calendar;
using velmora::support::Date;
using Facts = SecurityFacts;
using State = SecurityState;

// A wall-clock time in Berlin as a date; Berlin keeps summer time, so some spans below cross a change.
Date berlin(int year, int month, int dayOfMonth, int hour, int minute) {
    // Days from 2001-01-01 by the civil-from-days algorithm, then the zone's offset for that moment.
    const int y = year - (month <= 2 ? 1 : 0);
    // The year is split into eras, and the day within the era is built from the shifted year and
    // the day of that year.
    const int era = y / 400;
    const int yoe = y - era * 400;
    // After the month shift, doy counts days from the start of the shifted year. A day of month
    // below one, as daysAgo produces, rolls back into the previous month through this arithmetic.
    const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + dayOfMonth - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const long daysSince1970 = era * 146097L + doe - 719468L;
    // This treats the wall-clock time as if it were UTC; the zone offset is applied on the next
    // line.
    const double utc = static_cast<double>(daysSince1970) * 86400 + hour * 3600 + minute * 60;
    // Central European Time with the summer time of 2025 (30 March to 26 October); only 2025 dates use it.
    const bool summer =
        (month > 3 && month < 10) || (month == 3 && dayOfMonth >= 30) || (month == 10 && dayOfMonth < 26);
    // Subtracting the offset turns Berlin wall time into UTC: 08:00 in summer becomes 06:00 UTC,
    // and in winter 05:00 UTC.
    return Date::fromUnixTime(utc - (summer ? 7200 : 3600));
}

// The standard thresholds with the calendar fixed to Berlin, so day boundaries match the berlin
// helper.
SecurityPolicy berlinPolicy() {
    SecurityPolicy policy;
    policy.calendar = *Calendar::inTimeZone("Europe/Berlin");
    return policy;
}

// Counts calendar-day boundaries, not 24-hour spans. Two minutes across midnight make one day, a
// reversed pair gives 0 rather than a negative number, days of 23 or 25 hours still count as one
// each, and a leap year gives 366.
TEST(CalendarDaysTests, WholeDaysInTheCalendarsZone) {
    const Calendar calendar = *Calendar::inTimeZone("Europe/Berlin");
    struct Case {
        const char* name;
        Date from;
        Date to;
        long days;
    };
    const std::vector<Case> cases{
        {"same day", berlin(2025, 3, 10, 0, 1), berlin(2025, 3, 10, 23, 59), 0},
        {"23:59 to 00:01", berlin(2025, 3, 10, 23, 59), berlin(2025, 3, 11, 0, 1), 1},
        {"first date later", berlin(2025, 3, 11, 8, 0), berlin(2025, 3, 10, 8, 0), 0},
        {"across the spring change (a 23-hour day)", berlin(2025, 3, 29, 12, 0), berlin(2025, 3, 31, 0, 30),
         2},
        {"across the autumn change (a 25-hour day)", berlin(2025, 10, 25, 23, 30),
         berlin(2025, 10, 27, 0, 10), 2},
        {"a year", berlin(2024, 1, 1, 12, 0), berlin(2025, 1, 1, 12, 0), 366},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CalendarDays::between(c.from, c.to, calendar), c.days) << c.name;
    }
    // The same two moments are one day apart in Berlin and none in New York (17:30 and 18:30 there).
    const Date lateEvening = berlin(2025, 3, 10, 23, 30);
    const Date earlyMorning = berlin(2025, 3, 11, 0, 30);
    EXPECT_EQ(CalendarDays::between(lateEvening, earlyMorning, calendar), 1);
    EXPECT_EQ(CalendarDays::between(lateEvening, earlyMorning, *Calendar::inTimeZone("America/New_York")), 0);
    // A NaN date gives 0 days rather than an error.
    EXPECT_EQ(CalendarDays::between(Date{std::nan("")}, earlyMorning, calendar), 0);
}

TEST(SecurityPolicyTests, StandardValues) {
    const SecurityPolicy& policy = SecurityPolicy::standard();
    EXPECT_EQ(policy.xprotectCurrentDays, 14);
    EXPECT_EQ(policy.xprotectStaleDays, 30);
    EXPECT_EQ(policy.updateCheckMaxDays, 7);
    EXPECT_EQ(policy.pendingUpdateCriticalDays, 14);
    // A default-constructed policy equals the standard one, so the standard values are the field
    // defaults.
    EXPECT_EQ(policy, SecurityPolicy{});
    EXPECT_EQ(policy.calendar, Calendar::current());
    // Equality covers the thresholds: changing only updateCheckMaxDays makes two policies unequal.
    EXPECT_NE(berlinPolicy(), [] {
        SecurityPolicy p = berlinPolicy();
        p.updateCheckMaxDays = 8;
        return p;
    }());
    // These three keys are the ones that make a disabled set critical in the rating test below.
    EXPECT_EQ(SecurityPolicy::criticalUpdateKeys(),
              (std::set<SoftwareUpdateKey>{SoftwareUpdateKey::automaticCheckEnabled,
                                           SoftwareUpdateKey::criticalUpdateInstall,
                                           SoftwareUpdateKey::configDataInstall}));
}

TEST(SecurityPolicyTests, RatesEveryKindOfFacts) {
    const SecurityPolicy policy = berlinPolicy();
    // 08:00 in Berlin; the dates below fall late in the evening, so whole hours would count one day less.
    const Date now = berlin(2025, 6, 20, 8, 0);
    // daysAgo(n) is 22:30 on the day n calendar days before now. For example, daysAgo(14) is 13
    // days and 9.5 hours before 08:00 but 14 calendar days, which is why the count is by calendar
    // days and not by hours.
    const auto daysAgo = [&](int days) { return berlin(2025, 6, 20 - days, 22, 30); };
    const auto pendingSince = [](std::vector<Date> firstSeen, std::optional<Date> lastCheck) {
        std::vector<PendingUpdate> updates;
        for (std::size_t i = 0; i < firstSeen.size(); ++i) {
            updates.push_back(PendingUpdate{"U" + std::to_string(i), "Update", std::nullopt, firstSeen[i]});
        }
        return Facts{Facts::PendingUpdates{std::move(updates), lastCheck}};
    };
    const auto disabled = [](std::set<SoftwareUpdateKey> keys) {
        return Facts{Facts::AutomaticUpdates{std::move(keys)}};
    };
    struct Case {
        const char* name;
        Facts facts;
        State expected;
    };
    // From the cases: XProtect is good up to 14 days, warning from 15 to 30 and critical after
    // that, and good if its date is in the future. A disabled critical key is critical and any
    // other disabled key a warning. Pending updates are critical once the oldest is 14 days old
    // and a warning otherwise. With nothing pending, a check at most 7 days ago is good and a
    // later or missing one a warning. The firewall is critical when off, whatever stealth mode is.
    const std::vector<Case> cases{
        {"FileVault on", Facts::FileVault{FileVaultStatus::on}, State::good},
        {"FileVault off", Facts::FileVault{FileVaultStatus::off}, State::critical},
        {"FileVault encrypting", Facts::FileVault{FileVaultStatus::encrypting}, State::warning},
        {"FileVault decrypting", Facts::FileVault{FileVaultStatus::decrypting}, State::warning},
        {"FileVault pending restart", Facts::FileVault{FileVaultStatus::pendingRestart}, State::warning},
        {"firewall off with stealth mode", Facts::Firewall{false, true}, State::critical},
        {"firewall on", Facts::Firewall{true, false}, State::warning},
        {"firewall on with stealth mode", Facts::Firewall{true, true}, State::good},
        {"SIP enabled", Facts::SIP{SIPStatus::enabled}, State::good},
        {"SIP custom", Facts::SIP{SIPStatus::customConfiguration}, State::warning},
        {"SIP disabled", Facts::SIP{SIPStatus::disabled}, State::critical},
        {"Gatekeeper on", Facts::Gatekeeper{true}, State::good},
        {"Gatekeeper off", Facts::Gatekeeper{false}, State::critical},
        {"XProtect 14 days", Facts::XProtect{"1", daysAgo(14)}, State::good},
        {"XProtect 15 days", Facts::XProtect{"1", daysAgo(15)}, State::warning},
        {"XProtect 30 days", Facts::XProtect{"1", daysAgo(30)}, State::warning},
        {"XProtect 31 days", Facts::XProtect{"1", daysAgo(31)}, State::critical},
        {"XProtect in the future", Facts::XProtect{"1", now.addingSeconds(90 * 86400)}, State::good},
        {"no update key off", disabled({}), State::good},
        {"automatic download off", disabled({SoftwareUpdateKey::automaticDownload}), State::warning},
        {"macOS install off", disabled({SoftwareUpdateKey::automaticallyInstallMacOSUpdates}),
         State::warning},
        {"config data off", disabled({SoftwareUpdateKey::configDataInstall}), State::critical},
        {"check off among others",
         disabled({SoftwareUpdateKey::automaticDownload, SoftwareUpdateKey::automaticCheckEnabled}),
         State::critical},
        {"critical install off", disabled({SoftwareUpdateKey::criticalUpdateInstall}), State::critical},
        {"pending 13 days", pendingSince({daysAgo(13)}, now), State::warning},
        {"pending 14 days", pendingSince({daysAgo(14)}, now), State::critical},
        {"the oldest of several decides", pendingSince({daysAgo(2), daysAgo(20), daysAgo(5)}, now),
         State::critical},
        {"pending from the future", pendingSince({now.addingSeconds(86400)}, now), State::warning},
        {"pending, no last check", pendingSince({daysAgo(1)}, std::nullopt), State::warning},
        {"checked 7 days ago", pendingSince({}, daysAgo(7)), State::good},
        {"checked 8 days ago", pendingSince({}, daysAgo(8)), State::warning},
        {"never checked", pendingSince({}, std::nullopt), State::warning},
        {"not enrolled", Facts::MDMEnrollment{false, false}, State::good},
        {"enrolled via DEP", Facts::MDMEnrollment{true, true}, State::good},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(policy.state(c.facts, now), c.expected) << c.name;
    }

    // Thresholds come from the policy's fields.
    SecurityPolicy strict = policy;
    strict.xprotectCurrentDays = 1;
    strict.pendingUpdateCriticalDays = 2;
    // With xprotectCurrentDays at 1, an age of 2 days is already past current, but it is still a
    // warning because the stale limit of 30 is unchanged.
    EXPECT_EQ(strict.state(Facts::XProtect{"1", daysAgo(2)}, now), State::warning);
    // pendingUpdatesState takes the updates, the last check and the current time. An update 2 days
    // old reaches the lowered critical limit of 2.
    EXPECT_EQ(strict.pendingUpdatesState({PendingUpdate{"A", "A", std::nullopt, daysAgo(2)}}, now, now),
              State::critical);
}

}  // namespace
}  // namespace ostrakit
