#pragma once

namespace velmora::app {

// How assistive technology meets the application and its windows. A window made of a plain widget (the
// settings window) is a window, not the anonymous client area Qt makes of it, which the desktop's bridge
// calls a filler. A plain frame is the separator or the client area it draws, not the bridge's "frame",
// which a reader takes for a window; a splitter's handle is named. The application itself is named as
// it is called and carries no description: Qt's would be the path of the program on the host, which says
// nothing to the user; it lists a pop-up whose node is a window (the tray's panel) among its windows
// while it shows. Installed on the application before any widget exists.
struct ApplicationAccessibility {
    static void install();
};

}  // namespace velmora::app
