#include "Velmora/Components/FirstPaint.hpp"

#include <QCoreApplication>
#include <QEvent>

namespace velmora::app {

void joinShownWidgetsToFirstPaint() {
    // Each only marks its widget for the window's next paint; none paints.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
}

}  // namespace velmora::app
