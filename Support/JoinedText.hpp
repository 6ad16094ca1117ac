#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora::support {

// The parts in order with `separator` between each two of them ("a, b, c"); empty for no parts.
std::string joined(const std::vector<std::string>& parts, std::string_view separator);

}  // namespace velmora::support
