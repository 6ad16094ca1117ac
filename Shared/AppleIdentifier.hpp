#pragma once

#include <string_view>

namespace velmora::shared {

struct AppleIdentifier {
    static constexpr std::string_view prefix = "com.apple.";

    // A bundle identifier or launchd label of Apple's: begins with "com.apple.", letter case counts.
    static bool isApple(std::string_view identifier) { return identifier.starts_with(prefix); }
};

}  // namespace velmora::shared
