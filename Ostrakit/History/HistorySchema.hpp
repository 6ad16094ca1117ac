#pragma once

#include <string_view>

namespace SQLite {
class Database;
}

namespace ostrakit {

// The stored layout of the history, version 1.0.0, as SQLite tables:
//
//   SchemaVersion(version)                         one row, "1.0.0"
//   StoredSnapshot(takenAt, checkedAt, payload)    at most one row after every save
//   StoredEvent(id UNIQUE, sequence, detectedAt, kind, subjectID, isRead, payload)
//     index (detectedAt, sequence)                 the paging order, newest first
//     index (isRead)                               the unread count and mark-all-read
//
// Dates are REAL seconds since 2001-01-01 UTC, exactly the doubles of the records; ids are the 16 bytes
// of the UUID; payloads the compact JSON text of the Snapshot or ChangeEvent. sequence is the rowid, so
// the next number and a cursor's row cost one index step each. There is only one layout and no
// migration: a file of any other layout is not opened as this one.
struct HistorySchema {
    static constexpr std::string_view version = "1.0.0";

    enum class State {
        empty,        // no table at all: a new file, ready for create()
        current,      // this layout, this version
        incompatible  // another layout or version, or a foreign database
    };

    // Reads the schema, which is the first read of the file: a damaged file or one that is no database
    // fails here with SQLITE_CORRUPT or SQLITE_NOTADB. Busy and I/O errors pass through as well.
    static State inspect(SQLite::Database& database);
    // Creates tables, indexes and the version row in one transaction.
    static void create(SQLite::Database& database);
};

}  // namespace ostrakit
