#pragma once

class QScrollArea;

namespace velmora::app {

// How a screen sets up the area that scrolls a column of its content: the column takes the area's
// width, no frame is drawn around it, and the area is only a place to scroll. The Tab key goes to the
// controls in the column, which the area scrolls into view; a stop of the area's own would be an
// element without a name to a screen reader.
struct ScrollPane {
    static void setUp(QScrollArea* area);
};

}  // namespace velmora::app
