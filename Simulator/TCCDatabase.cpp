/*
 * Creates and fills TCC databases through SQLiteCpp. create runs the whole schema script and the
 * admin version row in one transaction, and skips any file that already exists. insert calls
 * create, then runs one prepared INSERT OR REPLACE on access for every grant and commits them
 * together. accessColumns mirrors the column order of CREATE TABLE access. SQLite exceptions come
 * back as TCCDatabaseError naming the file.
 */
#include "Simulator/TCCDatabase.hpp"

#include <SQLiteCpp/SQLiteCpp.h>

#include "Platform/CodeRequirement.hpp"

namespace velmora::sim {

namespace {

// The access primary key includes indirect_object_identifier, so one service and client may hold a
// row per target. The last_modified default is never used by insert, which always binds that
// column.
constexpr const char* schema = R"sql(
CREATE TABLE admin (key TEXT PRIMARY KEY NOT NULL, value INTEGER NOT NULL);
CREATE TABLE policies (
    id INTEGER NOT NULL PRIMARY KEY,
    bundle_id TEXT NOT NULL,
    uuid TEXT NOT NULL,
    display TEXT NOT NULL,
    UNIQUE (bundle_id, uuid));
CREATE TABLE active_policy (
    client TEXT NOT NULL,
    client_type INTEGER NOT NULL,
    policy_id INTEGER NOT NULL,
    PRIMARY KEY (client, client_type),
    FOREIGN KEY (policy_id) REFERENCES policies(id) ON DELETE CASCADE ON UPDATE CASCADE);
CREATE TABLE access (
    service TEXT NOT NULL,
    client TEXT NOT NULL,
    client_type INTEGER NOT NULL,
    auth_value INTEGER NOT NULL,
    auth_reason INTEGER NOT NULL,
    auth_version INTEGER NOT NULL,
    csreq BLOB,
    policy_id INTEGER,
    indirect_object_identifier_type INTEGER,
    indirect_object_identifier TEXT NOT NULL DEFAULT 'UNUSED',
    indirect_object_code_identity BLOB,
    flags INTEGER,
    last_modified INTEGER NOT NULL DEFAULT (CAST(strftime('%s','now') AS INTEGER)),
    PRIMARY KEY (service, client, client_type, indirect_object_identifier),
    FOREIGN KEY (policy_id) REFERENCES policies(id) ON DELETE CASCADE ON UPDATE CASCADE);
CREATE TABLE access_overrides (service TEXT NOT NULL PRIMARY KEY);
CREATE TABLE expired (
    service TEXT NOT NULL,
    client TEXT NOT NULL,
    client_type INTEGER NOT NULL,
    csreq BLOB,
    last_modified INTEGER NOT NULL,
    expired_at INTEGER NOT NULL DEFAULT (CAST(strftime('%s','now') AS INTEGER)),
    PRIMARY KEY (service, client, client_type));
CREATE INDEX active_policy_id ON active_policy(policy_id);
)sql";

// The schema version macOS 14 records in admin; readers look at the columns, not at this.
constexpr int schemaVersion = 19;

}  // namespace

std::string TCCGrant::csreqFor(const std::string& requirementText) {
    return platform::requirementBlob(requirementText);
}

// Built once on first call; its order matches the access table in the schema.
const std::vector<std::string>& TCCDatabase::accessColumns() {
    static const std::vector<std::string> columns = {
        "service",
        "client",
        "client_type",
        "auth_value",
        "auth_reason",
        "auth_version",
        "csreq",
        "policy_id",
        "indirect_object_identifier_type",
        "indirect_object_identifier",
        "indirect_object_code_identity",
        "flags",
        "last_modified",
    };
    return columns;
}

void TCCDatabase::create(const std::filesystem::path& file) {
    // Only existence is checked: a file holding some other schema is kept, and insert's statement
    // then fails to prepare and throws TCCDatabaseError.
    if (std::filesystem::exists(file)) {
        return;
    }
    try {
        SQLite::Database db(file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        // If anything throws before commit, the Transaction destructor rolls back, so no partial
        // schema or schema without a version row is committed.
        SQLite::Transaction transaction(db);
        db.exec(schema);
        SQLite::Statement version(db, "INSERT INTO admin (key, value) VALUES (?, ?)");
        version.bind(1, "version");
        version.bind(2, schemaVersion);
        version.exec();
        transaction.commit();
    } catch (const SQLite::Exception& error) {
        throw TCCDatabaseError("TCC-Datenbank " + file.string() +
                               " konnte nicht angelegt werden: " + error.what());
    }
}

void TCCDatabase::insert(const std::filesystem::path& file, const std::vector<TCCGrant>& grants) {
    create(file);
    try {
        SQLite::Database db(file.string(), SQLite::OPEN_READWRITE);
        SQLite::Transaction transaction(db);
        // Twelve placeholders for thirteen columns: indirect_object_code_identity is always NULL,
        // so flags binds at index 11 and last_modified at 12.
        SQLite::Statement statement(
            db,
            "INSERT OR REPLACE INTO access (service, client, client_type, auth_value, auth_reason, "
            "auth_version, csreq, policy_id, indirect_object_identifier_type, indirect_object_identifier, "
            "indirect_object_code_identity, flags, last_modified) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, NULL, ?, ?)");
        for (const TCCGrant& grant : grants) {
            // reset lets the prepared statement run again, and clearBindings drops the previous
            // grant's values before the new ones are bound.
            statement.reset();
            statement.clearBindings();
            statement.bind(1, grant.service);
            statement.bind(2, grant.client);
            statement.bind(3, static_cast<std::int64_t>(grant.clientType));
            statement.bind(4, static_cast<std::int64_t>(grant.authValue));
            statement.bind(5, static_cast<std::int64_t>(grant.authReason));
            statement.bind(6, grant.authVersion);
            if (grant.csreq) {
                // Bound with an explicit size because a requirement blob is binary and may contain
                // zero bytes.
                statement.bind(7, grant.csreq->data(), static_cast<int>(grant.csreq->size()));
            } else {
                statement.bind(7);
            }
            if (grant.policyId) {
                statement.bind(8, *grant.policyId);
            } else {
                statement.bind(8);
            }
            if (grant.indirectObject) {
                statement.bind(9, std::int64_t{0});
                statement.bind(10, *grant.indirectObject);
            } else {
                statement.bind(9, std::int64_t{0});
                statement.bind(10, "UNUSED");
            }
            statement.bind(11, grant.flags);
            statement.bind(12, grant.lastModified);
            // With OR REPLACE, a grant repeating an earlier key deletes that row, even when the
            // earlier grant is in this same vector, so the last duplicate wins.
            statement.exec();
        }
        // A failing row throws before this point, and the transaction then rolls back every row of
        // this call.
        transaction.commit();
    } catch (const SQLite::Exception& error) {
        throw TCCDatabaseError("TCC-Datenbank " + file.string() +
                               " konnte nicht beschrieben werden: " + error.what());
    }
}

}  // namespace velmora::sim
