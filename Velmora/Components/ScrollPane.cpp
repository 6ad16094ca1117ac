/*
 * Sets up a scroll area so its content takes the area's width, with no frame and no focus stop.
 */
#include "Velmora/Components/ScrollPane.hpp"

#include <QScrollArea>

namespace velmora::app {

void ScrollPane::setUp(QScrollArea* area) {
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setFocusPolicy(Qt::NoFocus);
}

}  // namespace velmora::app
