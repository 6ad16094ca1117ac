#include "Ostrakit/History/SQLiteSnapshotStore.hpp"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <system_error>

#include "Ostrakit/Foundation/Ostrakit.hpp"
#include "Ostrakit/History/HistorySchema.hpp"
#include "Ostrakit/History/SnapshotStoreError.hpp"
#include "Shared/DisplayMessage.hpp"
#include "Support/JsonCoding.hpp"
#include "Support/LeadingBytes.hpp"
#include "Support/SystemErrorText.hpp"

namespace ostrakit {

namespace {

namespace fs = std::filesystem;
using velmora::support::Date;
using velmora::support::UUID;

bool isOutOfSpace(int systemError) {
    return systemError == ENOSPC || systemError == EDQUOT;
}

// `systemError`: the errno behind the code, 0 when unknown. SQLite reports a full disk as SQLITE_FULL
// only where it writes pages; growing the shared-memory file or creating a companion on a full disk
// comes back as an I/O error.
std::string sqliteErrorText(int extendedCode, int systemError = 0) {
    const char* text = "Datenbankfehler";
    const int primary = extendedCode & 0xFF;
    if ((primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN) && isOutOfSpace(systemError)) {
        return "Das Speichermedium ist voll (SQLite-Fehler " + std::to_string(extendedCode) + ")";
    }
    switch (primary) {
        case SQLITE_PERM:
        case SQLITE_AUTH:
            text = "Zugriff auf die Datenbank verweigert";
            break;
        case SQLITE_BUSY:
            text = "Die Datenbank wird von einem anderen Prozess benutzt";
            break;
        case SQLITE_LOCKED:
            text = "Die Datenbank ist gesperrt";
            break;
        case SQLITE_NOMEM:
            text = "Nicht genug Arbeitsspeicher";
            break;
        case SQLITE_READONLY:
            text = "Die Datenbank ist schreibgeschützt";
            break;
        case SQLITE_IOERR:
            text = "Ein-/Ausgabefehler beim Zugriff auf die Datenbank";
            break;
        case SQLITE_CORRUPT:
            text = "Die Datenbankdatei ist beschädigt";
            break;
        case SQLITE_FULL:
            text = "Das Speichermedium ist voll";
            break;
        case SQLITE_CANTOPEN:
            text = "Die Datenbankdatei kann nicht geöffnet werden";
            break;
        case SQLITE_PROTOCOL:
            text = "Die Sperre der Datenbank ist fehlgeschlagen";
            break;
        case SQLITE_CONSTRAINT:
            text = "Eine Bedingung der Datenbank wurde verletzt";
            break;
        case SQLITE_NOTADB:
            text = "Die Datei ist keine Datenbank";
            break;
        default:
            break;
    }
    return std::string(text) + " (SQLite-Fehler " + std::to_string(extendedCode) + ")";
}

bool isDamage(int code) {
    const int primary = code & 0xFF;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

int codeOf(const SQLite::Exception& error) {
    return error.getExtendedErrorCode() != -1 ? error.getExtendedErrorCode() : error.getErrorCode();
}

// Opening found a file that is not (or no longer) a history of our layout.
struct DamagedStore {
    std::string reason;
};

const int openFlags = SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE;

// Opens the connection and reads the schema; a new file gets the schema. Throws DamagedStore for a
// damaged or foreign file, HistoryDatabaseError for everything else.
std::unique_ptr<SQLite::Database> openDatabase(const std::string& path) {
    std::unique_ptr<SQLite::Database> database;
    try {
        database = std::make_unique<SQLite::Database>(path, openFlags,
                                                      SQLiteSnapshotStore::busyTimeoutMilliseconds);
        // SQLite quietly falls back to reading when it may not write; a store that cannot save would
        // only fail later, on the first scan.
        if (path != ":memory:" && sqlite3_db_readonly(database->getHandle(), "main") == 1) {
            throw HistoryDatabaseError(SQLITE_READONLY, sqliteErrorText(SQLITE_READONLY));
        }
        const HistorySchema::State state = HistorySchema::inspect(*database);
        if (state == HistorySchema::State::incompatible) {
            throw DamagedStore{"Die Datei ist kein Verlauf im Format " + std::string(HistorySchema::version)};
        }
        // The schema goes in before the journal mode: switching to WAL writes the first page, and a
        // kill in between would leave a file of no layout, which the next opening sets aside.
        if (state == HistorySchema::State::empty) {
            // A new file holds nothing a crash could cost, so its schema goes in without a journal file
            // and the syncs of creating and deleting one, which on a busy disk take longer than the rest
            // of the opening. A crash in the middle leaves a file of no layout, set aside as above; the
            // commit itself is still synced.
            if (path != ":memory:") {
                database->execAndGet("PRAGMA journal_mode=MEMORY");
            }
            HistorySchema::create(*database);
        }
        // Only after the schema proved the file ours: the journal mode is written into the file.
        if (path != ":memory:") {
            database->execAndGet("PRAGMA journal_mode=WAL");
            // A commit survives a crash of the process and of the machine.
            database->exec("PRAGMA synchronous=FULL");
        }
        // Event ids are random, so inserting touches the whole id index; with SQLite's default 2 MiB
        // cache each of those steps would go back to the file.
        database->exec("PRAGMA cache_size=-65536");
        // Builds that zero every freed page would write each page of a dropped week table into the WAL
        // and the file again; FAST still clears deleted rows on the pages that are written anyway.
        database->exec("PRAGMA secure_delete=FAST");
        return database;
    } catch (const SQLite::Exception& error) {
        const int code = codeOf(error);
        if (isDamage(code)) {
            throw DamagedStore{sqliteErrorText(code)};
        }
        const int systemError = database ? sqlite3_system_errno(database->getHandle()) : 0;
        throw HistoryDatabaseError(code, sqliteErrorText(code, systemError));
    }
}

bool itemExists(const fs::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 || errno != ENOENT;
}

std::string suffixSeconds(Date now) {
    const double seconds = std::trunc(now.unixTime());
    if (!std::isfinite(seconds)) {
        return "0";
    }
    return std::to_string(static_cast<long long>(seconds));
}

velmora::support::Json encodeOrThrow(const auto& value) {
    try {
        return velmora::support::encodeJson(value);
    } catch (const velmora::support::EncodingError& error) {
        throw SnapshotStoreError::encodingFailed(velmora::shared::displayMessage(error));
    }
}

HistoryEvent historyEventFromRow(SQLite::Statement& row) {
    const SQLite::Column idColumn = row.getColumn(0);
    const auto id = UUID::fromBytes(std::string_view(static_cast<const char*>(idColumn.getBlob()),
                                                     static_cast<std::size_t>(idColumn.getBytes())));
    if (!id) {
        throw SnapshotStoreError::decodingFailed("Die Kennung eines Ereignisses ist keine UUID.");
    }
    const bool isRead = row.getColumn(1).getInt() != 0;
    const SQLite::Column payload = row.getColumn(2);
    try {
        const std::string_view text(static_cast<const char*>(payload.getBlob()),
                                    static_cast<std::size_t>(payload.getBytes()));
        return HistoryEvent{*id, velmora::support::decodeJson<ChangeEvent>(velmora::support::parseJsonText(text)),
                            isRead};
    } catch (const velmora::support::DecodingError& error) {
        throw SnapshotStoreError::decodingFailed(error.describe());
    }
}

}  // namespace

// ---- HistoryDatabaseError ----

HistoryDatabaseError::HistoryDatabaseError(int extendedCode, std::string text)
    : std::runtime_error(std::move(text)), extendedCode_(extendedCode) {}

HistoryDatabaseError::HistoryDatabaseError(const SQLite::Exception& error, int systemError)
    : HistoryDatabaseError(codeOf(error), sqliteErrorText(codeOf(error), systemError)) {}

// ---- Opening ----

SQLiteSnapshotStore::SQLiteSnapshotStore(std::unique_ptr<SQLite::Database> database, fs::path file,
                                         velmora::support::DateProvider now)
    : database_(std::move(database)),
      file_(std::move(file)),
      now_(std::move(now)),
      log_(Ostrakit::subsystem(), "history") {}

SQLiteSnapshotStore::~SQLiteSnapshotStore() = default;

std::shared_ptr<SQLiteSnapshotStore> SQLiteSnapshotStore::open(const fs::path& directory,
                                                               velmora::support::DateProvider now) {
    std::error_code error;
    fs::create_directories(directory, error);
    if (error) {
        throw SnapshotStoreError::storeUnavailable(directory.string(),
                                                   velmora::support::systemErrorDescription(error.value()));
    }
    const fs::path file = directory / fileName;
    auto database = openStore(file, now);
    return std::shared_ptr<SQLiteSnapshotStore>(
        new SQLiteSnapshotStore(std::move(database), file, std::move(now)));
}

std::unique_ptr<SQLite::Database> SQLiteSnapshotStore::openStore(const fs::path& file,
                                                                 const velmora::support::DateProvider& now) {
    moveAsideOrphanedCompanions(file, now());
    std::string damage;
    try {
        // A file that does not even start like a database is set aside before SQLite opens it: SQLite
        // would delete or rewrite companions it finds beside it that it cannot make sense of.
        using namespace std::string_view_literals;
        const auto header = velmora::support::readLeadingBytes(file, 16);
        if (header && !header->empty() && *header != "SQLite format 3\0"sv) {
            throw DamagedStore{sqliteErrorText(SQLITE_NOTADB)};
        }
        return openDatabase(file.string());
    } catch (const DamagedStore& damaged) {
        damage = damaged.reason;
    } catch (const std::exception& other) {
        throw SnapshotStoreError::storeUnavailable(file.string(), velmora::shared::displayMessage(other));
    }
    // The connection is closed again here, so the files can move with nothing holding them.
    velmora::support::Logger(Ostrakit::subsystem(), "history")
        .error("Verlauf nicht lesbar, wird neu angelegt: {}", damage);
    moveAsideDamagedStore(file, now());
    try {
        return openDatabase(file.string());
    } catch (const DamagedStore& damaged) {
        throw SnapshotStoreError::storeUnavailable(file.string(), damaged.reason);
    } catch (const std::exception& other) {
        throw SnapshotStoreError::storeUnavailable(file.string(), velmora::shared::displayMessage(other));
    }
}

namespace {

// A rollback journal belongs to the file as much as the WAL does: left behind, SQLite would play it
// back into the new store.
std::array<std::string, 3> companionNames(const std::string& name) {
    return {name + "-journal", name + "-wal", name + "-shm"};
}

// One suffix for a whole set, chosen so that no earlier set-aside item is in the way; a second
// set-aside within the same second gets "-2", "-3" … rather than replacing the first.
std::string freeSuffix(const fs::path& file, Date now) {
    const fs::path folder = file.parent_path();
    const std::string name = file.filename().string();
    const auto companions = companionNames(name);
    const std::string base = ".defekt-" + suffixSeconds(now);
    for (int attempt = 1; attempt <= 1000; ++attempt) {
        const std::string candidate = attempt == 1 ? base : base + "-" + std::to_string(attempt);
        bool free = !itemExists(folder / (name + candidate));
        for (const auto& item : companions) {
            free = free && !itemExists(folder / (item + candidate));
        }
        if (free) {
            return candidate;
        }
    }
    throw SnapshotStoreError::storeUnavailable(file.string(),
                                               velmora::support::systemErrorDescription(EEXIST));
}

// Renames the items that exist, in the given order, each to its name plus the suffix.
void renameAside(const fs::path& file, const std::vector<std::string>& names, const std::string& suffix) {
    const fs::path folder = file.parent_path();
    for (const auto& item : names) {
        const fs::path from = folder / item;
        if (!itemExists(from)) {
            continue;
        }
        const fs::path to = folder / (item + suffix);
        // No-replace: another process that set a file aside meanwhile keeps it.
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
            throw SnapshotStoreError::storeUnavailable(file.string(),
                                                       velmora::support::systemErrorDescription(errno));
        }
    }
}

}  // namespace

void SQLiteSnapshotStore::moveAsideDamagedStore(const fs::path& file, Date now) {
    const std::string name = file.filename().string();
    std::vector<std::string> names{name};
    for (const auto& companion : companionNames(name)) {
        names.push_back(companion);
    }
    // The main file goes first: cut short after it, the companions are left with no main file, and the
    // next opening sets them aside before SQLite can take them into the new store.
    renameAside(file, names, freeSuffix(file, now));
}

void SQLiteSnapshotStore::moveAsideOrphanedCompanions(const fs::path& file, Date now) {
    if (itemExists(file)) {
        return;
    }
    std::vector<std::string> orphans;
    for (const auto& companion : companionNames(file.filename().string())) {
        if (itemExists(file.parent_path() / companion)) {
            orphans.push_back(companion);
        }
    }
    if (orphans.empty()) {
        return;
    }
    std::string listed;
    for (const auto& orphan : orphans) {
        listed += (listed.empty() ? "" : ", ") + orphan;
    }
    velmora::support::Logger(Ostrakit::subsystem(), "history")
        .error("Verlauf nicht lesbar, wird neu angelegt: {}",
               "Begleitdateien ohne ihre Datenbankdatei (" + listed + ")");
    renameAside(file, orphans, freeSuffix(file, now));
}

std::shared_ptr<SQLiteSnapshotStore> SQLiteSnapshotStore::inMemory() {
    try {
        return std::shared_ptr<SQLiteSnapshotStore>(
            new SQLiteSnapshotStore(openDatabase(":memory:"), {}, velmora::support::systemDateProvider()));
    } catch (const DamagedStore& damaged) {
        throw SnapshotStoreError::storeUnavailable(":memory:", damaged.reason);
    } catch (const std::exception& error) {
        throw SnapshotStoreError::storeUnavailable(":memory:", velmora::shared::displayMessage(error));
    }
}

void SQLiteSnapshotStore::recoverFromDamage(const std::string& reason) {
    log_.error("Verlauf nicht lesbar, wird neu angelegt: {}", reason);
    // Closed first, so the files move with nothing holding them.
    database_.reset();
    try {
        moveAsideDamagedStore(file_, now_());
        database_ = openDatabase(file_.string());
    } catch (const DamagedStore& damaged) {
        log_.error("Verlauf konnte nicht neu angelegt werden: {}", damaged.reason);
    } catch (const std::exception& error) {
        log_.error("Verlauf konnte nicht neu angelegt werden: {}", velmora::shared::displayMessage(error));
    }
}

// ---- Operations ----

template <class Work>
auto SQLiteSnapshotStore::locked(Work&& work) {
    std::lock_guard lock(mutex_);
    if (!database_) {
        database_ = openStore(file_, now_);
    }
    try {
        return work(*database_);
    } catch (const SQLite::Exception& error) {
        const HistoryDatabaseError failure(error, sqlite3_system_errno(database_->getHandle()));
        if (isDamage(failure.extendedCode()) && !file_.empty()) {
            recoverFromDamage(failure.what());
        }
        throw failure;
    }
}

std::optional<Snapshot> SQLiteSnapshotStore::latestSnapshot() {
    return locked([this](SQLite::Database& db) -> std::optional<Snapshot> {
        SQLite::Statement query(db, "SELECT payload FROM StoredSnapshot ORDER BY takenAt DESC, rowid DESC LIMIT 1");
        if (!query.executeStep()) {
            return std::nullopt;
        }
        const SQLite::Column payload = query.getColumn(0);
        try {
            const std::string_view text(static_cast<const char*>(payload.getBlob()),
                                        static_cast<std::size_t>(payload.getBytes()));
            return velmora::support::decodeJson<Snapshot>(velmora::support::parseJsonText(text));
        } catch (const velmora::support::DecodingError& error) {
            // The row stays; the next save rewrites it.
            const auto unreadable = SnapshotStoreError::decodingFailed(error.describe());
            log_.error("Letzter Snapshot nicht lesbar, wird verworfen: {}", unreadable.what());
            return std::nullopt;
        }
    });
}

std::vector<HistoryEvent> SQLiteSnapshotStore::save(const Snapshot& snapshot, const std::vector<ChangeEvent>& events) {
    return locked([&](SQLite::Database& db) {
        const std::string snapshotJSON = velmora::support::toJsonText(encodeOrThrow(snapshot));
        SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);

        SQLite::Statement newest(db, "SELECT rowid FROM StoredSnapshot ORDER BY takenAt DESC, rowid DESC LIMIT 1");
        if (newest.executeStep()) {
            const std::int64_t row = newest.getColumn(0).getInt64();
            SQLite::Statement update(db,
                                     "UPDATE StoredSnapshot SET takenAt = ?, checkedAt = ?, payload = ? WHERE rowid = ?");
            update.bind(1, snapshot.takenAt.secondsSinceReferenceDate);
            update.bind(2, snapshot.takenAt.secondsSinceReferenceDate);
            update.bindNoCopy(3, snapshotJSON);
            update.bind(4, row);
            update.exec();
            SQLite::Statement others(db, "DELETE FROM StoredSnapshot WHERE rowid <> ?");
            others.bind(1, row);
            others.exec();
        } else {
            SQLite::Statement insert(db, "INSERT INTO StoredSnapshot (takenAt, checkedAt, payload) VALUES (?, ?, ?)");
            insert.bind(1, snapshot.takenAt.secondsSinceReferenceDate);
            insert.bind(2, snapshot.takenAt.secondsSinceReferenceDate);
            insert.bindNoCopy(3, snapshotJSON);
            insert.exec();
        }

        std::vector<HistoryEvent> saved;
        saved.reserve(events.size());
        if (!events.empty()) {
            std::vector<std::int64_t> partitions = HistorySchema::partitions(db);
            std::int64_t sequence = 1;
            for (const std::int64_t partition : partitions) {
                sequence = std::max(sequence, db.execAndGet("SELECT coalesce(max(sequence), 0) + 1 FROM " +
                                                            HistorySchema::table(partition))
                                                  .getInt64());
            }
            std::map<std::int64_t, SQLite::Statement> inserts;
            std::map<std::int64_t, SQLite::Statement> lookups;
            // A fresh id that some week already holds is drawn again; the unique index of each week
            // would otherwise fail the whole save.
            const auto isTaken = [&](const UUID& id) {
                for (const std::int64_t partition : partitions) {
                    auto [lookup, made] = lookups.try_emplace(
                        partition, db, "SELECT 1 FROM " + HistorySchema::table(partition) + " WHERE id = ?");
                    lookup->second.reset();
                    lookup->second.bindNoCopy(1, id.bytes.data(), static_cast<int>(id.bytes.size()));
                    if (lookup->second.executeStep()) {
                        return true;
                    }
                }
                return false;
            };
            for (const ChangeEvent& event : events) {
                const double detectedAt = event.detectedAt().secondsSinceReferenceDate;
                const std::int64_t partition = HistorySchema::partitionOf(detectedAt);
                if (!std::binary_search(partitions.begin(), partitions.end(), partition)) {
                    HistorySchema::createPartition(db, partition);
                    partitions.insert(std::lower_bound(partitions.begin(), partitions.end(), partition), partition);
                }
                HistoryEvent historyEvent{UUID::random(), event, false};
                while (isTaken(historyEvent.id)) {
                    historyEvent.id = UUID::random();
                }
                const std::string payload = velmora::support::toJsonText(encodeOrThrow(event));
                const std::string subjectID = event.subject().recordID();
                auto [entry, made] = inserts.try_emplace(
                    partition, db,
                    "INSERT INTO " + HistorySchema::table(partition) +
                        " (id, sequence, detectedAt, kind, subjectID, isRead, payload) VALUES (?, ?, ?, ?, ?, 0, ?)");
                SQLite::Statement& insert = entry->second;
                insert.bindNoCopy(1, historyEvent.id.bytes.data(), static_cast<int>(historyEvent.id.bytes.size()));
                insert.bind(2, sequence++);
                insert.bind(3, detectedAt);
                insert.bindNoCopy(4, velmora::support::rawValue(event.kind()).data());
                insert.bindNoCopy(5, subjectID);
                insert.bindNoCopy(6, payload);
                insert.exec();
                insert.reset();
                saved.push_back(std::move(historyEvent));
            }
        }
        transaction.commit();
        return saved;
    });
}

void SQLiteSnapshotStore::markChecked(Date at) {
    locked([&](SQLite::Database& db) {
        SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
        SQLite::Statement update(db,
                                 "UPDATE StoredSnapshot SET checkedAt = ? WHERE rowid = "
                                 "(SELECT rowid FROM StoredSnapshot ORDER BY takenAt DESC, rowid DESC LIMIT 1)");
        update.bind(1, at.secondsSinceReferenceDate);
        update.exec();
        transaction.commit();
    });
}

std::optional<Date> SQLiteSnapshotStore::lastCheckedAt() {
    return locked([](SQLite::Database& db) -> std::optional<Date> {
        SQLite::Statement query(db, "SELECT checkedAt FROM StoredSnapshot ORDER BY takenAt DESC, rowid DESC LIMIT 1");
        if (!query.executeStep()) {
            return std::nullopt;
        }
        return Date{query.getColumn(0).getDouble()};
    });
}

std::vector<HistoryEvent> SQLiteSnapshotStore::events(std::int64_t limit, const HistoryEvent* after) {
    if (limit < 1) {
        return {};
    }
    return locked([&](SQLite::Database& db) {
        std::vector<HistoryEvent> page;
        std::vector<std::int64_t> partitions = HistorySchema::partitions(db);
        std::reverse(partitions.begin(), partitions.end());
        // A cursor that is no longer stored pages on from its detection time: everything detected
        // strictly before it, whatever its sequence was.
        double detectedAt = 0;
        std::int64_t sequence = std::numeric_limits<std::int64_t>::min();
        if (after != nullptr) {
            detectedAt = after->event.detectedAt().secondsSinceReferenceDate;
            for (const std::int64_t partition : partitions) {
                SQLite::Statement cursor(
                    db, "SELECT detectedAt, sequence FROM " + HistorySchema::table(partition) + " WHERE id = ?");
                cursor.bindNoCopy(1, after->id.bytes.data(), static_cast<int>(after->id.bytes.size()));
                if (cursor.executeStep()) {
                    detectedAt = cursor.getColumn(0).getDouble();
                    sequence = cursor.getColumn(1).getInt64();
                    break;
                }
            }
        }
        // The weeks follow each other in paging order, so the page is the newest weeks' pages joined.
        for (const std::int64_t partition : partitions) {
            if (static_cast<std::int64_t>(page.size()) >= limit) {
                break;
            }
            if (after != nullptr && partition > HistorySchema::partitionOf(detectedAt)) {
                continue;
            }
            const std::string table = HistorySchema::table(partition);
            std::optional<SQLite::Statement> query;
            if (after == nullptr) {
                query.emplace(db, "SELECT id, isRead, payload FROM " + table +
                                      " ORDER BY detectedAt DESC, sequence DESC LIMIT ?");
                query->bind(1, limit - static_cast<std::int64_t>(page.size()));
            } else {
                query.emplace(db, "SELECT id, isRead, payload FROM " + table +
                                      " WHERE (detectedAt, sequence) < (?, ?) "
                                      "ORDER BY detectedAt DESC, sequence DESC LIMIT ?");
                query->bind(1, detectedAt);
                query->bind(2, sequence);
                query->bind(3, limit - static_cast<std::int64_t>(page.size()));
            }
            while (query->executeStep()) {
                page.push_back(historyEventFromRow(*query));
            }
        }
        return page;
    });
}

std::int64_t SQLiteSnapshotStore::unreadCount() {
    return locked([](SQLite::Database& db) {
        std::int64_t unread = 0;
        for (const std::int64_t partition : HistorySchema::partitions(db)) {
            unread += db.execAndGet("SELECT count(*) FROM " + HistorySchema::table(partition) + " WHERE isRead = 0")
                          .getInt64();
        }
        return unread;
    });
}

void SQLiteSnapshotStore::markAllRead() {
    locked([](SQLite::Database& db) {
        SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
        for (const std::int64_t partition : HistorySchema::partitions(db)) {
            db.exec("UPDATE " + HistorySchema::table(partition) + " SET isRead = 1 WHERE isRead = 0");
        }
        transaction.commit();
    });
}

void SQLiteSnapshotStore::deleteEvents(Date before) {
    locked([&](SQLite::Database& db) {
        SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
        const double cut = before.secondsSinceReferenceDate;
        for (const std::int64_t partition : HistorySchema::partitions(db)) {
            // Every event of a week was detected before the week's end.
            if (static_cast<double>(partition + 1) * HistorySchema::partitionSeconds <= cut) {
                db.exec("DROP TABLE " + HistorySchema::table(partition));
                continue;
            }
            SQLite::Statement remove(db, "DELETE FROM " + HistorySchema::table(partition) + " WHERE detectedAt < ?");
            remove.bind(1, cut);
            remove.exec();
        }
        transaction.commit();
    });
}

}  // namespace ostrakit
