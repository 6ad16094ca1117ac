/*
 * Concatenates the parts in order with the separator between neighbours, reserving the space
 * first.
 */
#include "Support/JoinedText.hpp"

namespace velmora::support {

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::size_t size = 0;
    for (const std::string& part : parts) {
        // One separator is counted per part, one more than is written, so the reservation is never
        // short.
        size += part.size() + separator.size();
    }
    std::string text;
    text.reserve(size);
    for (std::size_t index = 0; index < parts.size(); ++index) {
        if (index > 0) {
            text += separator;
        }
        text += parts[index];
    }
    return text;
}

}  // namespace velmora::support
