#pragma once

namespace velmora::support {

// Lets the calling thread give way to everything else on the machine: for background work that no one
// waits for, so it never slows down what the user is waiting to see. Linux schedules each thread on
// its own, so only the caller is affected; an unprivileged thread cannot take the priority back, so
// call it only on a thread that does nothing but such work. Best effort: a refusal leaves the thread
// as it was.
void runAtBackgroundPriority();

// The same, and giving way to such background work too: for work that may wait until the machine has
// a core to spare, such as preparing what a later step needs while the current one runs in the
// background. Never raises a thread that already gives way further.
void runAtIdlePriority();

// Lets the calling thread take the processor in short turns: it keeps the share of the machine it had,
// but when it wakes up on a busy machine it runs before threads that work in longer stretches instead of
// waiting behind them. For the thread that shows the app, so a scan using every core does not hold up
// the next turn of its event loop. Threads and processes started afterwards take the usual turns. Best
// effort: where the scheduler knows no such request, the thread stays as it was.
void runInShortTurns();

}  // namespace velmora::support
