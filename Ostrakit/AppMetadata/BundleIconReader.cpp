/*
 * Reads a bundle's icon from its own Info.plist and resources folder. readIcon first decides from
 * the path's entry and its target whether a bundle icon may be read at all. It then tries each
 * icon key through iconData, which checks the name, size and signature. Every case without a
 * usable file ends in a generic or missing icon rather than a failure.
 */
#include "Ostrakit/AppMetadata/BundleIconReader.hpp"

#include <sys/stat.h>

#include "Ostrakit/AppMetadata/MetadataFiles.hpp"
#include "Ostrakit/Foundation/BundleLayout.hpp"
#include "Ostrakit/Records/AppleComponent.hpp"
#include "Platform/SystemRoot.hpp"
#include "Support/TextUnicode.hpp"

namespace ostrakit {

BundleIconReader::BundleIconReader(std::shared_ptr<const velmora::platform::SystemRoot> root)
    : root_(std::move(root)) {}

std::optional<std::string> BundleIconReader::iconData(std::string_view name,
                                                      std::string_view resourcesDirectory) const {
    // A name containing a slash, or a dot entry, could lead out of the resources folder, so it is
    // refused.
    if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..") {
        return std::nullopt;
    }
    std::string fileName(name);
    if (!velmora::support::lowercased(fileName).ends_with(".icns")) {
        fileName += ".icns";
    }
    // One byte more than the limit is asked for, so that a 4,194,305-byte file shows up as too
    // large instead of passing as exactly 4 MiB.
    auto bytes =
        readRegularFile(*root_, std::string(resourcesDirectory) + "/" + fileName, maximumIconBytes + 1);
    if (!bytes || bytes->size() > maximumIconBytes || !bytes->starts_with(icnsSignature)) {
        return std::nullopt;
    }
    return bytes;
}

AppIcon BundleIconReader::readIcon(std::string_view path) const {
    const auto own = root_->resolveParent(path);
    const auto target = root_->resolve(path);
    struct stat ownStatus {};
    struct stat targetStatus {};
    // The entry itself is checked with lstat, so a link is seen as a link; the target is checked
    // with stat, which follows it. Either one missing means no icon.
    if (!own || ::lstat(own->c_str(), &ownStatus) != 0 || !target ||
        ::stat(target->c_str(), &targetStatus) != 0) {
        return AppIcon::missing();
    }
    if (!S_ISDIR(targetStatus.st_mode)) {
        return AppIcon::genericExecutable();
    }
    if (S_ISLNK(ownStatus.st_mode)) {
        const AppleComponent component(root_);
        const auto normalized = component.normalizedPath(path);
        if (!normalized || !AppleComponent::isSystemPath(*normalized)) {
            return AppIcon::genericApplication();
        }
    }
    if (MetadataFiles::wrappedApplicationRoot(*root_, path)) {
        return AppIcon::genericApplication();
    }
    const BundleLayout layout = BundleLayout::ofBundle(*root_, path);
    const auto info = MetadataFiles::readInfoDictionary(*root_, layout.infoPlist)
                          .value_or(velmora::support::PlistValue::Dictionary{});
    // The first key whose file passes iconData wins, so an unusable CFBundleIconFile still lets
    // CFBundleIconName try.
    for (const char* key : {"CFBundleIconFile", "CFBundleIconName"}) {
        const auto found = info.find(key);
        if (found == info.end() || !found->second.string()) {
            continue;
        }
        if (auto bytes = iconData(*found->second.string(), layout.resourcesDirectory)) {
            return AppIcon::icns(std::move(*bytes));
        }
    }
    return AppIcon::genericApplication();
}

}  // namespace ostrakit
