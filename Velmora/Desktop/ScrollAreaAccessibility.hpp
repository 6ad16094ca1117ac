#pragma once

namespace velmora::app {

// The accessible node of every scroll area: the viewport, the scroll bars that are shown and the corner
// widget, as Qt presents them, except that a child index the area no longer has is answered with
// nothing. A client of the desktop's accessibility bridge asks for children by the index it learnt
// earlier, and the scroll bars come and go between its questions (they show only while the content
// scrolls, and a list made anew may fit or no longer fit); Qt's own node reads such an index past the
// end of its list of children and hands the bridge whatever lies there. Installed on the application
// before any widget exists.
struct ScrollAreaAccessibility {
    static void install();
};

}  // namespace velmora::app
