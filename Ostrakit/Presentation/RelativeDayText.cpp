/*
 * Chooses the wording from the day count: zero and negative counts read as today and 1 as
 * yesterday, so 3 without since gives "vor 3 Tagen".
 */
#include "Ostrakit/Presentation/RelativeDayText.hpp"

namespace ostrakit {

std::string relativeDayText(long days, bool since) {
    if (days < 1) {
        return since ? "seit heute" : "heute";
    }
    if (days == 1) {
        return since ? "seit gestern" : "gestern";
    }
    return (since ? "seit " : "vor ") + std::to_string(days) + " Tagen";
}

}  // namespace ostrakit
