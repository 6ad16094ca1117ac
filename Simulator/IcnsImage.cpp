/*
 * Assembles an icns file in memory. For each of the two sizes, drawTile paints red, green, blue
 * and mask planes from the mixed seed. The three colour planes are run-length packed one after
 * another into one entry, and the mask goes raw into the entry after it. The file header then
 * wraps all entries, and every length field counts its own eight-byte header.
 */
#include "Simulator/IcnsImage.hpp"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace velmora::sim {

namespace {

// Writes the most significant byte first, as icns lengths require; 264 becomes the bytes 00 00 01
// 08.
void appendBigEndian(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
}

void appendEntry(std::string& out, const char* type, const std::string& data) {
    out.append(type, 4);
    // The length counts the four type bytes and the four length bytes as well, so a 16-pixel mask
    // of 256 bytes is announced as 264.
    appendBigEndian(out, static_cast<std::uint32_t>(data.size() + 8));
    out += data;
}

// The icns run-length form: a header byte n < 0x80 announces n + 1 literal bytes. Literal runs only,
// which every reader accepts; the files stay a few kilobytes.
void appendPackedChannel(std::string& out, const std::vector<std::uint8_t>& channel) {
    // A 256-byte plane becomes two runs with header 0x7F each, 258 bytes in all; a 1024-byte plane
    // becomes eight such runs.
    for (std::size_t at = 0; at < channel.size(); at += 128) {
        const std::size_t count = std::min<std::size_t>(128, channel.size() - at);
        out.push_back(static_cast<char>(count - 1));
        out.append(reinterpret_cast<const char*>(channel.data() + at), count);
    }
}

struct Tile {
    std::vector<std::uint8_t> red, green, blue, mask;
};

Tile drawTile(int size, std::uint64_t seed) {
    const int baseRed = static_cast<int>(seed & 0xFF);
    const int baseGreen = static_cast<int>((seed >> 8) & 0xFF);
    const int baseBlue = static_cast<int>((seed >> 16) & 0xFF);
    Tile tile;
    // For rounded corners, dx and dy are how far a pixel lies outside the inner square inset by
    // corner, and pixels farther than corner from it are masked out. For size 16, corner is 3:
    // pixel (0,0) has dx = dy = 3 and 18 > 9, so it is transparent; pixel (1,2) gives 4 + 1 = 5 ≤
    // 9, so it is opaque.
    const int corner = size / 5;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // A lighter band from the top left to the bottom right.
            const int light = std::abs(x - y) < size / 4 ? 60 : 0;
            // Halving the seed byte and adding 64 keeps each channel between 64 and 191, or up to
            // 60 more inside the band.
            tile.red.push_back(static_cast<std::uint8_t>(std::min(255, baseRed / 2 + 64 + light)));
            tile.green.push_back(static_cast<std::uint8_t>(std::min(255, baseGreen / 2 + 64 + light)));
            tile.blue.push_back(static_cast<std::uint8_t>(std::min(255, baseBlue / 2 + 64 + light)));
            const int dx = std::max({corner - x, x - (size - 1 - corner), 0});
            const int dy = std::max({corner - y, y - (size - 1 - corner), 0});
            tile.mask.push_back(dx * dx + dy * dy <= corner * corner ? 0xFF : 0x00);
        }
    }
    return tile;
}

}  // namespace

std::string IcnsImage::build(std::uint64_t seed) {
    // splitmix64's finaliser spreads neighbouring seeds over the colour space.
    std::uint64_t mixed = seed + 0x9E3779B97F4A7C15ULL;
    mixed = (mixed ^ (mixed >> 30)) * 0xBF58476D1CE4E5B9ULL;
    mixed = (mixed ^ (mixed >> 27)) * 0x94D049BB133111EBULL;
    mixed ^= mixed >> 31;

    std::string entries;
    const std::pair<int, std::pair<const char*, const char*>> sizes[] = {{16, {"is32", "s8mk"}},
                                                                         {32, {"il32", "l8mk"}}};
    for (const auto& [size, types] : sizes) {
        const Tile tile = drawTile(size, mixed);
        std::string packed;
        appendPackedChannel(packed, tile.red);
        appendPackedChannel(packed, tile.green);
        appendPackedChannel(packed, tile.blue);
        // Entries follow the order colour then mask, first for 16 pixels, then for 32.
        appendEntry(entries, types.first, packed);
        appendEntry(entries, types.second, std::string(tile.mask.begin(), tile.mask.end()));
    }
    std::string file = "icns";
    appendBigEndian(file, static_cast<std::uint32_t>(entries.size() + 8));
    return file + entries;
}

}  // namespace velmora::sim
