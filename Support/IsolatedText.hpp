#pragma once

#include <string>
#include <string_view>

namespace velmora::support {

// A text from outside (a record's name, label, path or program line) as it may stand among the program's
// own words, so that it can never change how they read: the direction controls that embed, override or
// isolate (U+202A–U+202E, U+2066–U+2069) are dropped, as they are from app names, so a label
// "Rechnung<U+202E>fdp.exe" reads in its true order, "Rechnungfdp.exe"; every run of white space that
// holds a line break becomes one space, so the text stays on one line; and a text that holds a
// right-to-left character or number is wrapped in U+2068 FIRST STRONG ISOLATE … U+2069 POP DIRECTIONAL
// ISOLATE, so it neither moves the words and numbers around it nor sets the direction of the line.
// A text of only left-to-right and neutral characters cannot reorder anything and keeps its form.
// Ill-formed input is first read as decodeUtf8Replacing does.
std::string isolatedText(std::string_view text);

}  // namespace velmora::support
