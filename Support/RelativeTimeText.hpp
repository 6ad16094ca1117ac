#pragma once

#include <string>

#include "Support/Date.hpp"

namespace velmora::support {

// How long ago `date` was, as German text in ICU's named style ("jetzt", "vor 5 Minuten", "gestern",
// "vor 3 Wochen"): the distance in the largest unit that fits. A date at or after `now` reads as the
// present moment: a clock set back must not make a change look as if it lay ahead.
std::string relativeTimeText(Date date, Date now);

// The first moment after `now` at which relativeTimeText(date, ·) can read otherwise: the next whole
// count of the unit it uses, or the start of the next larger unit, whichever comes first. A view that
// redraws the text wakes then, not while it could only show the same words again.
Date nextRelativeTimeChange(Date date, Date now);

}  // namespace velmora::support
