/*
 * Inspects, creates and names the SQLite layout of the history: two fixed tables plus one event
 * table per detection week, named by a prefix followed by the week number. inspect checks every
 * table in sqlite_master against the expected columns and indexes and the single version row, and
 * classes the file as empty, current or incompatible. create and createPartition build that same
 * layout. rawName and parsePartition are exact inverses, which partitions and inspect rely on to
 * recognise event tables.
 */
#include "Ostrakit/History/HistorySchema.hpp"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace ostrakit {

namespace {

constexpr std::string_view partitionPrefix = "StoredEvent_";

// create runs these in this order; the event tables are not made here but one per week by
// createPartition.
constexpr const char* createStatements[] = {
    "CREATE TABLE SchemaVersion (version TEXT NOT NULL)",
    "CREATE TABLE StoredSnapshot (takenAt REAL NOT NULL, checkedAt REAL NOT NULL, payload TEXT NOT NULL)",
};

const std::map<std::string, std::vector<std::string>>& expectedTables() {
    static const std::map<std::string, std::vector<std::string>> tables{
        {"SchemaVersion", {"version"}},
        {"StoredSnapshot", {"takenAt", "checkedAt", "payload"}},
    };
    return tables;
}

// Must match the column order of createPartition's CREATE TABLE, since inspect rejects any week
// table whose list differs.
const std::vector<std::string>& eventColumns() {
    static const std::vector<std::string> columns{"id",   "sequence", "detectedAt", "kind",
                                                  "subjectID", "isRead", "payload"};
    return columns;
}

std::string rawName(std::int64_t partition) {
    return std::string(partitionPrefix) + std::to_string(partition);
}

std::vector<std::string> columnsOf(SQLite::Database& database, const std::string& table) {
    std::vector<std::string> columns;
    // ORDER BY cid yields declaration order; a table that does not exist yields an empty list,
    // which never equals an expected one.
    SQLite::Statement query(database, "SELECT name FROM pragma_table_info(?) ORDER BY cid");
    query.bind(1, table);
    while (query.executeStep()) {
        columns.push_back(query.getColumn(0).getString());
    }
    return columns;
}

}  // namespace

std::int64_t HistorySchema::partitionOf(double detectedAt) {
    // Far outside any real clock, and for values SQLite would not store anyway, one table at either end.
    constexpr double limit = 1e15;
    // For example, 1,209,600 seconds divided by 604,800 gives week 2, and -1 second floors to week
    // -1, so times before the epoch keep the order too.
    const double week = std::floor(detectedAt / partitionSeconds);
    // Only NaN can give NaN here; std::clamp would pass it through unchanged, and casting NaN to
    // an integer is undefined, so it is mapped to week 0 first.
    if (std::isnan(week)) {
        return 0;
    }
    return static_cast<std::int64_t>(std::clamp(week, -limit, limit));
}

std::string HistorySchema::table(std::int64_t partition) {
    // Quoting is needed because a negative week puts a minus sign into the name, which an unquoted
    // SQL identifier cannot hold.
    return "\"" + rawName(partition) + "\"";
}

bool HistorySchema::parsePartition(std::string_view name, std::int64_t& partition) {
    if (!name.starts_with(partitionPrefix)) {
        return false;
    }
    const std::string_view number = name.substr(partitionPrefix.size());
    // from_chars accepts a leading minus but no plus. "StoredEvent_007" parses as 7, yet
    // rawName(7) is "StoredEvent_7", so the comparison below rejects it; "StoredEvent_-0" fails
    // the same way.
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), partition);
    // Only the exact spelling table() makes, so that one week cannot have two tables.
    return error == std::errc() && end == number.data() + number.size() && rawName(partition) == name;
}

std::vector<std::int64_t> HistorySchema::partitions(SQLite::Database& database) {
    std::vector<std::int64_t> found;
    // GLOB only narrows the names; parsePartition drops any that do not match exactly.
    SQLite::Statement query(database, std::string(partitionQuery));
    while (query.executeStep()) {
        std::int64_t partition = 0;
        if (parsePartition(query.getColumn(0).getString(), partition)) {
            found.push_back(partition);
        }
    }
    // Sorted as numbers, so week 9 comes before week 10 although "StoredEvent_10" sorts first as
    // text.
    std::sort(found.begin(), found.end());
    return found;
}

void HistorySchema::createPartition(SQLite::Database& database, std::int64_t partition) {
    const std::string name = rawName(partition);
    // sequence, as INTEGER PRIMARY KEY, is the rowid; the UNIQUE constraint on id gives each table
    // its own id index.
    database.exec("CREATE TABLE \"" + name +
                  "\" (id BLOB NOT NULL UNIQUE, sequence INTEGER PRIMARY KEY, detectedAt REAL NOT NULL, "
                  "kind TEXT NOT NULL, subjectID TEXT NOT NULL, isRead INTEGER NOT NULL, payload TEXT NOT NULL)");
    // These two index names, the table name plus a suffix, are exactly what inspect demands of
    // every week table.
    database.exec("CREATE INDEX \"" + name + "_detectedAt_sequence\" ON \"" + name + "\" (detectedAt, sequence)");
    database.exec("CREATE INDEX \"" + name + "_isRead\" ON \"" + name + "\" (isRead)");
}

HistorySchema::State HistorySchema::inspect(SQLite::Database& database) {
    std::vector<std::string> tables;
    std::set<std::string> indexes;
    std::size_t entries = 0;
    {
        // Every row is counted, views, triggers and automatic indexes included, so only a schema
        // with no entries at all reaches the page check.
        SQLite::Statement query(database, "SELECT type, name FROM sqlite_master");
        while (query.executeStep()) {
            ++entries;
            const std::string type = query.getColumn(0).getString();
            const std::string name = query.getColumn(1).getString();
            if (type == "table") {
                tables.push_back(name);
            } else if (type == "index") {
                indexes.insert(name);
            }
        }
    }
    // Only a file without a single page is new. One that holds only a view or a trigger, or whose
    // tables were all dropped, is somebody else's database.
    if (entries == 0) {
        return database.execAndGet("PRAGMA page_count").getInt64() == 0 ? State::empty : State::incompatible;
    }
    std::size_t fixedTables = 0;
    for (const std::string& table : tables) {
        std::int64_t partition = 0;
        // The fixed tables are counted here; any other table must be a well-formed week table with
        // both of its indexes, or the whole file is incompatible.
        if (expectedTables().contains(table)) {
            ++fixedTables;
        } else if (!parsePartition(table, partition) || columnsOf(database, table) != eventColumns() ||
                   !indexes.contains(table + "_detectedAt_sequence") || !indexes.contains(table + "_isRead")) {
            return State::incompatible;
        }
    }
    // Table names are unique in sqlite_master, so this count equals the map's size only when both
    // fixed tables exist.
    if (fixedTables != expectedTables().size()) {
        return State::incompatible;
    }
    for (const auto& [table, columns] : expectedTables()) {
        if (columnsOf(database, table) != columns) {
            return State::incompatible;
        }
    }
    SQLite::Statement versions(database, "SELECT version FROM SchemaVersion");
    std::vector<std::string> found;
    while (versions.executeStep()) {
        const SQLite::Column column = versions.getColumn(0);
        // A version stored as anything but text becomes an empty string, which never matches
        // version.
        found.push_back(column.isText() ? column.getString() : std::string());
    }
    // Exactly one row is required; a table with no rows or with two rows is incompatible even when
    // a row matches.
    if (found.size() != 1 || found.front() != version) {
        return State::incompatible;
    }
    return State::current;
}

void HistorySchema::create(SQLite::Database& database) {
    // IMMEDIATE takes the write lock at the start; if a statement throws before commit, the
    // transaction's destructor rolls back, leaving no partial layout.
    SQLite::Transaction transaction(database, SQLite::TransactionBehavior::IMMEDIATE);
    for (const char* statement : createStatements) {
        database.exec(statement);
    }
    SQLite::Statement insert(database, "INSERT INTO SchemaVersion (version) VALUES (?)");
    insert.bind(1, std::string(version));
    insert.exec();
    transaction.commit();
}

}  // namespace ostrakit
