#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "Platform/ImageDecoding.hpp"

namespace ostrakit {

// Picks one image of an icon file and scales it to the size a view needs: the smallest image at
// least as wide as wanted, else the widest; images larger than 1024 pixels are never considered, so a
// hostile file cannot make the decoder expand a huge bitmap. Decoding itself is the platform's.
struct AppIconDecoder {
    static constexpr int defaultPixelSize = 256;
    static constexpr std::int64_t maximumSourcePixels = 1024;

    struct IndexedWidth {
        int index = 0;
        std::int64_t width = 0;
        friend bool operator==(const IndexedWidth&, const IndexedWidth&) = default;
    };

    static std::optional<velmora::platform::Bitmap> thumbnail(const velmora::platform::ImageDecoding& decoder,
                                                              std::string_view bytes, int maxPixelSize);

    static std::optional<int> imageIndex(const velmora::platform::ImageSource& source, int maxPixelSize);
    // Absent for an image whose width or height is unknown or whose larger side exceeds 1024.
    static std::optional<IndexedWidth> indexedWidth(int index, const velmora::platform::ImageSource& source);
};

}  // namespace ostrakit
