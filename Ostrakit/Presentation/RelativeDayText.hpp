#pragma once

#include <string>

namespace ostrakit {

// A whole number of days in German: "heute", "gestern", "vor <n> Tagen"; with `since`, "seit heute",
// "seit gestern", "seit <n> Tagen". Below one day is today.
std::string relativeDayText(long days, bool since);

}  // namespace ostrakit
