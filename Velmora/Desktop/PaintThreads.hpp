#pragma once

namespace velmora::app {

// Qt's raster painter splits a large fill over the threads of the global thread pool and waits for
// them on the GUI thread. While a scan keeps every core busy, each such wait is as long as those
// threads wait for a core. This lets every thread of the pool take the processor in short turns, as
// the GUI thread does, and keeps them for the whole run (a thread that ended while idle would come
// back in the usual turns). Returns at once; the pool's threads take it up as they start.
void runPaintThreadsInShortTurns();

}  // namespace velmora::app
