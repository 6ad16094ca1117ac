#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "Ostrakit/History/SnapshotStore.hpp"
#include "Support/Clock.hpp"
#include "Support/Log.hpp"

namespace SQLite {
class Database;
class Exception;
}  // namespace SQLite

namespace ostrakit {

// An error of the database itself (busy, locked, I/O, full disk, corrupt page …): the SQLite result
// code with a German text. The store passes it on unchanged, as it does not wrap the database's errors
// in its own SnapshotStoreError.
class HistoryDatabaseError : public std::runtime_error {
  public:
    HistoryDatabaseError(int extendedCode, std::string text);
    // `systemError` is the errno of the connection's last failed file access, 0 when none is known: an
    // I/O error for want of space reads as a full disk.
    explicit HistoryDatabaseError(const SQLite::Exception& error, int systemError = 0);

    int extendedCode() const noexcept { return extendedCode_; }
    int primaryCode() const noexcept { return extendedCode_ & 0xFF; }

  private:
    int extendedCode_;
};

// The history in one SQLite file, "History.store" in the storage directory, in WAL mode (so with
// "History.store-wal" and "History.store-shm" beside it). Operations run one at a time under one mutex
// on one connection; every write is one transaction, rolled back whole on any failure; every value
// reaches SQL as a bound parameter.
//
// Opening reads the schema at once, so damage shows before the store is used. Only a file that is
// damaged (SQLITE_CORRUPT, SQLITE_NOTADB) or of another layout is set aside, with its companions, as
// "<name>.defekt-<unix seconds>", never replacing an earlier set-aside file; then a new store starts.
// Any other failure (busy, locked, I/O, access, read-only, full disk) leaves every file as it is and
// fails with storeUnavailable, and the caller falls back to inMemory().
//
// Damage in a data page shows only when an operation reads it, and then on every launch. So an operation
// that meets SQLITE_CORRUPT or SQLITE_NOTADB sets the store aside just as opening would and goes on with
// a new one; that operation still fails, once, with its error.
//
// The main file is renamed first, so a set-aside cut short by a kill never leaves a WAL or journal beside
// a main file it does not belong to. Companions found without their main file are set aside under a
// suffix of their own before SQLite opens anything, as SQLite would otherwise take them into the new
// store or delete them.
class SQLiteSnapshotStore final : public SnapshotStore {
  public:
    static constexpr std::string_view fileName = "History.store";
    // How long opening and each operation wait for another connection's lock before giving up.
    static constexpr int busyTimeoutMilliseconds = 1000;

    // Creates the directory (with its parents) when needed and opens or creates the store in it.
    // `now` gives the time for the set-aside suffix. Throws SnapshotStoreError::storeUnavailable.
    static std::shared_ptr<SQLiteSnapshotStore> open(const std::filesystem::path& directory,
                                                     velmora::support::DateProvider now =
                                                         velmora::support::systemDateProvider());
    // A store that keeps nothing beyond the process. Throws storeUnavailable with the path ":memory:".
    static std::shared_ptr<SQLiteSnapshotStore> inMemory();

    ~SQLiteSnapshotStore() override;

    using SnapshotStore::events;
    std::optional<Snapshot> latestSnapshot() override;
    std::vector<HistoryEvent> save(const Snapshot& snapshot, const std::vector<ChangeEvent>& events) override;
    void markChecked(velmora::support::Date at) override;
    std::optional<velmora::support::Date> lastCheckedAt() override;
    std::vector<HistoryEvent> events(std::int64_t limit, const HistoryEvent* after) override;
    std::int64_t unreadCount() override;
    void markAllRead() override;
    void deleteEvents(velmora::support::Date before) override;

  private:
    SQLiteSnapshotStore(std::unique_ptr<SQLite::Database> database, std::filesystem::path file,
                        velmora::support::DateProvider now);

    // The connection to a file store, recovering from damage and from a cut-short set-aside. Throws
    // storeUnavailable.
    static std::unique_ptr<SQLite::Database> openStore(const std::filesystem::path& file,
                                                       const velmora::support::DateProvider& now);
    static void moveAsideDamagedStore(const std::filesystem::path& file, velmora::support::Date now);
    static void moveAsideOrphanedCompanions(const std::filesystem::path& file, velmora::support::Date now);
    // After an operation met damage: closes the connection, sets the files aside and starts a new store.
    // When that fails the store is left without a connection, and the next operation opens it afresh.
    void recoverFromDamage(const std::string& reason);

    template <class Work>
    auto locked(Work&& work);

    std::mutex mutex_;
    std::unique_ptr<SQLite::Database> database_;
    std::filesystem::path file_;  // empty for the in-memory store
    velmora::support::DateProvider now_;
    velmora::support::Logger log_;
};

}  // namespace ostrakit
