#pragma once

#include <sys/types.h>

#include <functional>

namespace velmora::platform {

// Sends a signal to a process named by an old pid only if it is still the process meant. The process
// is pinned by a pidfd before `stillTheSame` looks at it (through /proc), and the signal goes through
// that pidfd, so a newcomer that took the pid over in between is never hit. False when the process is
// gone, is another one, or the signal could not be sent.
bool signalIfStillTheSame(pid_t pid, int signal, const std::function<bool()>& stillTheSame);

}  // namespace velmora::platform
