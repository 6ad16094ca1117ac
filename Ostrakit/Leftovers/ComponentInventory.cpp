/*
 * Builds the component inventory by listing the component folders plus every subfolder of the
 * audio plug-in folders, keeping each entry that is a real directory whose Info.plist parses and
 * carries a non-empty CFBundleIdentifier, then adding every entry of the privileged helper tools
 * folder under its own name. The same unreadableFolders counter goes to every listing call, so one
 * count covers the whole walk.
 */
#include "Ostrakit/Leftovers/ComponentInventory.hpp"

#include <sys/stat.h>

#include "Ostrakit/Foundation/BundleLayout.hpp"
#include "Ostrakit/Leftovers/LibraryLayout.hpp"
#include "Ostrakit/Leftovers/VisibleEntries.hpp"
#include "Platform/SystemRoot.hpp"
#include "Support/PlistValue.hpp"
#include "Support/TextComparison.hpp"

namespace ostrakit {

ComponentInventory ComponentInventory::load(const LibraryLayout& layout) {
    const auto& root = layout.root();
    ComponentInventory inventory;
    std::vector<std::string> folders = layout.componentFolders();
    for (const std::string& plugIns : layout.audioPlugInFolders()) {
        for (std::string& folder : subfolders(root, plugIns, inventory.unreadableFolders)) {
            folders.push_back(std::move(folder));
        }
    }
    for (const std::string& folder : folders) {
        for (const std::string& entry : sortedVisibleEntries(root, folder, inventory.unreadableFolders)) {
            const std::string path = folder + "/" + entry;
            const auto host = root.resolveParent(path);
            struct stat status {};
            // lstat does not follow a final symbolic link, so a link to a bundle is skipped like a
            // plain file; an entry with no host path is skipped too.
            if (!host || ::lstat(host->c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
                continue;
            }
            const auto bytes = readRegularFile(root, BundleLayout::ofBundle(root, path).infoPlist,
                                               BundleLayout::propertyListBytesLimit);
            const auto info = bytes ? velmora::support::PlistValue::tryParse(*bytes) : std::nullopt;
            const std::string* identifier = info ? info->stringForKey("CFBundleIdentifier") : nullptr;
            if (identifier != nullptr && !identifier->empty()) {
                inventory.components.push_back({*identifier, entry});
            }
        }
    }
    for (const std::string& tool : sortedVisibleEntries(root, layout.underSystemRoot("Library/PrivilegedHelperTools"),
                                                        inventory.unreadableFolders)) {
        // Helper tools get no Info.plist read; the file name serves as both identifier and name.
        inventory.components.push_back({tool, tool});
    }
    return inventory;
}

}  // namespace ostrakit
