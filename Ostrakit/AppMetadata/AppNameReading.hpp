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

    // The same where the caller has found the bundle's resources folder already (the inner bundle's
    // for a wrapped application); a reader may spare itself looking for it again.
    virtual std::string displayNameWithResources(std::string_view bundlePath, std::string_view resourcesDirectory,
                                                 const velmora::support::PlistValue::Dictionary& info) const {
        (void)resourcesDirectory;
        return displayName(bundlePath, info);
    }
};

}  // namespace ostrakit
