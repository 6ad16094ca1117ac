#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Ostrakit/Records/PermissionGrant.hpp"
#include "Support/Date.hpp"

namespace velmora::platform {
class SystemRoot;
}

namespace ostrakit {

// Which permission database, and the scope its grants carry.
struct TCCDatabaseLocation {
    static constexpr const char* systemPath = "/Library/Application Support/com.apple.TCC/TCC.db";

    std::string path;
    TCCScope scope = TCCScope::system;

    static TCCDatabaseLocation system() { return {systemPath, TCCScope::system}; }
    // The console user's home followed by the same path.
    static TCCDatabaseLocation user(const velmora::platform::SystemRoot& root);

    friend bool operator==(const TCCDatabaseLocation&, const TCCDatabaseLocation&) = default;
};

// One row of the access table, as stored.
struct TCCRow {
    enum class ClientType : std::int64_t { bundleID = 0, path = 1 };

    std::string service;
    std::string client;
    ClientType clientType = ClientType::bundleID;
    std::int64_t authValue = 0;
    // last_modified, seconds since 1970.
    velmora::support::Date lastModified;
    // indirect_object_identifier, the target of an automation grant; absent for NULL, "" and "UNUSED".
    std::optional<std::string> indirectObject;

    static std::optional<ClientType> clientTypeFromRaw(std::int64_t raw);

    friend bool operator==(const TCCRow&, const TCCRow&) = default;
};

// Why the access table could not be read; what() is the German text the scan shows.
class TCCReadError : public std::runtime_error {
  public:
    enum class Kind { cannotOpen, missingColumns, queryFailed };

    // "TCC-Datenbank konnte nicht geöffnet werden: <message>" (also when reading was refused: no Full
    // Disk Access).
    static TCCReadError cannotOpen(std::string message);
    // "TCC-Datenbank hat ein unbekanntes Schema, es fehlen Spalten: <names, ", "-joined>"
    static TCCReadError missingColumns(std::vector<std::string> columns);
    // "TCC-Datenbank konnte nicht gelesen werden: <message>"
    static TCCReadError queryFailed(std::string message);

    Kind kind() const { return kind_; }
    const std::string& message() const { return message_; }
    const std::vector<std::string>& columns() const { return columns_; }

    bool operator==(const TCCReadError& other) const {
        return kind_ == other.kind_ && message_ == other.message_ && columns_ == other.columns_;
    }

  private:
    TCCReadError(Kind kind, std::string message, std::vector<std::string> columns, const std::string& text)
        : std::runtime_error(text), kind_(kind), message_(std::move(message)), columns_(std::move(columns)) {}

    Kind kind_;
    std::string message_;
    std::vector<std::string> columns_;
};

// Reads a permission database read-only with SQLite: the columns of `access` first, the four required
// ones checked, then one query in which missing optional columns read as 0 (last_modified) and NULL
// (indirect_object_identifier). One connection per call, closed before returning; safe from any thread.
class TCCDatabaseReader {
  public:
    static constexpr std::chrono::nanoseconds standardBusyTimeout = std::chrono::seconds(2);

    TCCDatabaseReader(std::shared_ptr<const velmora::platform::SystemRoot> root,
                      std::chrono::nanoseconds busyTimeout = standardBusyTimeout);

    std::chrono::nanoseconds busyTimeout() const { return busyTimeout_; }

    // Blocks for the read, waiting at most the busy timeout for a locked database. Throws TCCReadError.
    std::vector<TCCRow> rows(const std::string& path) const;

    // The query for the optional columns present, on two lines.
    static std::string query(bool hasLastModified, bool hasIndirectObject);

  private:
    std::shared_ptr<const velmora::platform::SystemRoot> root_;
    std::chrono::nanoseconds busyTimeout_;
};

}  // namespace ostrakit
