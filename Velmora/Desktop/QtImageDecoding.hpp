#pragma once

#include <memory>
#include <string_view>

#include "Platform/ImageDecoding.hpp"

namespace velmora::app {

// Image decoding through Qt's image readers, the ICNS reader of the image-formats plugins included.
// The application hands it to the icon views of the core. Sizes are asked of the reader without
// decoding, and a thumbnail decodes only the one image chosen, scaled while it is read where the
// format allows. Safe to use from any thread: every call works on a reader of its own.
class QtImageDecoding final : public platform::ImageDecoding {
  public:
    std::unique_ptr<platform::ImageSource> createSource(std::string_view bytes) const override;
};

}  // namespace velmora::app
