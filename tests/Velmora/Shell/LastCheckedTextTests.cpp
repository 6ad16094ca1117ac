/*
 * Checks the status sentence that lastCheckedText builds from a monitoring state. A running scan
 * wins over any last time, and no last time gives the never-scanned sentence. Otherwise the time
 * stands alone on the same Berlin day, or after a date on an earlier one, formatted by the given
 * locale while the words stay German.
 */
#include <gtest/gtest.h>

#include "Velmora/Shell/LastCheckedText.hpp"

namespace velmora::app {
namespace {

using support::Date;

TEST(LastCheckedTextTests, SaysWhetherAScanRunsAndWhenTheLastOneWas) {
    const auto calendar = *support::Calendar::inTimeZone("Europe/Berlin");
    const QLocale german(QLocale::German, QLocale::Germany);
    // 2026-12-15 09:30 UTC = 10:30 in Berlin.
    const Date now = Date::fromUnixTime(1797327000);
    struct Case {
        bool scanning;
        std::optional<Date> last;
        QString expected;
    };
    // One hour back gives 09:30 on the same Berlin day. Fifteen hours back gives 19:30, which
    // falls before midnight in Berlin and so takes the date.
    const std::vector<Case> cases = {
        {true, now, "Scan läuft …"},
        {true, std::nullopt, "Scan läuft …"},
        {false, std::nullopt, "Noch kein Scan durchgeführt"},
        {false, now.addingSeconds(-3600), "Zuletzt geprüft: 09:30"},
        // Yesterday evening in Berlin: another day, so the date comes first.
        {false, now.addingSeconds(-15 * 3600), "Zuletzt geprüft: 14. Dez. 2026, 19:30"},
    };
    for (const auto& c : cases) {
        ostrakit::MonitoringState state;
        state.isScanning = c.scanning;
        state.lastCheckedAt = c.last;
        EXPECT_EQ(lastCheckedText(state, now, calendar, german), c.expected);
    }
    // Another locale writes the date in its own abbreviated style.
    ostrakit::MonitoringState yesterday;
    yesterday.lastCheckedAt = now.addingSeconds(-15 * 3600);
    EXPECT_EQ(lastCheckedText(yesterday, now, calendar, QLocale(QLocale::English, QLocale::UnitedStates)),
              QStringLiteral("Zuletzt geprüft: Dec 14, 2026, 7:30 PM"));
}

}  // namespace
}  // namespace velmora::app
