/*
 * Checks for Full Disk Access by trying to read the permission database, either blocking or on a
 * separate thread.
 */
#include "Ostrakit/Scanning/FullDiskAccessProbe.hpp"

#include <utility>

#include "Ostrakit/Records/PermissionCatalog.hpp"

namespace ostrakit {

FullDiskAccessProbe::FullDiskAccessProbe(std::string databasePath, TCCDatabaseReader reader)
    : databasePath_(std::move(databasePath)), reader_(std::move(reader)) {}

std::future<bool> FullDiskAccessProbe::hasFullDiskAccess() const {
    // The path and reader are copied into the task, so the future stays valid after this probe is
    // destroyed.
    return std::async(std::launch::async, [path = databasePath_, reader = reader_] {
        return FullDiskAccessProbe(path, reader).readsDatabase();
    });
}

bool FullDiskAccessProbe::readsDatabase() const {
    try {
        // The rows are discarded; only whether the read got past opening matters.
        reader_.rows(databasePath_);
        return true;
    } catch (const TCCReadError& error) {
        return error.kind() != TCCReadError::Kind::cannotOpen;
    }
}

const std::optional<std::string>& FullDiskAccessProbe::settingsURL() {
    static const std::optional<std::string> url =
        PermissionService::forID("kTCCServiceSystemPolicyAllFiles").settingsURL();
    return url;
}

}  // namespace ostrakit
