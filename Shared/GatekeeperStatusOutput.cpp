/*
 * Maps the trimmed output of the Gatekeeper status tool to true, false or unknown.
 */
#include "Shared/GatekeeperStatusOutput.hpp"

#include "Shared/ToolText.hpp"

namespace velmora::shared {

std::optional<bool> GatekeeperStatusOutput::isEnabled(std::string_view output) {
    const std::string_view trimmed = ToolText::trimWhitespace(output);
    // The comparison is exact, so letter case and inner spacing count.
    if (trimmed == "assessments enabled") {
        return true;
    }
    if (trimmed == "assessments disabled") {
        return false;
    }
    return std::nullopt;
}

}  // namespace velmora::shared
