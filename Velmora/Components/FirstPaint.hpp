#pragma once

namespace velmora::app {

// Call right after showing a window. Qt queues a repaint for every widget it shows and delivers it after
// the window's first paint, so a window with many widgets was painted twice over in the turn that opened
// it. Handed over now, the queued repaints join the first paint.
void joinShownWidgetsToFirstPaint();

}  // namespace velmora::app
