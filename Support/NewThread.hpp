#pragma once

#include <functional>

namespace velmora::support {

// Runs `work` on a thread of its own, as a detached std::thread would, but without the calling thread
// creating it: one starter thread, made by the first call, starts each. Creating a thread maps and
// protects its stack, which waits for the process's memory-map lock; while a scan's threads map and
// unmap memory on every core, the GUI thread waited there for up to 17 ms. Make the first call before
// such work starts (the app does so while it builds its model, before its first scan).
void runOnNewThread(std::function<void()> work);

}  // namespace velmora::support
