/*
 * Makes a thumbnail from icon bytes. The platform decoder builds an image source, imageIndex
 * chooses one image among those that pass indexedWidth, and the source scales it to maxPixelSize.
 * A failure at any step gives no bitmap.
 */
#include "Ostrakit/AppMetadata/AppIconDecoder.hpp"

#include <algorithm>
#include <vector>

namespace ostrakit {

using velmora::platform::ImageSource;

std::optional<AppIconDecoder::IndexedWidth> AppIconDecoder::indexedWidth(int index,
                                                                         const ImageSource& source) {
    const ImageSource::Properties properties = source.properties(index);
    // A 1024×1024 image passes; 2048×512 is dropped because its larger side exceeds the limit.
    if (!properties.pixelWidth || !properties.pixelHeight ||
        std::max(*properties.pixelWidth, *properties.pixelHeight) > maximumSourcePixels) {
        return std::nullopt;
    }
    return IndexedWidth{index, *properties.pixelWidth};
}

std::optional<int> AppIconDecoder::imageIndex(const ImageSource& source, int maxPixelSize) {
    std::vector<IndexedWidth> candidates;
    for (int index = 0; index < source.imageCount(); ++index) {
        if (auto candidate = indexedWidth(index, source)) {
            candidates.push_back(*candidate);
        }
    }
    if (candidates.empty()) {
        return std::nullopt;
    }
    std::optional<IndexedWidth> best;
    for (const IndexedWidth& candidate : candidates) {
        // With widths 16, 128 and 512 and a wanted size of 100, this picks 128. The strict < keeps
        // the first of equal widths.
        if (candidate.width >= maxPixelSize && (!best || candidate.width < best->width)) {
            best = candidate;
        }
    }
    if (!best) {
        // With no image wide enough, the widest wins: wanting 1000 from 16 and 512 gives 512. Only
        // widths are compared.
        for (const IndexedWidth& candidate : candidates) {
            if (!best || candidate.width > best->width) {
                best = candidate;
            }
        }
    }
    // best is always set here because candidates is non-empty.
    return best->index;
}

std::optional<velmora::platform::Bitmap> AppIconDecoder::thumbnail(
    const velmora::platform::ImageDecoding& decoder, std::string_view bytes, int maxPixelSize) {
    const auto source = decoder.createSource(bytes);
    if (!source) {
        return std::nullopt;
    }
    const auto index = imageIndex(*source, maxPixelSize);
    if (!index) {
        return std::nullopt;
    }
    return source->thumbnail(*index, maxPixelSize);
}

}  // namespace ostrakit
