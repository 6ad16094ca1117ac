#pragma once

#include <string>

namespace velmora::support {

// The German description of an errno value, as a German Mac would word the system's error for the
// user. glibc's own texts depend on installed locales and are English without them, and every text
// Velmora shows or logs is German. Unknown values read "Systemfehler".
std::string systemErrorDescription(int error);

}  // namespace velmora::support
