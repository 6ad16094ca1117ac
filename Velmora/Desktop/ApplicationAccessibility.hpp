#pragma once

namespace velmora::app {

// How assistive technology meets the application and its windows. A window made of a plain widget (the
// settings window) is a window, not the anonymous client area Qt makes of it, which the desktop's bridge
// calls a filler. The application itself is named as it is called and carries no description: Qt's
// would be the path of the program on the host, which says nothing to the user. Installed on the
// application before any widget exists.
struct ApplicationAccessibility {
    static void install();
};

}  // namespace velmora::app
