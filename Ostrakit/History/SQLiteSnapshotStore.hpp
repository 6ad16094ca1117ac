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
    explicit HistoryDatabaseError(const SQLite::Exception& error);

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
    explicit SQLiteSnapshotStore(std::unique_ptr<SQLite::Database> database);

    static std::shared_ptr<SQLiteSnapshotStore> openStore(const std::filesystem::path& file,
                                                          const velmora::support::DateProvider& now);
    static void moveAsideDamagedStore(const std::filesystem::path& file, velmora::support::Date now);

    template <class Work>
    auto locked(Work&& work);

    std::mutex mutex_;
    std::unique_ptr<SQLite::Database> database_;
    velmora::support::Logger log_;
};

}  // namespace ostrakit
