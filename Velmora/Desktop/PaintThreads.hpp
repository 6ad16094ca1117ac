#pragma once

namespace velmora::app {

// Qt's raster painter splits a fill of more than about a hundred rows into parts, hands them to the
// threads of the global thread pool and waits for them on the GUI thread. Our fills are small: waking
// a thread for each part cost the GUI thread more than the fill (up to 2 ms for a scroll bar), and
// while a scan keeps every core busy each woken thread waits for a core. So the pool keeps a single
// thread for the whole run, which takes the processor in short turns as the GUI thread does: one
// hand-off per fill. Nothing of ours runs on that pool, since painting would wait for it. Call before
// anything else uses the pool.
void runPaintThreadsInShortTurns();

}  // namespace velmora::app
