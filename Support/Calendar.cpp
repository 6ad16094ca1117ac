/*
 * Implements Calendar on ICU: each Calendar shares one immutable ICU time zone through Zone, and
 * every query builds its own GregorianCalendar from a clone of it. Both queries go through
 * startOfDayIn, which moves such a calendar to midnight of the date's day in that zone. A
 * non-finite date or an ICU failure comes back as absent.
 */
#include "Support/Calendar.hpp"

#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/ucal.h>
#include <unicode/unistr.h>

#include <cmath>

namespace velmora::support {

// Held through a shared pointer to const, so copies of a Calendar share one zone that no query
// changes; queries work on clones.
struct Calendar::Zone {
    std::unique_ptr<const icu::TimeZone> timeZone;
};

namespace {

std::string idOf(const icu::TimeZone& zone) {
    icu::UnicodeString id;
    zone.getID(id);
    std::string text;
    id.toUTF8String(text);
    return text;
}

// A fresh ICU calendar per query: ICU calendars carry mutable state and are not to be shared between
// threads, while our Calendar is a value that is.
std::unique_ptr<icu::Calendar> makeCalendar(const icu::TimeZone& zone) {
    UErrorCode status = U_ZERO_ERROR;
    // The calendar takes ownership of the clone; the root locale keeps the host's locale out of
    // the result.
    auto calendar = std::make_unique<icu::GregorianCalendar>(zone.clone(), icu::Locale::getRoot(), status);
    if (U_FAILURE(status)) {
        return nullptr;
    }
    // Where a clock change skips midnight, the day begins at the first moment that exists.
    calendar->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
    return calendar;
}

std::optional<UDate> startOfDayIn(icu::Calendar& calendar, Date date) {
    // Unix seconds become ICU's milliseconds; infinity or NaN cannot be placed.
    const double milliseconds = date.unixTime() * 1000.0;
    if (!std::isfinite(milliseconds)) {
        return std::nullopt;
    }
    UErrorCode status = U_ZERO_ERROR;
    // ICU calls do nothing once status holds a failure, so the one check after getTime also covers
    // setTime.
    calendar.setTime(milliseconds, status);
    calendar.set(UCAL_HOUR_OF_DAY, 0);
    calendar.set(UCAL_MINUTE, 0);
    calendar.set(UCAL_SECOND, 0);
    calendar.set(UCAL_MILLISECOND, 0);
    // getTime recomputes from the fields just set, giving midnight or, where it was skipped, the
    // first valid moment after it.
    const UDate start = calendar.getTime(status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    return start;
}

}  // namespace

Calendar::Calendar(std::string timeZoneID, std::shared_ptr<const Zone> zone)
    : timeZoneID_(std::move(timeZoneID)), zone_(std::move(zone)) {}

Calendar Calendar::current() {
    // detectHostTimeZone reads the host anew; ICU's default zone would stay what it was at first use.
    std::unique_ptr<const icu::TimeZone> timeZone(icu::TimeZone::detectHostTimeZone());
    std::string id = idOf(*timeZone);
    return Calendar(std::move(id), std::make_shared<const Zone>(Zone{std::move(timeZone)}));
}

std::optional<Calendar> Calendar::inTimeZone(std::string_view timeZoneID) {
    const icu::UnicodeString id = icu::UnicodeString::fromUTF8(
        icu::StringPiece(timeZoneID.data(), static_cast<int32_t>(timeZoneID.size())));
    std::unique_ptr<const icu::TimeZone> timeZone(icu::TimeZone::createTimeZone(id));
    // ICU answers an unknown identifier with its unknown zone instead of null, so both mean the
    // zone is not known.
    if (!timeZone || *timeZone == icu::TimeZone::getUnknown()) {
        return std::nullopt;
    }
    std::string canonicalID = idOf(*timeZone);
    return Calendar(std::move(canonicalID), std::make_shared<const Zone>(Zone{std::move(timeZone)}));
}

std::optional<Date> Calendar::startOfDay(Date date) const {
    const auto calendar = makeCalendar(*zone_->timeZone);
    if (!calendar) {
        return std::nullopt;
    }
    const auto start = startOfDayIn(*calendar, date);
    if (!start) {
        return std::nullopt;
    }
    // Back from milliseconds to Unix seconds.
    return Date::fromUnixTime(*start / 1000.0);
}

std::optional<long> Calendar::daysBetweenStartsOfDays(Date from, Date to) const {
    const auto calendar = makeCalendar(*zone_->timeZone);
    if (!calendar) {
        return std::nullopt;
    }
    // Both dates are taken to the start of their days, so the times of day do not matter: any
    // moment Monday to any moment Wednesday gives 2.
    const auto end = startOfDayIn(*calendar, to);
    const auto start = startOfDayIn(*calendar, from);
    if (!start || !end) {
        return std::nullopt;
    }
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(*start, status);
    // fieldDifference moves the calendar from the start towards the end and counts calendar days,
    // so a 23- or 25-hour day still counts as one; it is negative when the end comes first.
    const int32_t days = calendar->fieldDifference(*end, UCAL_DATE, status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    return days;
}

}  // namespace velmora::support
