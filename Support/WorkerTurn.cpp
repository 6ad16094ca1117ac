#include "Support/WorkerTurn.hpp"

#include <exception>
#include <string>

namespace velmora::support {

void logFailedTurn(const Logger& logger, std::string_view failure) noexcept {
    std::string text;
    try {
        try {
            throw;
        } catch (const std::exception& error) {
            text = error.what();
        } catch (...) {
            text = "Unbekannter Fehler";
        }
        logger.error("{}: {}", failure, text);
    } catch (...) {
        // Out of memory while saying so: the line is lost, the worker goes on all the same.
    }
}

}  // namespace velmora::support
