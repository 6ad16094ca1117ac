// The history store filled with 1,000,000 events over 180 days: the newest page, a page deep in the
// history, the unread count, mark-all-read, the 90-day prune (the older half) and the daily prune (the
// oldest day), each beside the same SQL on the same week tables run through the sqlite3 library
// directly on the same file in the same run (reading a page includes decoding its payloads and finding
// the week tables on both sides). Every measured benchmark reports its ratio to the direct run as
// "xDirect".
//
// VELMORA_BENCH_SMOKE=1 (or VELMORA_HISTORY_BENCH_EVENTS=<n>) fills a small store instead, so a smoke
// run takes seconds; only the real run fills the million.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchSupport.hpp"
#include "SampleHistory.hpp"
#include "Ostrakit/History/HistorySchema.hpp"
#include "Ostrakit/History/SQLiteSnapshotStore.hpp"
#include "Support/JsonCoding.hpp"

namespace {

namespace fs = std::filesystem;
using ostrakit::ChangeEvent;
using ostrakit::HistoryEvent;
using ostrakit::HistorySchema;
using ostrakit::SQLiteSnapshotStore;
using velmora::support::Date;

using velmora::bench::day;
using velmora::bench::sampleEvent;
constexpr double newest = velmora::bench::sampleHistoryNewest;
constexpr std::int64_t pageSize = 100;

// Besides SQLITE_OK, this also accepts SQLITE_DONE and SQLITE_ROW, so it can wrap sqlite3_step
// results. Any other code throws with the connection's latest error message.
void checked(int result, sqlite3* db) {
    if (result != SQLITE_OK && result != SQLITE_DONE && result != SQLITE_ROW) {
        throw std::runtime_error(std::string("sqlite3: ") + sqlite3_errmsg(db));
    }
}

// Owns one prepared statement and finalizes it when it goes out of scope. Copying is deleted so
// that exactly one owner finalizes it.
struct Prepared {
    sqlite3_stmt* statement = nullptr;
    Prepared(sqlite3* db, const std::string& sql) {
        checked(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), db);
    }
    ~Prepared() { sqlite3_finalize(statement); }
    Prepared(const Prepared&) = delete;
    Prepared& operator=(const Prepared&) = delete;
};

// A plain sqlite3 connection with the store's own settings.
struct Direct {
    sqlite3* db = nullptr;
    explicit Direct(const fs::path& file) {
        // The file is opened read-write without SQLITE_OPEN_CREATE, so it must already exist
        // (filled by FilledHistory).
        checked(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), db);
        // Waits up to 1000 ms for a lock held by the store's own connection on the same file
        // before failing with SQLITE_BUSY.
        sqlite3_busy_timeout(db, 1000);
        exec("PRAGMA synchronous=FULL");
        // A negative cache_size is in KiB, so -65536 gives a 64 MiB page cache.
        exec("PRAGMA cache_size=-65536");
        exec("PRAGMA secure_delete=FAST");
    }
    ~Direct() { sqlite3_close(db); }
    void exec(const std::string& sql) {
        checked(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), db);
    }
    // Returns column 0 of the first row. It is meant for single-row aggregates such as count(*).
    std::int64_t value(const std::string& sql) {
        Prepared query(db, sql);
        checked(sqlite3_step(query.statement), db);
        return sqlite3_column_int64(query.statement, 0);
    }
    // The week tables, newest first.
    std::vector<std::int64_t> partitions() {
        // Each table name the schema's query returns is parsed into its partition number. Names
        // that do not parse are skipped.
        Prepared query(db, std::string(HistorySchema::partitionQuery));
        std::vector<std::int64_t> found;
        while (sqlite3_step(query.statement) == SQLITE_ROW) {
            std::int64_t partition = 0;
            if (HistorySchema::parsePartition(
                    reinterpret_cast<const char*>(sqlite3_column_text(query.statement, 0)), partition)) {
                found.push_back(partition);
            }
        }
        // Sorting through reverse iterators leaves the numbers in descending order. page relies on
        // this newest-first order to fill a page from the newest week down.
        std::sort(found.rbegin(), found.rend());
        return found;
    }
    // One count(*) per week table, summed, so its cost grows with the number of tables.
    std::int64_t unreadCount() {
        std::int64_t unread = 0;
        for (const std::int64_t partition : partitions()) {
            unread += value("SELECT count(*) FROM " + HistorySchema::table(partition) + " WHERE isRead = 0");
        }
        return unread;
    }
    void markAll(bool read) {
        // BEGIN IMMEDIATE takes the write lock before the first UPDATE, so all tables change in
        // one transaction. With read=true only unread rows are written; with false every row is
        // reset.
        exec("BEGIN IMMEDIATE");
        for (const std::int64_t partition : partitions()) {
            exec("UPDATE " + HistorySchema::table(partition) +
                 (read ? " SET isRead = 1 WHERE isRead = 0" : " SET isRead = 0"));
        }
        exec("COMMIT");
    }
    void prune(double cut) {
        exec("BEGIN IMMEDIATE");
        for (const std::int64_t partition : partitions()) {
            // A table is dropped whole once its week ends at or before cut. For example, partition
            // 3 ends at 4 * partitionSeconds, so it is dropped when cut is at least that.
            // Otherwise only its older rows are deleted.
            if (static_cast<double>(partition + 1) * HistorySchema::partitionSeconds <= cut) {
                exec("DROP TABLE " + HistorySchema::table(partition));
                continue;
            }
            // The comparison is strict, so a row detected exactly at cut survives.
            Prepared remove(db, "DELETE FROM " + HistorySchema::table(partition) + " WHERE detectedAt < ?");
            sqlite3_bind_double(remove.statement, 1, cut);
            checked(sqlite3_step(remove.statement), db);
        }
        exec("COMMIT");
    }
    // The page query, rows decoded as the store decodes them.
    std::vector<HistoryEvent> page(const HistoryEvent* after) {
        const std::vector<std::int64_t> tables = partitions();
        // Without a stored cursor row the sequence stays at INT64_MIN. Then (detectedAt, sequence)
        // < (D, INT64_MIN) can only hold for detectedAt < D, so rows sharing the cursor's time are
        // skipped.
        double detectedAt = after != nullptr ? after->event.detectedAt().secondsSinceReferenceDate : 0;
        std::int64_t sequence = std::numeric_limits<std::int64_t>::min();
        if (after != nullptr) {
            // The cursor's stored detectedAt and sequence are looked up by its 16-byte id in each
            // table, newest first. The first hit ends the search.
            for (const std::int64_t partition : tables) {
                Prepared cursor(db, "SELECT detectedAt, sequence FROM " + HistorySchema::table(partition) +
                                        " WHERE id = ?");
                // SQLITE_STATIC means sqlite reads the id bytes in place. after must stay alive
                // until the step, which it does for the whole call.
                sqlite3_bind_blob(cursor.statement, 1, after->id.bytes.data(), 16, SQLITE_STATIC);
                if (sqlite3_step(cursor.statement) == SQLITE_ROW) {
                    detectedAt = sqlite3_column_double(cursor.statement, 0);
                    sequence = sqlite3_column_int64(cursor.statement, 1);
                    break;
                }
            }
        }
        std::vector<HistoryEvent> events;
        for (const std::int64_t partition : tables) {
            if (static_cast<std::int64_t>(events.size()) >= pageSize) {
                break;
            }
            // Tables newer than the cursor's own week are skipped, since every row in them comes
            // before the cursor in this newest-first order.
            if (after != nullptr && partition > HistorySchema::partitionOf(detectedAt)) {
                continue;
            }
            const std::string table = HistorySchema::table(partition);
            // Each table is asked only for what is still missing. For example, 70 rows from the
            // first table leave LIMIT 30 for the next one.
            const auto remaining = pageSize - static_cast<std::int64_t>(events.size());
            std::unique_ptr<Prepared> query;
            if (after == nullptr) {
                query =
                    std::make_unique<Prepared>(db, "SELECT id, isRead, payload FROM " + table +
                                                       " ORDER BY detectedAt DESC, sequence DESC LIMIT ?");
                sqlite3_bind_int64(query->statement, 1, remaining);
            } else {
                // The row-value comparison continues strictly after the cursor in (detectedAt,
                // sequence) descending order, the same order the ORDER BY uses.
                query = std::make_unique<Prepared>(db, "SELECT id, isRead, payload FROM " + table +
                                                           " WHERE (detectedAt, sequence) < (?, ?) "
                                                           "ORDER BY detectedAt DESC, sequence DESC LIMIT ?");
                sqlite3_bind_double(query->statement, 1, detectedAt);
                sqlite3_bind_int64(query->statement, 2, sequence);
                sqlite3_bind_int64(query->statement, 3, remaining);
            }
            sqlite3_stmt* statement = query->statement;
            while (sqlite3_step(statement) == SQLITE_ROW) {
                const auto id = velmora::support::UUID::fromBytes(
                    std::string_view(static_cast<const char*>(sqlite3_column_blob(statement, 0)),
                                     static_cast<std::size_t>(sqlite3_column_bytes(statement, 0))));
                const std::string_view payload(
                    reinterpret_cast<const char*>(sqlite3_column_text(statement, 2)),
                    static_cast<std::size_t>(sqlite3_column_bytes(statement, 2)));
                // Each payload is parsed and decoded as JSON into a ChangeEvent, and column 1
                // becomes the read flag, so the decoding cost counts on the direct side too.
                events.push_back(HistoryEvent{
                    *id, velmora::support::decodeJson<ChangeEvent>(velmora::support::parseJsonText(payload)),
                    sqlite3_column_int(statement, 1) != 0});
            }
        }
        return events;
    }
};

// One store of sample events over 180 days, built once per run and removed at the end.
struct FilledHistory {
    fs::path folder;
    fs::path file;
    std::shared_ptr<SQLiteSnapshotStore> store;
    // The count comes from sampleHistoryEventCount, which is small in a smoke run.
    std::int64_t count = velmora::bench::sampleHistoryEventCount();
    // This is a placeholder until the constructor finds the real row. If no table holds the wanted
    // sequence, it stays this way.
    HistoryEvent deepCursor{{}, sampleEvent(0, 0), false};

    FilledHistory() {
        folder = velmora::bench::makeBenchFolder("velmora-history-bench");
        file = folder / "store" / "History.store";
        velmora::bench::fillSampleHistory(folder / "store", count);
        // The store is opened only after filling, so it sees the whole history.
        store = SQLiteSnapshotStore::open(folder / "store");
        // A cursor nine tenths of the way down the history.
        Direct direct(file);
        // With 1,000,000 events, the constructor looks for sequence 100,000. Every table is
        // searched without a break, so a later (older) match would overwrite an earlier one.
        const std::int64_t wanted = count / 10;
        for (const std::int64_t partition : direct.partitions()) {
            Prepared query(direct.db, "SELECT id, payload FROM " + HistorySchema::table(partition) +
                                          " WHERE sequence = ?");
            sqlite3_bind_int64(query.statement, 1, wanted);
            if (sqlite3_step(query.statement) != SQLITE_ROW) {
                continue;
            }
            deepCursor.id = *velmora::support::UUID::fromBytes(
                std::string_view(static_cast<const char*>(sqlite3_column_blob(query.statement, 0)), 16));
            deepCursor.event = velmora::support::decodeJson<ChangeEvent>(velmora::support::parseJsonText(
                reinterpret_cast<const char*>(sqlite3_column_text(query.statement, 1))));
        }
    }
    ~FilledHistory() {
        // The store is released first so that its connection closes before its folder is deleted.
        // Removal errors are ignored.
        store.reset();
        std::error_code error;
        fs::remove_all(folder, error);
    }

    // A copy of the store in a folder of its own, with everything committed in the main file.
    fs::path copy(const std::string& name) {
        // The TRUNCATE checkpoint writes the WAL into the main file and empties it, so copying
        // History.store alone carries every committed row. The temporary connection closes at the
        // end of the statement.
        Direct(file).exec("PRAGMA wal_checkpoint(TRUNCATE)");
        const fs::path target = folder / name;
        // The old copy is removed first, because copy_file with default options fails if the
        // target file exists. This also gives every run an untouched copy.
        fs::remove_all(target);
        fs::create_directories(target);
        fs::copy_file(file, target / "History.store");
        return target;
    }
};

FilledHistory& history() {
    // A function-local static fills the history on first use, once per process, and removes it at
    // exit.
    static FilledHistory filled;
    return filled;
}

// Keeps the fastest of runs wall-clock timings as the floor, which takes the least disturbed run.
// With runs at 0 it returns 1e9.
double bestSeconds(const std::function<void()>& work, int runs = 5) {
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        best =
            std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

// Times each iteration itself with steady_clock and reports the mean against the direct floor. For
// example, 3 ms per iteration against a 1.5 ms floor gives xDirect 2.
template <class Work>
void measureAgainst(benchmark::State& state, double direct, Work&& work) {
    std::int64_t iterations = 0;
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        work();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++iterations;
    }
    const double perIteration = total / static_cast<double>(iterations);
    state.counters["xDirect"] = perIteration / direct;
    state.counters["ms"] = perIteration * 1000;
    state.counters["directMs"] = direct * 1000;
    state.counters["events"] = static_cast<double>(history().count);
}

void BM_History_newestPage(benchmark::State& state) {
    auto& h = history();
    Direct direct(h.file);
    // The floor is the best of 20 direct runs. That connection stays open on the same file beside
    // the store's own.
    const double floor = bestSeconds([&] { benchmark::DoNotOptimize(direct.page(nullptr)); }, 20);
    measureAgainst(state, floor, [&] { benchmark::DoNotOptimize(h.store->events(pageSize)); });
}

void BM_History_deepPage(benchmark::State& state) {
    auto& h = history();
    Direct direct(h.file);
    // Both sides start from the same cursor, found nine tenths of the way down.
    const double floor = bestSeconds([&] { benchmark::DoNotOptimize(direct.page(&h.deepCursor)); }, 20);
    measureAgainst(state, floor, [&] { benchmark::DoNotOptimize(h.store->events(pageSize, &h.deepCursor)); });
}

void BM_History_unreadCount(benchmark::State& state) {
    auto& h = history();
    Direct direct(h.file);
    const double floor = bestSeconds([&] { benchmark::DoNotOptimize(direct.unreadCount()); });
    measureAgainst(state, floor, [&] { benchmark::DoNotOptimize(h.store->unreadCount()); });
}

// Writes every row, so each run starts from an all-unread store again, outside the timing.
void BM_History_markAllRead(benchmark::State& state) {
    auto& h = history();
    Direct direct(h.file);
    const auto markUnread = [&] { direct.markAll(false); };
    double floor = 1e9;
    // Each of two rounds first resets every row to unread, then times a single direct
    // mark-all-read. The faster round is the floor.
    for (int i = 0; i < 2; ++i) {
        markUnread();
        floor = std::min(floor, bestSeconds([&] { direct.markAll(true); }, 1));
    }
    std::int64_t iterations = 0;
    double total = 0;
    for (auto _ : state) {
        // The reset is excluded from the framework's timing, and the steady_clock pair covers only
        // markAllRead itself.
        state.PauseTiming();
        markUnread();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        h.store->markAllRead();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++iterations;
    }
    state.counters["xDirect"] = total / static_cast<double>(iterations) / floor;
    state.counters["ms"] = total / static_cast<double>(iterations) * 1000;
    state.counters["directMs"] = floor * 1000;
}

// Prunes everything detected before `cut`, on a fresh copy each run.
void measurePrune(benchmark::State& state, Date cut) {
    auto& h = history();
    double floor = 1e9;
    for (int i = 0; i < 2; ++i) {
        // A prune changes the file, so each floor round works on a fresh "direct" copy. Its
        // connection closes at the end of the round, before the next copy replaces the folder.
        const fs::path copy = h.copy("direct");
        Direct direct(copy / "History.store");
        floor = std::min(floor, bestSeconds([&] { direct.prune(cut.secondsSinceReferenceDate); }, 1));
    }
    std::int64_t iterations = 0;
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Opening the copy happens outside the timing. The store from the previous iteration is
        // released at the end of its loop body, before h.copy removes that folder.
        const auto store = SQLiteSnapshotStore::open(h.copy("store-copy"));
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        store->deleteEvents(cut);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++iterations;
    }
    state.counters["xDirect"] = total / static_cast<double>(iterations) / floor;
    state.counters["ms"] = total / static_cast<double>(iterations) * 1000;
    state.counters["directMs"] = floor * 1000;
}

// The older half of the history.
void BM_History_prune90Days(benchmark::State& state) {
    // The cut lies 90 days before the newest event, so everything older goes.
    measurePrune(state, Date{newest - 90 * day});
}

// What the daily prune meets: the oldest of the 180 days.
void BM_History_pruneOneDay(benchmark::State& state) {
    // The cut lies 179 days before the newest event, which leaves 179 of the 180 days.
    measurePrune(state, Date{newest - 179 * day});
}

BENCHMARK(BM_History_newestPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_History_deepPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_History_unreadCount)->Unit(benchmark::kMillisecond);
// Only two iterations, since each one rewrites every row of the million.
BENCHMARK(BM_History_markAllRead)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_History_prune90Days)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_History_pruneOneDay)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
