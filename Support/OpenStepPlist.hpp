#pragma once

#include <optional>
#include <string_view>

#include "Support/PlistValue.hpp"

namespace velmora::support {

// The old text form of property lists (the OpenStep format), which libplist does not read: what
// `.strings` localisation files are written in once wrapped in braces.
//
//   dictionary  { key = value; … }      a `"key";` entry stands for `"key" = "key";`, as in .strings
//   array       ( value, value, … )     a trailing comma is allowed
//   data        < 0fa1 22b3 … >
//   string      "quoted" or 'quoted' with \a \b \f \n \r \t \v \" \' \\, \Uxxxx (hex) and \ooo
//               (octal, a Latin-1 code), or unquoted [A-Za-z0-9_$+/:.-]
//   comments    // to the end of the line, /* … */
//
// Every string becomes a string value; the format has no other scalar types. Text is UTF-8; a leading
// byte-order mark is skipped.
struct OpenStepPlist {
    // Absent for anything that is not exactly one value of this form, surrounded only by white space
    // and comments, or nested deeper than PlistValue::maxDepth.
    static std::optional<PlistValue> parse(std::string_view text);
};

}  // namespace velmora::support
