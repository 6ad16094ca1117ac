#pragma once

#include <string>
#include <string_view>

#include "Support/Calendar.hpp"
#include "Support/Date.hpp"

namespace velmora::support {

// The day of `date` in the calendar's time zone, written in the abbreviated style of the locale
// (an ICU or POSIX locale identifier such as "de_DE" or "en_US"): "3. Dez. 2026", "Dec 3, 2026". The
// locale decides the order and the month's short name; ICU brings the data, so no host locale needs to
// be installed. Empty for a date that cannot be written (not finite).
std::string abbreviatedDateText(Date date, const Calendar& calendar, std::string_view localeID);

}  // namespace velmora::support
