/*
 * Escapes the three markup characters of a notification body one character at a time. For example,
 * "a<b & c" becomes "a&lt;b &amp; c"; every other byte, quotes included, passes through unchanged.
 */
#include "Platform/DesktopNotificationService.hpp"

namespace velmora::platform {

std::string escapeBodyMarkup(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

}  // namespace velmora::platform
