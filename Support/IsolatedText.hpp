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

// A message that may hold outside texts (a tool's or the helper's error with the label or path it was
// given, an outcome that names records), as it is shown among the window's words: every run of white
// space that holds a line break becomes one space; the embeddings and overrides it carries, and every
// isolate that is never closed or closes nothing, are dropped, so that an outside text in it reads in
// its true order and turns nothing around it. Isolates that are closed stay: they are those that
// isolatedText() put around the record texts the message was built from, and they keep each of those
// from moving the words beside it. Running it on its own result changes nothing. The message keeps the
// direction of the line it stands on; a record text in it that was not isolated may still run together
// with a number beside it, as any right-to-left word does.
std::string isolatedMessage(std::string_view text);

}  // namespace velmora::support
