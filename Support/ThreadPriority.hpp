#pragma once

namespace velmora::support {

// Lets the calling thread give way to everything else on the machine: for background work that no one
// waits for, so it never slows down what the user is waiting to see. Linux schedules each thread on
// its own, so only the caller is affected; an unprivileged thread cannot take the priority back, so
// call it only on a thread that does nothing but such work. Best effort: a refusal leaves the thread
// as it was.
void runAtBackgroundPriority();

}  // namespace velmora::support
