/*
 * Reads the access table of a TCC database through SQLite, read-only. rows resolves the path under
 * the system root, opens the database and sets the busy timeout. It then lists the table's
 * columns, requires four of them and builds a query in which absent optional columns become
 * constants. Each SQLite failure becomes a TCCReadError, classified by its code. The Connection
 * and Statement wrappers release SQLite objects when an exception unwinds. Statements are declared
 * after the connection, so they are finalised before it closes.
 */
#include "Ostrakit/Scanning/TCCDatabaseReader.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>

#include "Platform/SystemRoot.hpp"

namespace ostrakit {

namespace {

// The connection and statement of one read, closed and finalised on every way out.
struct Connection {
    sqlite3* db = nullptr;
    // sqlite3_open_v2 can hand back a handle even when it fails, so the handle is closed in that
    // case too.
    ~Connection() {
        if (db != nullptr) {
            sqlite3_close(db);
        }
    }
};

struct Statement {
    sqlite3_stmt* statement = nullptr;
    ~Statement() {
        if (statement != nullptr) {
            sqlite3_finalize(statement);
        }
    }
};

// The permission, authorisation and cannot-open codes are how SQLite reports a process without Full
// Disk Access; every other failure is a failed read.
TCCReadError classified(sqlite3* db) {
    // The message is copied at once, because the handle it belongs to is closed while the thrown
    // error unwinds.
    std::string message = sqlite3_errmsg(db);
    switch (sqlite3_errcode(db)) {
        case SQLITE_PERM:
        case SQLITE_CANTOPEN:
        case SQLITE_AUTH:
            return TCCReadError::cannotOpen(std::move(message));
        default:
            return TCCReadError::queryFailed(std::move(message));
    }
}

// The whole text of a column, NUL bytes included, so a value is never silently cut short.
std::string text(sqlite3_stmt* statement, int column) {
    // sqlite3_column_text is called before sqlite3_column_bytes so that the byte count refers to
    // the text form. A NULL column gives an empty string.
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    if (bytes == nullptr) {
        return {};
    }
    return std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

}  // namespace

TCCDatabaseLocation TCCDatabaseLocation::user(const velmora::platform::SystemRoot& root) {
    // The user's database is systemPath placed under the root's home directory, with user scope.
    return {root.homeDirectory() + systemPath, TCCScope::user};
}

std::optional<TCCRow::ClientType> TCCRow::clientTypeFromRaw(std::int64_t raw) {
    switch (raw) {
        // Only 0 and 1 are known. Any other code gives nullopt, so the caller falls back on the
        // client's form.
        case 0:
            return ClientType::bundleID;
        case 1:
            return ClientType::path;
        default:
            return std::nullopt;
    }
}

TCCReadError TCCReadError::cannotOpen(std::string message) {
    // The raw SQLite message is kept as a field; the German prefix appears only in the what()
    // text.
    const std::string text = "TCC-Datenbank konnte nicht geöffnet werden: " + message;
    return TCCReadError(Kind::cannotOpen, std::move(message), {}, text);
}

TCCReadError TCCReadError::missingColumns(std::vector<std::string> columns) {
    std::string joined;
    for (const std::string& column : columns) {
        // Joins with ", ": {"client", "service"} gives "client, service". rows passes the names
        // already sorted.
        joined += (joined.empty() ? "" : ", ") + column;
    }
    return TCCReadError(Kind::missingColumns, {}, std::move(columns),
                        "TCC-Datenbank hat ein unbekanntes Schema, es fehlen Spalten: " + joined);
}

TCCReadError TCCReadError::queryFailed(std::string message) {
    const std::string text = "TCC-Datenbank konnte nicht gelesen werden: " + message;
    return TCCReadError(Kind::queryFailed, std::move(message), {}, text);
}

TCCDatabaseReader::TCCDatabaseReader(std::shared_ptr<const velmora::platform::SystemRoot> root,
                                     std::chrono::nanoseconds busyTimeout)
    : root_(std::move(root)), busyTimeout_(busyTimeout) {}

std::string TCCDatabaseReader::query(bool hasLastModified, bool hasIndirectObject) {
    // Constants keep the optional values in columns 4 and 5. With both flags false the query
    // selects "0, NULL" and ends "ORDER BY service, client, client_type, NULL".
    const std::string modified = hasLastModified ? "last_modified" : "0";
    const std::string indirect = hasIndirectObject ? "indirect_object_identifier" : "NULL";
    return "SELECT service, client, client_type, auth_value, " + modified + ", " + indirect + " FROM access\n" +
           "ORDER BY service, client, client_type, " + indirect;
}

std::vector<TCCRow> TCCDatabaseReader::rows(const std::string& path) const {
    // A path holding a NUL byte, or one that leaves the root, names no file we may open.
    const auto host = root_->resolve(path);
    if (!host) {
        throw TCCReadError::cannotOpen("open failed");
    }
    Connection connection;
    // No create flag is passed, so a missing file fails with cannot-open instead of an empty
    // database being made.
    const int opened = sqlite3_open_v2(host->c_str(), &connection.db, SQLITE_OPEN_READONLY, nullptr);
    if (opened != SQLITE_OK) {
        throw TCCReadError::cannotOpen(connection.db != nullptr ? sqlite3_errmsg(connection.db) : "open failed");
    }
    if (connection.db == nullptr) {
        throw TCCReadError::cannotOpen("open failed");
    }
    // The busy timeout is given in whole milliseconds, rounded and clamped to [0, INT32_MAX]. 2 s
    // gives 2000, 1.4 ms gives 1, and a negative duration gives 0.
    const double milliseconds = std::chrono::duration<double, std::milli>(busyTimeout_).count();
    sqlite3_busy_timeout(connection.db,
                         static_cast<int>(std::clamp(std::round(milliseconds), 0.0, double(INT32_MAX))));

    std::set<std::string> columns;
    {
        Statement pragma;
        if (sqlite3_prepare_v2(connection.db, "PRAGMA table_info(access)", -1, &pragma.statement, nullptr) !=
                SQLITE_OK ||
            pragma.statement == nullptr) {
            // Prepare and step errors also go through classified, so a permission or cannot-open
            // code found here still becomes cannotOpen.
            throw classified(connection.db);
        }
        int step = SQLITE_ROW;
        while ((step = sqlite3_step(pragma.statement)) == SQLITE_ROW) {
            // Column 1 of table_info is the column name.
            columns.insert(text(pragma.statement, 1));
        }
        // The loop also stops on errors. Anything but DONE fails the read; a lock that outlasts
        // the busy timeout, for example, becomes queryFailed.
        if (step != SQLITE_DONE) {
            throw classified(connection.db);
        }
    }

    std::vector<std::string> missing;
    // Only these four columns are required. The missing ones are sorted so the message is the same
    // for the same schema.
    for (const char* required : {"service", "client", "client_type", "auth_value"}) {
        if (!columns.contains(required)) {
            missing.emplace_back(required);
        }
    }
    if (!missing.empty()) {
        std::sort(missing.begin(), missing.end());
        throw TCCReadError::missingColumns(std::move(missing));
    }

    Statement select;
    const std::string sql = query(columns.contains("last_modified"), columns.contains("indirect_object_identifier"));
    if (sqlite3_prepare_v2(connection.db, sql.c_str(), -1, &select.statement, nullptr) != SQLITE_OK ||
        select.statement == nullptr) {
        throw classified(connection.db);
    }
    std::vector<TCCRow> rows;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(select.statement)) == SQLITE_ROW) {
        TCCRow row;
        row.service = text(select.statement, 0);
        row.client = text(select.statement, 1);
        std::optional<TCCRow::ClientType> type;
        // A NULL or unknown client_type falls back on the client text. "/usr/libexec/x" with type
        // 7 becomes path; "com.example.app" with NULL becomes bundleID.
        if (sqlite3_column_type(select.statement, 2) != SQLITE_NULL) {
            type = TCCRow::clientTypeFromRaw(sqlite3_column_int64(select.statement, 2));
        }
        row.clientType = type.value_or(row.client.starts_with('/') ? TCCRow::ClientType::path
                                                                   : TCCRow::ClientType::bundleID);
        row.authValue = sqlite3_column_int64(select.statement, 3);
        // last_modified is read as Unix seconds. The constant 0 used for a missing column gives
        // the Unix epoch.
        row.lastModified =
            velmora::support::Date::fromUnixTime(static_cast<double>(sqlite3_column_int64(select.statement, 4)));
        if (sqlite3_column_type(select.statement, 5) != SQLITE_NULL) {
            std::string target = text(select.statement, 5);
            // An empty target, or the text "UNUSED", means the row has no indirect object.
            if (!target.empty() && target != "UNUSED") {
                row.indirectObject = std::move(target);
            }
        }
        rows.push_back(std::move(row));
    }
    // An error part-way through throws, so rows already read are discarded rather than returned as
    // partial.
    if (step != SQLITE_DONE) {
        throw classified(connection.db);
    }
    return rows;
}

}  // namespace ostrakit
