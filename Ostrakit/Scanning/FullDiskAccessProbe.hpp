#pragma once

#include <future>
#include <optional>
#include <string>

#include "Ostrakit/Scanning/TCCDatabaseReader.hpp"

namespace ostrakit {

// Whether this process may read the system permission database, which needs Full Disk Access: a read
// that SQLite refuses to open counts as no access; any other outcome, a damaged or foreign schema
// included, shows that the file could be opened.
class FullDiskAccessProbe {
  public:
    FullDiskAccessProbe(std::string databasePath, TCCDatabaseReader reader);

    // The read runs on a thread of its own, never on the caller's, which may be the GUI thread.
    std::future<bool> hasFullDiskAccess() const;
    // The same, blocking the caller.
    bool readsDatabase() const;

    // "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles", from the catalogue's
    // anchor for Full Disk Access; built once.
    static const std::optional<std::string>& settingsURL();

  private:
    std::string databasePath_;
    TCCDatabaseReader reader_;
};

}  // namespace ostrakit
