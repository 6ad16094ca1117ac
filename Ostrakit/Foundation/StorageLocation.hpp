#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "Platform/SystemRoot.hpp"
#include "Shared/PlistBackupStore.hpp"

namespace ostrakit {

// The one folder in which the app keeps everything it writes for the logged-in user, and the fixed names
// inside it. A plain value: computing a location touches no file; the writers create what they need.
// Locations are Mac paths (file access goes through the SystemRoot), without a trailing "/".
struct StorageLocation {
    std::string directory;

    // "~/Library/Application Support/Velmora" of the root's console user. Throws SystemRootError
    // when the root names no console user.
    static StorageLocation defaultLocation(const velmora::platform::SystemRoot& root);
    static StorageLocation at(std::string directory);
    // "~/Library/Application Support" of the root's console user.
    static std::string applicationSupportDirectory(const velmora::platform::SystemRoot& root);

    std::string receiptsFile() const { return subdirectory("Receipts.json"); }
    std::string historyStoreFile() const { return subdirectory("History.store"); }
    std::string instanceLockFile() const { return subdirectory("Instance.lock"); }
    std::string backupsDirectory() const { return subdirectory("Backups"); }
    std::string subdirectory(std::string_view name) const;

    // The store for the user's own launch agents, keeping its copies in backupsDirectory(). Builds
    // nothing on disk.
    velmora::shared::PlistBackupStore backupStore(
        std::shared_ptr<const velmora::platform::SystemRoot> root) const;

    friend bool operator==(const StorageLocation&, const StorageLocation&) = default;
};

}  // namespace ostrakit

template <>
struct std::hash<ostrakit::StorageLocation> {
    std::size_t operator()(const ostrakit::StorageLocation& value) const {
        return std::hash<std::string>{}(value.directory);
    }
};
