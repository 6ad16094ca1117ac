// Apart from the other entries, as it needs Qt's image readers.
#include "Ostrakit/AppMetadata/AppIconDecoder.hpp"
#include "Velmora/Desktop/QtImageDecoding.hpp"
#include "fuzz/FuzzEntries.hpp"

namespace velmora::fuzz {

int iconFile(const std::uint8_t* data, std::size_t size) {
    static const app::QtImageDecoding decoding;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)ostrakit::AppIconDecoder::thumbnail(decoding, bytes, ostrakit::AppIconDecoder::defaultPixelSize);
    return 0;
}

}  // namespace velmora::fuzz
