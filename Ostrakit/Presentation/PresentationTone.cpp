/*
 * Maps each presentation tone to its symbol name; critical breaks out of the switch and returns
 * the octagon symbol after it.
 */
#include "Ostrakit/Presentation/PresentationTone.hpp"

namespace ostrakit {

std::string_view systemImage(PresentationTone tone) {
    switch (tone) {
        case PresentationTone::positive:
            return "checkmark.circle.fill";
        case PresentationTone::neutral:
            return "info.circle.fill";
        case PresentationTone::warning:
            return "exclamationmark.triangle.fill";
        case PresentationTone::critical:
            break;
    }
    // Any value outside the four named cases also ends here.
    return "xmark.octagon.fill";
}

}  // namespace ostrakit
