#include "Ostrakit/History/HistorySchema.hpp"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace ostrakit {

namespace {

constexpr const char* createStatements[] = {
    "CREATE TABLE SchemaVersion (version TEXT NOT NULL)",
    "CREATE TABLE StoredSnapshot (takenAt REAL NOT NULL, checkedAt REAL NOT NULL, payload TEXT NOT NULL)",
    "CREATE TABLE StoredEvent (id BLOB NOT NULL UNIQUE, sequence INTEGER PRIMARY KEY, "
    "detectedAt REAL NOT NULL, kind TEXT NOT NULL, subjectID TEXT NOT NULL, isRead INTEGER NOT NULL, "
    "payload TEXT NOT NULL)",
    "CREATE INDEX StoredEvent_detectedAt_sequence ON StoredEvent (detectedAt, sequence)",
    "CREATE INDEX StoredEvent_isRead ON StoredEvent (isRead)",
};

const std::map<std::string, std::vector<std::string>>& expectedTables() {
    static const std::map<std::string, std::vector<std::string>> tables{
        {"SchemaVersion", {"version"}},
        {"StoredSnapshot", {"takenAt", "checkedAt", "payload"}},
        {"StoredEvent", {"id", "sequence", "detectedAt", "kind", "subjectID", "isRead", "payload"}},
    };
    return tables;
}

std::vector<std::string> columnsOf(SQLite::Database& database, const std::string& table) {
    std::vector<std::string> columns;
    SQLite::Statement query(database, "SELECT name FROM pragma_table_info(?) ORDER BY cid");
    query.bind(1, table);
    while (query.executeStep()) {
        columns.push_back(query.getColumn(0).getString());
    }
    return columns;
}

}  // namespace

HistorySchema::State HistorySchema::inspect(SQLite::Database& database) {
    std::vector<std::string> tables;
    std::vector<std::string> indexes;
    {
        SQLite::Statement query(database, "SELECT type, name FROM sqlite_master");
        while (query.executeStep()) {
            const std::string type = query.getColumn(0).getString();
            const std::string name = query.getColumn(1).getString();
            if (type == "table") {
                tables.push_back(name);
            } else if (type == "index") {
                indexes.push_back(name);
            }
        }
    }
    if (tables.empty() && indexes.empty()) {
        return State::empty;
    }
    if (tables.size() != expectedTables().size()) {
        return State::incompatible;
    }
    for (const auto& [table, columns] : expectedTables()) {
        if (columnsOf(database, table) != columns) {
            return State::incompatible;
        }
    }
    for (const char* index : {"StoredEvent_detectedAt_sequence", "StoredEvent_isRead"}) {
        if (std::find(indexes.begin(), indexes.end(), index) == indexes.end()) {
            return State::incompatible;
        }
    }
    SQLite::Statement versions(database, "SELECT version FROM SchemaVersion");
    std::vector<std::string> found;
    while (versions.executeStep()) {
        const SQLite::Column column = versions.getColumn(0);
        found.push_back(column.isText() ? column.getString() : std::string());
    }
    if (found.size() != 1 || found.front() != version) {
        return State::incompatible;
    }
    return State::current;
}

void HistorySchema::create(SQLite::Database& database) {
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
