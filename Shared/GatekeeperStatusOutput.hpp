#pragma once

#include <optional>
#include <string_view>

namespace velmora::shared {

// Reads what `spctl --status` prints.
struct GatekeeperStatusOutput {
    // The whole output, trimmed, must be exactly "assessments enabled" (true) or "assessments disabled"
    // (false); anything else, a second line included, is not recognised.
    static std::optional<bool> isEnabled(std::string_view output);
};

}  // namespace velmora::shared
