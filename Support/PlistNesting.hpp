#pragma once

#include <cstddef>
#include <string_view>

// libplist 2.2 reads a binary plist by recursing once per level, and frees every tree it built, read
// whole or given up half-way, the same way: a file of a hundred thousand nested arrays ends the process.
// These walks measure the nesting first, without recursion, so that such a file never reaches it.
namespace velmora::support::PlistNesting {

// Whether no value of a binary plist lies more than `limit` levels below its top object. A table this
// walk cannot follow (references out of range, a reference cycle) is refused as well: libplist either
// refuses it too or runs in circles. So is one whose shared objects would make libplist build more
// values than the file has bytes (a million at least): libplist copies an object for every reference.
bool binaryWithin(std::string_view bytes, std::size_t limit);

// Whether no more than `limit` arrays and dictionaries of an XML plist are open at once, counted as
// libplist's reader goes through the text: comments, processing instructions, the document type and
// CDATA sections are skipped as it skips them. A tag this count could read two ways (a quote left open,
// a "<" inside) is refused; no real plist has one.
bool xmlWithin(std::string_view bytes, std::size_t limit);

}  // namespace velmora::support::PlistNesting
