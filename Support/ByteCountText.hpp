#pragma once

#include <cstdint>
#include <string>

namespace velmora::support {

// A size of files as the Finder writes it for German users: decimal multiples (1 KB = 1000 Byte), the
// unit chosen to keep the number below 1000, "Byte" and "KB" without, "MB" with one and larger units
// with two fraction digits (trailing zeros dropped), a decimal comma, and zero spelled out as "Null
// Byte". Independent of the host's locales. A negative count is written like zero.
std::string germanFileSizeText(std::int64_t bytes);

}  // namespace velmora::support
