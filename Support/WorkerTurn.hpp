#pragma once

#include <string_view>
#include <utility>

#include "Support/CancellationError.hpp"
#include "Support/Log.hpp"

namespace velmora::support {

// Logs the exception being handled as the failure of one turn of a worker: at error level,
// "<failure>: <the error's text>" (what() of a std::exception, else "Unbekannter Fehler"). Call it only
// inside a catch block.
void logFailedTurn(const Logger& logger, std::string_view failure) noexcept;

// Runs one turn of a worker thread (a scan, a queued job, one delivery) so that nothing it throws leaves
// the thread: an exception there would end the whole process, and a worker that swallowed it silently
// would leave nobody the wiser. A failure is logged as logFailedTurn says and the worker goes on with its
// next turn. A CancellationError is the worker being asked to stop, not a failure: nothing is logged.
// True when the turn ran to its end.
template <class Turn>
bool runWorkerTurn(const Logger& logger, std::string_view failure, Turn&& turn) noexcept {
    try {
        std::forward<Turn>(turn)();
        return true;
    } catch (const CancellationError&) {
        return false;
    } catch (...) {
        logFailedTurn(logger, failure);
        return false;
    }
}

}  // namespace velmora::support
