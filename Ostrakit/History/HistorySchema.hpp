#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace SQLite {
class Database;
}

namespace ostrakit {

// The stored layout of the history, version 1.0.0, as SQLite tables:
//
//   SchemaVersion(version)                         one row, "1.0.0"
//   StoredSnapshot(takenAt, checkedAt, payload)    at most one row after every save
//   StoredEvent_<week>(id UNIQUE, sequence, detectedAt, kind, subjectID, isRead, payload)
//     index (detectedAt, sequence)                 the paging order, newest first
//     index (isRead)                               the unread count and mark-all-read
//
// The events are split by detection week (floor(detectedAt / 7 days), so the tables follow each other
// in paging order). Pruning drops the tables that lie wholly before the cut and deletes rows only from
// the rest: a dropped table frees its pages without rewriting them, where deleting half a million rows
// one by one touches every page of them and every random spot of the id index. `id` is unique across
// all tables: the store checks every table before it inserts, and each table's unique index backs it.
//
// Dates are REAL seconds since 2001-01-01 UTC, exactly the doubles of the records; ids are the 16 bytes
// of the UUID; payloads the compact JSON text of the Snapshot or ChangeEvent. sequence is the rowid, so
// the next number and a cursor's row cost one index step per table. There is only one layout and no
// migration: a file of any other layout is not opened as this one.
struct HistorySchema {
    static constexpr std::string_view version = "1.0.0";
    static constexpr double partitionSeconds = 7 * 86400;
    // Lists the event tables; their names carry the week number after the prefix.
    static constexpr std::string_view partitionQuery =
        "SELECT name FROM sqlite_master WHERE type = 'table' AND name GLOB 'StoredEvent_*'";

    enum class State {
        empty,        // no page at all: a new file, ready for create()
        current,      // this layout, this version
        incompatible  // another layout or version, or a foreign database
    };

    // Reads the schema, which is the first read of the file: a damaged file or one that is no database
    // fails here with SQLITE_CORRUPT or SQLITE_NOTADB. Busy and I/O errors pass through as well.
    static State inspect(SQLite::Database& database);
    // Creates the tables without events and the version row in one transaction.
    static void create(SQLite::Database& database);

    // The week table that holds an event detected at `detectedAt`; it never decreases as the time grows.
    static std::int64_t partitionOf(double detectedAt);
    // The quoted table name of a week, ready to be placed in SQL (it is made from a number only).
    static std::string table(std::int64_t partition);
    // The weeks that have a table, oldest first.
    static std::vector<std::int64_t> partitions(SQLite::Database& database);
    // Creates the table of a week with its two indexes, inside the caller's transaction.
    static void createPartition(SQLite::Database& database, std::int64_t partition);
    // Reads the week from a table name of partitionQuery; false for any other name.
    static bool parsePartition(std::string_view name, std::int64_t& partition);
};

}  // namespace ostrakit
