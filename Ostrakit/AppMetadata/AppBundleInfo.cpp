/*
 * Turns a bundle's Info.plist into AppBundleInfo. A BundleLayout locates the plist, resources and
 * executable. readWithLayout may swap in the inner bundle's layout of a wrapped application, reads
 * the dictionary and hands it to ofDictionary, which fills the fields. The three public entry
 * points differ only in how the layout is obtained and whether the dictionary has already been
 * read.
 */
#include "Ostrakit/AppMetadata/AppBundleInfo.hpp"

#include "Ostrakit/AppMetadata/MetadataFiles.hpp"
#include "Ostrakit/Foundation/BundleLayout.hpp"

namespace ostrakit {

using velmora::support::PlistValue;

namespace {

std::optional<std::string> nonEmptyString(const PlistValue::Dictionary& info, const char* key) {
    const auto found = info.find(key);
    // An absent key, a non-string value and an empty string all give no value.
    if (found == info.end() || !found->second.string() || found->second.string()->empty()) {
        return std::nullopt;
    }
    return *found->second.string();
}

AppBundleInfo ofDictionary(std::string_view bundlePath, const BundleLayout& layout,
                           const PlistValue::Dictionary& info, const AppNameReading& names,
                           std::optional<std::string> wrapped) {
    AppBundleInfo result;
    result.bundleID = nonEmptyString(info, "CFBundleIdentifier");
    // The name lookup uses the outer bundle path but the layout's resources directory, which is
    // the inner bundle's for a wrapped application.
    result.name = names.displayNameWithResources(bundlePath, layout.resourcesDirectory, info);
    result.shortVersion = nonEmptyString(info, "CFBundleShortVersionString");
    result.buildVersion = nonEmptyString(info, "CFBundleVersion");
    // The executable path is set only when the layout finds an executable name in the dictionary.
    if (const auto executable = layout.executableName(info)) {
        result.executablePath = layout.executablePath(*executable);
    }
    result.wrappedBundlePath = std::move(wrapped);
    return result;
}

std::optional<AppBundleInfo> readWithLayout(const velmora::platform::SystemRoot& root, std::string_view bundlePath,
                                            const AppNameReading& names, BundleLayout layout) {
    // A Contents folder (links followed) is an entry named Contents, which no wrapped application has:
    // the usual bundle needs no look for a wrapper.
    std::optional<std::string> wrapped;
    // The wrapper probe runs only for a layout whose executable directory is the bundle path
    // itself. If an inner bundle is found, its layout replaces the whole layout; if not, the
    // original layout stays and wrapped stays empty.
    if (layout.executableDirectory == bundlePath && MetadataFiles::wrappedApplicationRoot(root, bundlePath)) {
        wrapped = BundleLayout::wrappedBundlePath(root, bundlePath);
        if (wrapped) {
            layout = BundleLayout::ofBundle(root, *wrapped);
        }
    }
    const auto info = MetadataFiles::readInfoDictionary(root, layout.infoPlist);
    // An empty dictionary is treated like a missing plist.
    if (!info || info->empty()) {
        return std::nullopt;
    }
    return ofDictionary(bundlePath, layout, *info, names, std::move(wrapped));
}

}  // namespace

std::optional<AppBundleInfo> AppBundleInfo::read(const velmora::platform::SystemRoot& root,
                                                 std::string_view bundlePath, const AppNameReading& names) {
    // Here the layout is taken from what the root shows on disk.
    return readWithLayout(root, bundlePath, names, BundleLayout::ofBundle(root, bundlePath));
}

std::optional<AppBundleInfo> AppBundleInfo::readWithContentsFolder(const velmora::platform::SystemRoot& root,
                                                                   std::string_view bundlePath,
                                                                   const AppNameReading& names) {
    // Here the layout is built from the path alone, with the flag set.
    return readWithLayout(root, bundlePath, names, BundleLayout::ofBundle(bundlePath, true));
}

AppBundleInfo AppBundleInfo::ofContentsFolderInfo(std::string_view bundlePath,
                                                  const PlistValue::Dictionary& info,
                                                  const AppNameReading& names) {
    // Reads no files for the plist and never records a wrapped bundle.
    return ofDictionary(bundlePath, BundleLayout::ofBundle(bundlePath, true), info, names, std::nullopt);
}

}  // namespace ostrakit
