/*
 * Writes a byte count as German file-size text: a first loop picks the unit from the whole count,
 * and a second rounds to the unit's fraction digits and moves up a unit when rounding reaches
 * 1000.
 */
#include "Support/ByteCountText.hpp"

#include <array>
#include <string_view>

namespace velmora::support {

namespace {

struct Unit {
    std::string_view name;
    int fractionDigits;
};

constexpr std::array<Unit, 7> units{{
    {"Byte", 0},
    {"KB", 0},
    {"MB", 1},
    {"GB", 2},
    {"TB", 2},
    {"PB", 2},
    {"EB", 2},
}};

}  // namespace

std::string germanFileSizeText(std::int64_t bytes) {
    if (bytes <= 0) {
        return "Null Byte";
    }
    const auto count = static_cast<std::uint64_t>(bytes);
    // Whole numbers only: binary fractions would round 1.205 GB down to "1,2 GB".
    std::size_t unit = 0;
    std::uint64_t perUnit = 1;
    // Steps by 1000 while the whole count in the current unit is at least 1000, stopping at EB.
    while (unit + 1 < units.size() && count / perUnit >= 1000) {
        perUnit *= 1000;
        ++unit;
    }
    std::uint64_t scaled = 0;
    std::uint64_t scale = 1;
    for (;;) {
        scale = 1;
        for (int digit = 0; digit < units[unit].fractionDigits; ++digit) {
            scale *= 10;
        }
        const std::uint64_t step = perUnit / scale;
        // Rounds half up to the unit's fraction digits; 1,205,000,000 bytes gives step 10,000,000,
        // 120 remainder 5,000,000, so scaled 121 and "1,21 GB".
        scaled = count / step + (count % step >= (step + 1) / 2 && step > 1 ? 1 : 0);
        // 999.96 MB rounds to 1000 MB: that is 1 GB.
        if (scaled < 1000 * scale || unit + 1 == units.size()) {
            break;
        }
        perUnit *= 1000;
        ++unit;
    }
    std::string text = std::to_string(scaled / scale);
    std::uint64_t fraction = scaled % scale;
    int digits = units[unit].fractionDigits;
    // Trailing zeros go: 1,50 becomes fraction 5 with one digit, "1,5".
    while (digits > 0 && fraction % 10 == 0) {
        fraction /= 10;
        --digits;
    }
    if (digits > 0) {
        std::string fractionText = std::to_string(fraction);
        // Restores leading zeros of the fraction, as 105 in GB gives "05" for "1,05 GB".
        fractionText.insert(0, static_cast<std::size_t>(digits) - fractionText.size(), '0');
        text += "," + fractionText;
    }
    text += " ";
    text += units[unit].name;
    return text;
}

}  // namespace velmora::support
