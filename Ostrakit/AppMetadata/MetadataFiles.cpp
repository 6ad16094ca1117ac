#include "Ostrakit/AppMetadata/MetadataFiles.hpp"

#include <sys/stat.h>

#include "Ostrakit/Foundation/BundleLayout.hpp"
#include "Ostrakit/Foundation/Ostrakit.hpp"
#include "Ostrakit/Foundation/PathDisplay.hpp"
#include "Platform/SystemRoot.hpp"

namespace ostrakit {

using velmora::platform::SystemRoot;
using velmora::support::PlistValue;

namespace {

bool entryExists(const SystemRoot& root, const std::string& path) {
    struct stat status {};
    return root.lstat(path, status);
}

}  // namespace

std::string MetadataFiles::resolvedPath(const SystemRoot& root, std::string_view path) {
    return root.realPath(path).value_or(std::string(path));
}

std::string MetadataFiles::displayPath(const SystemRoot& root, std::string_view path) {
    std::string home;
    try {
        home = root.homeDirectory();
    } catch (const std::exception&) {
        // Without a known user the path is shown in full.
    }
    return PathDisplay::abbreviated(path, home);
}

std::optional<std::string> MetadataFiles::wrappedApplicationRoot(const SystemRoot& root,
                                                                 std::string_view path) {
    const std::string base(path);
    if (entryExists(root, base + "/Contents")) {
        return std::nullopt;
    }
    if (entryExists(root, base + "/Wrapper") || entryExists(root, base + "/WrappedBundle")) {
        return base;
    }
    return std::nullopt;
}

bool MetadataFiles::isInspectableCode(const SystemRoot& root, std::string_view path) {
    struct stat status {};
    if (!root.stat(path, status)) {
        return false;
    }
    if (S_ISREG(status.st_mode)) {
        return true;
    }
    if (!S_ISDIR(status.st_mode) || !BundleLayout::ofBundle(root, path).hasRegularKeyFiles(root)) {
        return false;
    }
    return !wrappedApplicationRoot(root, path) || BundleLayout::wrapperHasOnlyRegularEntries(root, path);
}

std::optional<PlistValue::Dictionary> MetadataFiles::readInfoDictionary(const SystemRoot& root,
                                                                        std::string_view path) {
    const auto bytes = readRegularFile(root, path, BundleLayout::propertyListBytesLimit);
    if (!bytes) {
        return std::nullopt;
    }
    auto value = PlistValue::parseAnyFormat(*bytes);
    if (!value || !value->isDictionary()) {
        return std::nullopt;
    }
    return std::move(*value->dictionary());
}

velmora::support::Logger MetadataFiles::logger(const char* category) {
    return velmora::support::Logger(Ostrakit::subsystem(), category);
}

}  // namespace ostrakit
