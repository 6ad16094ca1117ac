/*
 * Builds the two kinds of CommandError, each with its German message text.
 */
#include "Shared/CommandRunning.hpp"

#include "Shared/DisplayMessage.hpp"

namespace velmora::shared {

CommandError CommandError::launchFailed(std::string executable, std::string reason) {
    // The message is built before executable is moved into the error.
    std::string text = executable + " konnte nicht gestartet werden: " + reason;
    return CommandError(Kind::launchFailed, std::move(executable), std::move(reason), 0, std::move(text));
}

CommandError CommandError::timedOut(std::string executable, double seconds) {
    // The double limit goes through nanoseconds for formattedSeconds, while seconds() keeps the
    // double as given; 2.5 gives "… lieferte nach 2,5 s kein Ergebnis".
    const auto limit =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
    std::string text = executable + " lieferte nach " + formattedSeconds(limit) + " kein Ergebnis";
    return CommandError(Kind::timedOut, std::move(executable), {}, seconds, std::move(text));
}

}  // namespace velmora::shared
