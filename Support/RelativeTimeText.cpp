/*
 * Turns the time between a date and now into German relative-time text through ICU, and works out
 * when that text next changes. Both clamp future dates to zero gap and share stepFor, so the text
 * and its wake-up time always use the same unit.
 */
#include "Support/RelativeTimeText.hpp"

#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace velmora::support {

namespace {

struct Step {
    double seconds;
    URelativeDateTimeUnit unit;
};

// Each unit serves until the next one is reached once; months and years by their average length.
// Largest first, down to the second.
constexpr Step steps[] = {
    {31'557'600.0, UDAT_REL_UNIT_YEAR}, {2'629'800.0, UDAT_REL_UNIT_MONTH}, {604'800.0, UDAT_REL_UNIT_WEEK},
    {86'400.0, UDAT_REL_UNIT_DAY},      {3'600.0, UDAT_REL_UNIT_HOUR},      {60.0, UDAT_REL_UNIT_MINUTE},
    {1.0, UDAT_REL_UNIT_SECOND},
};

// The step whose unit tells `ago` seconds.
std::size_t stepFor(double ago) {
    // Stops before the last entry, so any gap under a second, zero included, falls to seconds.
    for (std::size_t i = 0; i + 1 < std::size(steps); ++i) {
        if (ago >= steps[i].seconds) {
            return i;
        }
    }
    return std::size(steps) - 1;
}

}  // namespace

Date nextRelativeTimeChange(Date date, Date now) {
    const double ago = std::max(0.0, now.secondsSince(date));
    const std::size_t i = stepFor(ago);
    const double unit = steps[i].seconds;
    // For 90 seconds ago: (floor(1.5)+1)*60 gives 120.
    double next = (std::floor(ago / unit) + 1) * unit;
    if (i > 0) {
        // Capped at the next larger unit: 4.1 weeks ago would give 5 weeks, but the month step
        // comes first.
        next = std::min(next, steps[i - 1].seconds);
    }
    return date.addingSeconds(next);
}

std::string relativeTimeText(Date date, Date now) {
    const double ago = std::max(0.0, now.secondsSince(date));
    const Step& step = steps[stepFor(ago)];
    const double amount = std::floor(ago / step.seconds);
    const URelativeDateTimeUnit unit = step.unit;
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter formatter(icu::Locale("de"), nullptr, UDAT_STYLE_LONG,
                                             UDISPCTX_CAPITALIZATION_FOR_STANDALONE, status);
    icu::UnicodeString text;
    if (U_SUCCESS(status)) {
        // Negated so ICU phrases the amount as past.
        formatter.format(-amount, unit, text, status);
    }
    // Any ICU failure, including building the formatter, yields the present-moment text.
    if (U_FAILURE(status)) {
        return "jetzt";
    }
    std::string result;
    text.toUTF8String(result);
    return result;
}

}  // namespace velmora::support
