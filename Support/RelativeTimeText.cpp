#include "Support/RelativeTimeText.hpp"

#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include <cmath>

namespace velmora::support {

std::string relativeTimeText(Date date, Date now) {
    const double ago = std::max(0.0, now.secondsSince(date));
    struct Step {
        double seconds;
        URelativeDateTimeUnit unit;
    };
    // Each unit serves until the next one is reached once; months and years by their average length.
    static constexpr Step steps[] = {
        {31'557'600.0, UDAT_REL_UNIT_YEAR}, {2'629'800.0, UDAT_REL_UNIT_MONTH},
        {604'800.0, UDAT_REL_UNIT_WEEK},    {86'400.0, UDAT_REL_UNIT_DAY},
        {3'600.0, UDAT_REL_UNIT_HOUR},      {60.0, UDAT_REL_UNIT_MINUTE},
    };
    double amount = std::floor(ago);
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    for (const Step& step : steps) {
        if (ago >= step.seconds) {
            amount = std::floor(ago / step.seconds);
            unit = step.unit;
            break;
        }
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter formatter(icu::Locale("de"), nullptr, UDAT_STYLE_LONG,
                                             UDISPCTX_CAPITALIZATION_FOR_STANDALONE, status);
    icu::UnicodeString text;
    if (U_SUCCESS(status)) {
        formatter.format(-amount, unit, text, status);
    }
    if (U_FAILURE(status)) {
        return "jetzt";
    }
    std::string result;
    text.toUTF8String(result);
    return result;
}

}  // namespace velmora::support
