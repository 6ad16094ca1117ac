#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Ostrakit/AppMetadata/AppIcon.hpp"

namespace velmora::platform {
class SystemRoot;
}

namespace ostrakit {

// Finds a bundle's icon in its own files, without asking the platform: the ICNS file named by
// "CFBundleIconFile" (else "CFBundleIconName") in the resources folder, read as bytes. A link is
// followed only into the system's own folders (a system application's entry in /Applications).
class BundleIconReader final : public AppIconReading {
  public:
    static constexpr std::size_t maximumIconBytes = 4'194'304;
    static constexpr std::string_view icnsSignature = "icns";

    explicit BundleIconReader(std::shared_ptr<const velmora::platform::SystemRoot> root);

    AppIcon readIcon(std::string_view path) const override;

    // The bytes of the ICNS file of that name (".icns" added unless present, in any letter case) in the
    // folder; absent for a name that could lead elsewhere, a missing file, one above 4 MiB or one that
    // is no ICNS file.
    std::optional<std::string> iconData(std::string_view name, std::string_view resourcesDirectory) const;

  private:
    std::shared_ptr<const velmora::platform::SystemRoot> root_;
};

}  // namespace ostrakit
