#pragma once

#include <functional>

namespace velmora::app {

// Hands `work` to the GUI thread's event loop, to run there after what is queued already. Callbacks of
// background work come through here, so models and widgets are only ever touched on that thread. Without
// an application (its end, or a test without one) the work is dropped.
void runOnGuiThread(std::function<void()> work);

}  // namespace velmora::app
