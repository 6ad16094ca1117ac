/*
 * Queues work on the application object, so it runs on that object's thread during a later turn of
 * the event loop.
 */
#include "Velmora/Components/GuiThread.hpp"

#include <QCoreApplication>
#include <QMetaObject>

namespace velmora::app {

void runOnGuiThread(std::function<void()> work) {
    if (QCoreApplication* application = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(application, std::move(work), Qt::QueuedConnection);
    }
}

}  // namespace velmora::app
