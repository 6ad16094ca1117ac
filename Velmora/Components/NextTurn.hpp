#pragma once

#include <functional>

class QObject;

namespace velmora::app {

// Runs `work` on the GUI thread in a later turn of its event loop, once the loop has taken input and run
// its timers that are due: a zero-delay timer of its own. QTimer::singleShot(0, …) is no such thing: Qt
// makes it a posted call, and the loop delivers posted calls before its timers, so a chain of them holds
// the loop for the whole chain. Dropped when `context` is gone first.
void inNextTurn(QObject* context, std::function<void()> work);

}  // namespace velmora::app
