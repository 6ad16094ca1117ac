/*
 * Builds the storage paths from the root's home folder as text. Trailing slashes are trimmed so
 * that joining two parts never produces a doubled slash.
 */
#include "Ostrakit/Foundation/StorageLocation.hpp"

namespace ostrakit {

std::string StorageLocation::applicationSupportDirectory(const velmora::platform::SystemRoot& root) {
    std::string home = root.homeDirectory();
    while (home.size() > 1 && home.back() == '/') {
        home.pop_back();
    }
    // A home of "/" would otherwise give "//Library"; instead it gives "/Library/Application
    // Support".
    return (home == "/" ? "" : home) + "/Library/Application Support";
}

StorageLocation StorageLocation::defaultLocation(const velmora::platform::SystemRoot& root) {
    return at(applicationSupportDirectory(root) + "/Velmora");
}

StorageLocation StorageLocation::at(std::string directory) {
    // A lone "/" is kept, and subdirectory then joins it as "/name".
    while (directory.size() > 1 && directory.back() == '/') {
        directory.pop_back();
    }
    return StorageLocation{std::move(directory)};
}

std::string StorageLocation::subdirectory(std::string_view name) const {
    return (directory == "/" ? "" : directory) + "/" + std::string(name);
}

velmora::shared::PlistBackupStore StorageLocation::backupStore(
    std::shared_ptr<const velmora::platform::SystemRoot> root) const {
    // The home folder is read before root is moved into forUser, after which the pointer is empty.
    const std::string home = root->homeDirectory();
    return velmora::shared::PlistBackupStore::forUser(std::move(root), backupsDirectory(), home);
}

}  // namespace ostrakit
