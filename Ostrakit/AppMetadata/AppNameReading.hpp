#pragma once

#include <string>
#include <string_view>

#include "Support/PlistValue.hpp"

namespace ostrakit {

// What turns an application bundle into the name its user knows it by.
class AppNameReading {
  public:
    virtual ~AppNameReading() = default;

    // Never empty. Blocks on file reads.
    virtual std::string displayName(std::string_view bundlePath,
                                    const velmora::support::PlistValue::Dictionary& info) const = 0;
};

}  // namespace ostrakit
