#pragma once

#include <string>

#include "Platform/SystemRoot.hpp"

namespace velmora::platform {

// `text` (an error's or a log line's) with every host path inside the root, as SystemRoot::resolve
// spells them, written as its Mac path: the user knows the Mac, never the folder that holds it here.
// Unchanged on the identity root.
std::string withMacPaths(const SystemRoot& root, std::string text);

}  // namespace velmora::platform
