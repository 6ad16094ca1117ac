// The history store filled with 1,000,000 events: the newest page, a page deep in the history, the
// unread count, mark-all-read and the 90-day prune, each beside the same SQL run through the sqlite3
// library directly on the same file in the same run (reading a page includes decoding its payloads on
// both sides). Every measured benchmark reports its ratio to the direct run as "xDirect".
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
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Ostrakit/History/SQLiteSnapshotStore.hpp"
#include "Support/JsonCoding.hpp"

namespace {

namespace fs = std::filesystem;
using ostrakit::ChangeEvent;
using ostrakit::ChangeSubject;
using ostrakit::HistoryEvent;
using ostrakit::SQLiteSnapshotStore;
using velmora::support::Date;

constexpr double day = 86400;
constexpr double newest = 800'000'000;  // seconds since 2001
constexpr std::int64_t pageSize = 100;
constexpr std::int64_t eventsPerSave = 10'000;

std::int64_t eventCount() {
    if (const char* count = std::getenv("VELMORA_HISTORY_BENCH_EVENTS")) {
        return std::max<std::int64_t>(std::atoll(count), 1000);
    }
    const char* smoke = std::getenv("VELMORA_BENCH_SMOKE");
    return smoke != nullptr && std::string(smoke) != "0" ? 2000 : 1'000'000;
}

ChangeEvent sampleEvent(std::int64_t n, double at) {
    ostrakit::InstalledApp app;
    app.path = "/Applications/Sample " + std::to_string(n % 5000) + ".app";
    app.name = "Sample " + std::to_string(n % 5000);
    app.bundleID = "com.example.sample" + std::to_string(n % 5000);
    app.shortVersion = std::to_string(n % 7) + ".0";
    app.buildVersion = std::to_string(n);
    return ChangeEvent(n % 3 == 0 ? ChangeEvent::Kind::added : ChangeEvent::Kind::modified, std::nullopt,
                       ChangeSubject::installedApp(app), Date{at});
}

void checked(int result, sqlite3* db) {
    if (result != SQLITE_OK && result != SQLITE_DONE && result != SQLITE_ROW) {
        throw std::runtime_error(std::string("sqlite3: ") + sqlite3_errmsg(db));
    }
}

// A plain sqlite3 connection with the store's own settings.
struct Direct {
    sqlite3* db = nullptr;
    explicit Direct(const fs::path& file) {
        checked(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), db);
        sqlite3_busy_timeout(db, 1000);
        exec("PRAGMA synchronous=FULL");
        exec("PRAGMA cache_size=-65536");
    }
    ~Direct() { sqlite3_close(db); }
    void exec(const char* sql) { checked(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db); }
    std::int64_t count(const char* sql) {
        sqlite3_stmt* statement = nullptr;
        checked(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr), db);
        checked(sqlite3_step(statement), db);
        const std::int64_t value = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
        return value;
    }
    // The page query, rows decoded as the store decodes them.
    std::vector<HistoryEvent> page(const HistoryEvent* after) {
        sqlite3_stmt* statement = nullptr;
        if (after == nullptr) {
            checked(sqlite3_prepare_v2(db,
                                       "SELECT id, isRead, payload FROM StoredEvent "
                                       "ORDER BY detectedAt DESC, sequence DESC LIMIT ?",
                                       -1, &statement, nullptr),
                    db);
            sqlite3_bind_int64(statement, 1, pageSize);
        } else {
            sqlite3_stmt* cursor = nullptr;
            checked(sqlite3_prepare_v2(db, "SELECT detectedAt, sequence FROM StoredEvent WHERE id = ?", -1, &cursor,
                                       nullptr),
                    db);
            sqlite3_bind_blob(cursor, 1, after->id.bytes.data(), 16, SQLITE_STATIC);
            checked(sqlite3_step(cursor), db);
            checked(sqlite3_prepare_v2(db,
                                       "SELECT id, isRead, payload FROM StoredEvent WHERE (detectedAt, sequence) < "
                                       "(?, ?) ORDER BY detectedAt DESC, sequence DESC LIMIT ?",
                                       -1, &statement, nullptr),
                    db);
            sqlite3_bind_double(statement, 1, sqlite3_column_double(cursor, 0));
            sqlite3_bind_int64(statement, 2, sqlite3_column_int64(cursor, 1));
            sqlite3_bind_int64(statement, 3, pageSize);
            sqlite3_finalize(cursor);
        }
        std::vector<HistoryEvent> events;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const auto id = velmora::support::UUID::fromBytes(
                std::string_view(static_cast<const char*>(sqlite3_column_blob(statement, 0)),
                                 static_cast<std::size_t>(sqlite3_column_bytes(statement, 0))));
            const std::string_view payload(reinterpret_cast<const char*>(sqlite3_column_text(statement, 2)),
                                           static_cast<std::size_t>(sqlite3_column_bytes(statement, 2)));
            events.push_back(HistoryEvent{
                *id, velmora::support::decodeJson<ChangeEvent>(velmora::support::parseJsonText(payload)),
                sqlite3_column_int(statement, 1) != 0});
        }
        sqlite3_finalize(statement);
        return events;
    }
};

// One store of eventCount() events over 180 days, built once per run and removed at the end.
struct FilledHistory {
    fs::path folder;
    fs::path file;
    std::shared_ptr<SQLiteSnapshotStore> store;
    std::int64_t count = eventCount();
    HistoryEvent deepCursor{{}, sampleEvent(0, 0), false};

    FilledHistory() {
        std::string pattern = (fs::temp_directory_path() / "velmora-history-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        folder = pattern;
        file = folder / "store" / "History.store";
        {
            const auto filling = SQLiteSnapshotStore::open(folder / "store");
            const double step = 180 * day / static_cast<double>(count);
            ostrakit::Snapshot snapshot;
            for (std::int64_t first = 0; first < count; first += eventsPerSave) {
                std::vector<ChangeEvent> events;
                for (std::int64_t n = first; n < std::min(count, first + eventsPerSave); ++n) {
                    events.push_back(sampleEvent(n, newest - 180 * day + static_cast<double>(n) * step));
                }
                snapshot.takenAt = events.back().detectedAt();
                filling->save(snapshot, events);
            }
        }
        store = SQLiteSnapshotStore::open(folder / "store");
        // A cursor nine tenths of the way down the history.
        Direct direct(file);
        sqlite3_stmt* statement = nullptr;
        checked(sqlite3_prepare_v2(direct.db, "SELECT id, payload FROM StoredEvent WHERE sequence = ?", -1,
                                   &statement, nullptr),
                direct.db);
        sqlite3_bind_int64(statement, 1, count / 10);
        checked(sqlite3_step(statement), direct.db);
        deepCursor.id = *velmora::support::UUID::fromBytes(std::string_view(
            static_cast<const char*>(sqlite3_column_blob(statement, 0)), 16));
        deepCursor.event = velmora::support::decodeJson<ChangeEvent>(velmora::support::parseJsonText(
            reinterpret_cast<const char*>(sqlite3_column_text(statement, 1))));
        sqlite3_finalize(statement);
    }
    ~FilledHistory() {
        store.reset();
        std::error_code error;
        fs::remove_all(folder, error);
    }

    // A copy of the store in a folder of its own, with everything committed in the main file.
    fs::path copy(const std::string& name) {
        Direct(file).exec("PRAGMA wal_checkpoint(TRUNCATE)");
        const fs::path target = folder / name;
        fs::remove_all(target);
        fs::create_directories(target);
        fs::copy_file(file, target / "History.store");
        return target;
    }
};

FilledHistory& history() {
    static FilledHistory filled;
    return filled;
}

double bestSeconds(const std::function<void()>& work, int runs = 5) {
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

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
    const double floor = bestSeconds([&] { benchmark::DoNotOptimize(direct.page(nullptr)); }, 20);
    measureAgainst(state, floor, [&] { benchmark::DoNotOptimize(h.store->events(pageSize)); });
}

void BM_History_deepPage(benchmark::State& state) {
    auto& h = history();
    Direct direct(h.file);
    const double floor = bestSeconds([&] { benchmark::DoNotOptimize(direct.page(&h.deepCursor)); }, 20);
    measureAgainst(state, floor, [&] { benchmark::DoNotOptimize(h.store->events(pageSize, &h.deepCursor)); });
}

void BM_History_unreadCount(benchmark::State& state) {
    auto& h = history();
    Direct direct(h.file);
    const double floor = bestSeconds(
        [&] { benchmark::DoNotOptimize(direct.count("SELECT count(*) FROM StoredEvent WHERE isRead = 0")); });
    measureAgainst(state, floor, [&] { benchmark::DoNotOptimize(h.store->unreadCount()); });
}

// Writes every row, so each run starts from an all-unread store again, outside the timing.
void BM_History_markAllRead(benchmark::State& state) {
    auto& h = history();
    Direct direct(h.file);
    const auto markUnread = [&] { direct.exec("UPDATE StoredEvent SET isRead = 0"); };
    double floor = 1e9;
    for (int i = 0; i < 2; ++i) {
        markUnread();
        floor = std::min(floor, bestSeconds(
                                    [&] {
                                        direct.exec("BEGIN IMMEDIATE");
                                        direct.exec("UPDATE StoredEvent SET isRead = 1 WHERE isRead = 0");
                                        direct.exec("COMMIT");
                                    },
                                    1));
    }
    std::int64_t iterations = 0;
    double total = 0;
    for (auto _ : state) {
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

// Deletes half of the history on a fresh copy each run.
void BM_History_prune90Days(benchmark::State& state) {
    auto& h = history();
    const Date cutoff{newest - 90 * day};
    double floor = 1e9;
    for (int i = 0; i < 2; ++i) {
        const fs::path copy = h.copy("direct");
        Direct direct(copy / "History.store");
        floor = std::min(floor, bestSeconds(
                                    [&] {
                                        direct.exec("BEGIN IMMEDIATE");
                                        sqlite3_stmt* statement = nullptr;
                                        checked(sqlite3_prepare_v2(direct.db,
                                                                   "DELETE FROM StoredEvent WHERE detectedAt < ?",
                                                                   -1, &statement, nullptr),
                                                direct.db);
                                        sqlite3_bind_double(statement, 1, cutoff.secondsSinceReferenceDate);
                                        checked(sqlite3_step(statement), direct.db);
                                        sqlite3_finalize(statement);
                                        direct.exec("COMMIT");
                                    },
                                    1));
    }
    std::int64_t iterations = 0;
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto store = SQLiteSnapshotStore::open(h.copy("store-copy"));
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        store->deleteEvents(cutoff);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++iterations;
    }
    state.counters["xDirect"] = total / static_cast<double>(iterations) / floor;
    state.counters["ms"] = total / static_cast<double>(iterations) * 1000;
    state.counters["directMs"] = floor * 1000;
}

BENCHMARK(BM_History_newestPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_History_deepPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_History_unreadCount)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_History_markAllRead)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_History_prune90Days)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
