/*
 * Makes, reads and writes 16-byte identifiers. random() fills the bytes from the kernel and then
 * sets the version and variant bits. parse() and uuidString() convert between the bytes and the
 * 36-character hyphenated text, and the std::hash specialisation folds both 8-byte halves into one
 * value.
 */
#include "Support/UUID.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "Support/HexDigit.hpp"

namespace velmora::support {

namespace {

// Hyphens sit after 8, 4, 4 and 4 hex digits, so they fall at indices 8, 13, 18 and 23 of the
// 36-character text.
bool isDashPosition(std::size_t index) {
    return index == 8 || index == 13 || index == 18 || index == 23;
}

}  // namespace

UUID UUID::random() {
    UUID uuid;
    std::size_t filled = 0;
    while (filled < uuid.bytes.size()) {
        // getrandom may deliver fewer bytes than asked, so each call fills from `filled` onward.
        // An interrupted call (EINTR) is simply retried.
        const ssize_t got = ::getrandom(uuid.bytes.data() + filled, uuid.bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Without the kernel's random source no identifier can be promised unique.
            throw std::runtime_error("Zufallsquelle des Systems nicht verfügbar");
        }
        filled += static_cast<std::size_t>(got);
    }
    // Marks version 4 in the high nibble of byte 6 and the variant bits 10 at the top of byte 8: a
    // random 0xFF becomes 0x4F and 0xBF.
    uuid.bytes[6] = static_cast<std::uint8_t>((uuid.bytes[6] & 0x0F) | 0x40);
    uuid.bytes[8] = static_cast<std::uint8_t>((uuid.bytes[8] & 0x3F) | 0x80);
    return uuid;
}

std::optional<UUID> UUID::parse(std::string_view text) {
    if (text.size() != 36) {
        return std::nullopt;
    }
    UUID uuid;
    std::size_t byte = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (isDashPosition(i)) {
            if (text[i] != '-') {
                return std::nullopt;
            }
            ++i;
            continue;
        }
        const int high = hexDigitValue(text[i]);
        const int low = hexDigitValue(text[i + 1]);
        // Every hex pair starts just after a hyphen or another pair, so the 32 digits fill exactly
        // 16 bytes and text[i + 1] never runs past the end.
        if (high < 0 || low < 0 || isDashPosition(i + 1)) {
            return std::nullopt;
        }
        uuid.bytes[byte++] = static_cast<std::uint8_t>(high * 16 + low);
        i += 2;
    }
    return uuid;
}

std::optional<UUID> UUID::fromBytes(std::string_view bytes) {
    UUID uuid;
    if (bytes.size() != uuid.bytes.size()) {
        return std::nullopt;
    }
    std::memcpy(uuid.bytes.data(), bytes.data(), bytes.size());
    return uuid;
}

std::string UUID::uuidString() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // A hyphen before bytes 4, 6, 8 and 10 yields the 8-4-4-4-12 groups.
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text += '-';
        }
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

}  // namespace velmora::support

std::size_t std::hash<velmora::support::UUID>::operator()(
    const velmora::support::UUID& value) const noexcept {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    std::memcpy(&high, value.bytes.data(), 8);
    std::memcpy(&low, value.bytes.data() + 8, 8);
    // Multiplying the second half by an odd constant keeps identical halves from cancelling to
    // zero under the XOR.
    return static_cast<std::size_t>(high ^ (low * 0x9E3779B97F4A7C15ull));
}
