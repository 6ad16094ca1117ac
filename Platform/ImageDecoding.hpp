#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace velmora::platform {

// A decoded image: 8-bit RGBA, premultiplied, rows top to bottom without padding.
struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;

    friend bool operator==(const Bitmap&, const Bitmap&) = default;
};

// An image file opened for decoding (the platform's image source): how many images it holds, their
// pixel sizes, and a thumbnail of one of them. Caches nothing it is not asked to.
class ImageSource {
  public:
    struct Properties {
        std::optional<std::int64_t> pixelWidth;
        std::optional<std::int64_t> pixelHeight;
    };

    virtual ~ImageSource() = default;

    virtual int imageCount() const = 0;
    // Absent fields where the format does not tell the size without decoding.
    virtual Properties properties(int index) const = 0;
    // The image at the index, scaled so that its larger side is at most maxPixelSize (never enlarged),
    // with the image's own orientation applied. Absent when it cannot be decoded.
    virtual std::optional<Bitmap> thumbnail(int index, int maxPixelSize) const = 0;
};

// The platform's image decoder (ImageIO on a Mac). The core reads icon files as bytes and leaves
// decoding to this interface, whose implementation the application injects.
class ImageDecoding {
  public:
    virtual ~ImageDecoding() = default;

    // Absent when the bytes are no image format the decoder knows.
    virtual std::unique_ptr<ImageSource> createSource(std::string_view bytes) const = 0;
};

}  // namespace velmora::platform
