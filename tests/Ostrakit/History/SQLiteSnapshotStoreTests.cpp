/*
 * Tests SQLiteSnapshotStore against real files in a temporary folder. Each test opens the store
 * through a fixed clock so set-aside names are predictable, drives it through its public methods,
 * then inspects the file with SQLiteCpp or the file system. Covered are saving and reopening,
 * newest-first paging with a cursor, read marks, and pruning across weekly event tables. Also
 * covered are failed saves, unreadable payloads, setting damaged or foreign files aside with their
 * companions, errors that must leave a store untouched, and a full disk in a private mount
 * namespace. The last test covers the paging that the SnapshotStore base does for additions since
 * a date.
 */
#include "Ostrakit/History/SQLiteSnapshotStore.hpp"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <sstream>

#include "Ostrakit/History/SnapshotStoreError.hpp"
#include "Support/Log.hpp"
#include "tests/Ostrakit/History/HistoryTestSupport.hpp"
#include "tests/Simulator/TemporaryFolder.hpp"

namespace ostrakit {
namespace {

namespace fs = std::filesystem;
using testing::grantEvent;
using testing::smallSnapshot;
using testing::subjects;
using velmora::support::Date;
using Kind = ChangeEvent::Kind;

// The time of the fixed clock. Set-aside names carry whole seconds, so the .75 drops and the
// suffix ends in 1700000000.
constexpr double setAsideTime = 1700000000.75;
const std::string setAsideSuffix = ".defekt-1700000000";

// Passed to every open here, so all set-asides in one test share one suffix; a second set-aside
// then needs a numbered name.
velmora::support::DateProvider fixedClock() {
    return [] { return Date::fromUnixTime(setAsideTime); };
}

std::string contentOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write(const fs::path& path, const std::string& content) {
    // The temporary stream flushes and closes at the end of the statement, so the file is complete
    // before the next line runs.
    std::ofstream(path, std::ios::binary) << content;
}

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Reads only StoredEvent_0, the table for detection times from 0 up to one week, which holds all
// events of the tests that call this.
std::vector<std::int64_t> sequences(const fs::path& file) {
    SQLite::Database raw(file.string(), SQLite::OPEN_READONLY);
    SQLite::Statement query(raw, "SELECT sequence FROM StoredEvent_0 ORDER BY sequence");
    std::vector<std::int64_t> values;
    while (query.executeStep()) {
        values.push_back(query.getColumn(0).getInt64());
    }
    return values;
}

struct HistoryStoreTest : ::testing::Test {
    TemporaryFolder folder;
    // The nested folder does not exist yet; the first open must create it.
    fs::path directory = folder / "Library/Application Support/Velmora";
    fs::path file = directory / "History.store";

    // Every open in the fixture uses fixedClock, so any set-aside gets setAsideSuffix.
    std::shared_ptr<SQLiteSnapshotStore> open() { return SQLiteSnapshotStore::open(directory, fixedClock()); }
};

TEST_F(HistoryStoreTest, SavesSnapshotAndEventsAndKeepsThemAcrossOpenings) {
    {
        const auto store = open();
        EXPECT_TRUE(fs::is_directory(directory));
        EXPECT_EQ(store->latestSnapshot(), std::nullopt);
        EXPECT_EQ(store->lastCheckedAt(), std::nullopt);
        EXPECT_TRUE(store->events(20).empty());
        EXPECT_EQ(store->unreadCount(), 0);

        // The save returns the new events in the order given, each with its own id and unread.
        const auto saved = store->save(smallSnapshot(60), {grantEvent(1, 60), grantEvent(2, 60), grantEvent(3, 60)});
        ASSERT_EQ(saved.size(), 3u);
        EXPECT_EQ(subjects(saved), (std::vector<std::string>{"c1", "c2", "c3"}));
        EXPECT_NE(saved[0].id, saved[1].id);
        EXPECT_NE(saved[1].id, saved[2].id);
        for (const HistoryEvent& event : saved) {
            EXPECT_FALSE(event.isRead);
        }
        EXPECT_TRUE(store->save(smallSnapshot(90, "/Applications/Mail.app"), {grantEvent(4, 90), grantEvent(5, 90)})
                        .size() == 2);
        // A save with no events still replaces the snapshot and returns an empty list.
        EXPECT_TRUE(store->save(smallSnapshot(120, "/Applications/Maps.app"), {}).empty());
    }
    const auto reopened = open();
    EXPECT_EQ(reopened->latestSnapshot(), smallSnapshot(120, "/Applications/Maps.app"));
    // With no markChecked call, lastCheckedAt equals the takenAt of the last saved snapshot, here
    // 120.
    EXPECT_EQ(reopened->lastCheckedAt(), Date{120});
    EXPECT_EQ(subjects(reopened->events(10)), (std::vector<std::string>{"c5", "c4", "c3", "c2", "c1"}));
    EXPECT_EQ(reopened->unreadCount(), 5);
    // Sequence numbers run on across saves: three events and then two give 1 to 5, and the empty
    // save adds none.
    EXPECT_EQ(sequences(file), (std::vector<std::int64_t>{1, 2, 3, 4, 5}));

    // The stored rows: one snapshot, derived columns that agree with the payload, whole seconds as integers.
    SQLite::Database raw(file.string(), SQLite::OPEN_READONLY);
    EXPECT_EQ(raw.execAndGet("PRAGMA journal_mode").getString(), "wal");
    EXPECT_EQ(raw.execAndGet("SELECT count(*) FROM StoredSnapshot").getInt(), 1);
    EXPECT_EQ(raw.execAndGet("SELECT version FROM SchemaVersion").getString(), "1.0.0");
    SQLite::Statement row(raw, "SELECT kind, subjectID, detectedAt, payload FROM StoredEvent_0 WHERE sequence = 1");
    ASSERT_TRUE(row.executeStep());
    EXPECT_EQ(row.getColumn(0).getString(), "added");
    EXPECT_EQ(row.getColumn(1).getString(), "user|kTCCServiceCamera|c1");
    EXPECT_EQ(row.getColumn(2).getDouble(), 60.0);
    const std::string payload = row.getColumn(3).getString();
    // Only the two ends of the payload are checked, so the field order inside the grant is left
    // free.
    EXPECT_TRUE(payload.starts_with("{\"kind\":\"added\",\"after\":{\"grant\":{\"_0\":{")) << payload;
    EXPECT_TRUE(payload.ends_with(",\"detectedAt\":60}")) << payload;
}

TEST_F(HistoryStoreTest, PagesNewestFirstAfterACursor) {
    const auto store = open();
    // Saves at 10 (c1, c2), 20 (c3, c4, c5) and 30 (c6); later saves of the same time page first.
    const auto first = store->save(smallSnapshot(10), {grantEvent(1, 10), grantEvent(2, 10)});
    const auto second = store->save(smallSnapshot(20), {grantEvent(3, 20), grantEvent(4, 20), grantEvent(5, 20)});
    store->save(smallSnapshot(30), {grantEvent(6, 30)});
    // An event with a fresh id that was never saved, detected at 20. With no stored row to find,
    // the cursor falls back on its time and yields only the events detected before 20.
    const HistoryEvent pruned{velmora::support::UUID::random(), grantEvent(9, 20), false};

    struct Case {
        const char* name;
        std::int64_t limit;
        const HistoryEvent* after;
        std::vector<std::string> expected;
    };
    // Order is by detection time, then by save order within one time, both descending. After c4
    // comes c3, saved before it at 20, and then c2 at 10.
    const Case cases[] = {
        {"limit 0", 0, nullptr, {}},
        {"negative limit", -1, nullptr, {}},
        {"newest two", 2, nullptr, {"c6", "c5"}},
        {"all", 100, nullptr, {"c6", "c5", "c4", "c3", "c2", "c1"}},
        {"after an event with others of its time saved earlier", 2, &second[1], {"c3", "c2"}},
        {"after the oldest", 5, &first[0], {}},
        {"after an event that is no longer stored", 10, &pruned, {"c2", "c1"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(subjects(store->events(c.limit, c.after)), c.expected) << c.name;
    }
}

TEST_F(HistoryStoreTest, ChecksReadsAndPrunes) {
    const auto store = open();
    // With no snapshot stored yet, markChecked records nothing and markAllRead has nothing to
    // mark.
    store->markChecked(Date{5});
    EXPECT_EQ(store->lastCheckedAt(), std::nullopt);
    store->markAllRead();

    // c1 is detected at 99, before its snapshot's time of 100; event times are kept as given,
    // apart from the snapshot's.
    store->save(smallSnapshot(100), {grantEvent(1, 99), grantEvent(2, 100)});
    store->save(smallSnapshot(101), {grantEvent(3, 101)});
    store->markChecked(Date{150});
    EXPECT_EQ(store->lastCheckedAt(), Date{150});
    EXPECT_EQ(store->latestSnapshot()->takenAt, Date{101});

    store->markAllRead();
    EXPECT_EQ(store->unreadCount(), 0);
    for (const HistoryEvent& event : store->events(10)) {
        EXPECT_TRUE(event.isRead);
    }
    // Events saved after markAllRead start unread again.
    store->save(smallSnapshot(102), {grantEvent(4, 102)});
    EXPECT_EQ(store->unreadCount(), 1);

    // Strictly before: the event at exactly 100 stays, and so does the snapshot.
    store->deleteEvents(Date{100});
    EXPECT_EQ(subjects(store->events(10)), (std::vector<std::string>{"c4", "c3", "c2"}));
    // Pruning removes only events; the snapshot from time 102 survives every cut.
    store->deleteEvents(Date{1000});
    EXPECT_TRUE(store->events(10).empty());
    EXPECT_EQ(store->latestSnapshot()->takenAt, Date{102});
    // With every event gone, numbering starts over.
    store->save(smallSnapshot(103), {grantEvent(5, 103)});
    EXPECT_EQ(sequences(file), (std::vector<std::int64_t>{1}));
}

// Lists the event tables by name; the GLOB also matches a table named just StoredEvent.
std::set<std::string> eventTables(const fs::path& file) {
    SQLite::Database raw(file.string(), SQLite::OPEN_READONLY);
    SQLite::Statement query(raw, "SELECT name FROM sqlite_master WHERE type = 'table' AND name GLOB 'StoredEvent*'");
    std::set<std::string> names;
    while (query.executeStep()) {
        names.insert(query.getColumn(0).getString());
    }
    return names;
}

// Events are kept in one table per detection week; paging, counting and pruning must see them as one
// history, and pruning drops whole weeks only when every event in them is older than the cut.
TEST_F(HistoryStoreTest, KeepsOneHistoryAcrossWeeks) {
    // One week in seconds, the span of one event table.
    constexpr double week = 7 * 86400;
    {
        const auto store = open();
        // Table suffixes follow the week of detection rounded down: -1 gives week -1, week - 1
        // gives week 0, and week gives week 1. The snapshot time plays no part.
        store->save(smallSnapshot(10), {grantEvent(1, -1), grantEvent(2, 10)});
        const auto middle =
            store->save(smallSnapshot(week), {grantEvent(3, week - 1), grantEvent(4, week), grantEvent(5, week)});
        store->save(smallSnapshot(2 * week), {grantEvent(6, 2 * week + 5)});
        EXPECT_EQ(eventTables(file), (std::set<std::string>{"StoredEvent_-1", "StoredEvent_0", "StoredEvent_1",
                                                             "StoredEvent_2"}));
        EXPECT_EQ(subjects(store->events(10)), (std::vector<std::string>{"c6", "c5", "c4", "c3", "c2", "c1"}));
        // A cursor page crosses table borders: after c5 come c4, also in week 1, and then c3 in
        // week 0.
        EXPECT_EQ(subjects(store->events(2, &middle[2])), (std::vector<std::string>{"c4", "c3"}));
        // The limit is 3, but only c2 and c1 lie beyond c3.
        EXPECT_EQ(subjects(store->events(3, &middle[0])), (std::vector<std::string>{"c2", "c1"}));
        EXPECT_EQ(store->unreadCount(), 6);
        store->markAllRead();
        EXPECT_EQ(store->unreadCount(), 0);
        store->save(smallSnapshot(2 * week), {grantEvent(7, 2 * week + 6)});
        EXPECT_EQ(store->unreadCount(), 1);
    }
    struct Case {
        double cut;
        std::vector<std::string> kept;
        std::set<std::string> tables;
    };
    // The cuts run in order on one file. A cut at week + 1 deletes c4 and c5 from week 1 but keeps
    // that table, because the week runs past the cut. A cut at 1e12 drops every table.
    const Case cases[] = {
        {-1, {"c7", "c6", "c5", "c4", "c3", "c2", "c1"},
         {"StoredEvent_-1", "StoredEvent_0", "StoredEvent_1", "StoredEvent_2"}},
        // The weeks before the cut go whole; the event exactly at the cut stays.
        {week, {"c7", "c6", "c5", "c4"}, {"StoredEvent_1", "StoredEvent_2"}},
        {week + 1, {"c7", "c6"}, {"StoredEvent_1", "StoredEvent_2"}},
        {1e12, {}, {}},
    };
    // Each case reopens the store, so every cut also checks that the previous result survived
    // closing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cut);
        open()->deleteEvents(Date{c.cut});
        EXPECT_EQ(subjects(open()->events(10)), c.kept);
        EXPECT_EQ(eventTables(file), c.tables);
    }
    // A new week table after everything was pruned, and the numbering starts over.
    const auto store = open();
    // The event at 100 re-creates the week-0 table even though its snapshot is three weeks on,
    // since the table follows the event's detection time.
    store->save(smallSnapshot(3 * week), {grantEvent(8, 100)});
    EXPECT_EQ(sequences(file), (std::vector<std::int64_t>{1}));
    EXPECT_EQ(subjects(store->events(10)), (std::vector<std::string>{"c8"}));
}

TEST_F(HistoryStoreTest, KeepsOnlyTheNewestOfSeveralSnapshotRows) {
    open()->save(smallSnapshot(10), {});
    {
        SQLite::Database raw(file.string(), SQLite::OPEN_READWRITE);
        // Duplicates the row with both time columns at 50, then adds one more at 5, leaving three
        // rows. The store must read the newest, at 50, whatever the insert order.
        raw.exec("INSERT INTO StoredSnapshot SELECT 50, 50, payload FROM StoredSnapshot");
        raw.exec("INSERT INTO StoredSnapshot SELECT 5, 5, payload FROM StoredSnapshot LIMIT 1");
    }
    const auto store = open();
    EXPECT_EQ(store->lastCheckedAt(), Date{50});
    // The next save must collapse all rows to one.
    store->save(smallSnapshot(60, "/Applications/Mail.app"), {});
    SQLite::Database raw(file.string(), SQLite::OPEN_READONLY);
    EXPECT_EQ(raw.execAndGet("SELECT count(*) FROM StoredSnapshot").getInt(), 1);
    EXPECT_EQ(store->latestSnapshot(), smallSnapshot(60, "/Applications/Mail.app"));
}

TEST_F(HistoryStoreTest, AFailedSaveLeavesNoTrace) {
    const auto store = open();
    store->save(smallSnapshot(10), {grantEvent(1, 10)});

    ChangeEvent unencodable = grantEvent(3, 20);
    PermissionGrant broken = *unencodable.after()->get<PermissionGrant>();
    // A NaN time cannot be encoded, so encoding the grant must fail.
    broken.lastModified = Date{std::numeric_limits<double>::quiet_NaN()};
    unencodable = ChangeEvent(Kind::added, std::nullopt, ChangeSubject::grant(broken), Date{20});
    Snapshot brokenSnapshot = smallSnapshot(20);
    brokenSnapshot.grants.push_back(broken);

    // First a bad event after a good one in the same save, then a bad snapshot. In both, nothing
    // of the save may remain, not even the good event c2.
    for (const auto& attempt : {std::pair{smallSnapshot(20), std::vector{grantEvent(2, 20), unencodable}},
                                std::pair{brokenSnapshot, std::vector{grantEvent(2, 20)}}}) {
        try {
            store->save(attempt.first, attempt.second);
            ADD_FAILURE() << "save succeeded";
        } catch (const SnapshotStoreError& error) {
            EXPECT_EQ(error.kind(), SnapshotStoreError::Kind::encodingFailed);
            EXPECT_TRUE(std::string(error.what()).starts_with("Der Verlauf konnte nicht gespeichert werden: "));
        }
        EXPECT_EQ(store->latestSnapshot(), smallSnapshot(10));
        EXPECT_EQ(subjects(store->events(10)), (std::vector<std::string>{"c1"}));
    }
    store->save(smallSnapshot(30), {grantEvent(4, 30)});
    // Failed saves used up no sequence numbers: the next event gets 2.
    EXPECT_EQ(sequences(file), (std::vector<std::int64_t>{1, 2}));
}

TEST_F(HistoryStoreTest, UnreadablePayloads) {
    const auto store = open();
    store->save(smallSnapshot(10), {grantEvent(1, 10), grantEvent(2, 20), grantEvent(3, 30)});
    {
        SQLite::Database raw(file.string(), SQLite::OPEN_READWRITE);
        // Row 1 keeps a valid kind and time but loses both before and after; the snapshot's time
        // becomes a string.
        raw.exec("UPDATE StoredEvent_0 SET payload = '{\"kind\":\"added\",\"detectedAt\":10}' WHERE sequence = 1");
        raw.exec("UPDATE StoredSnapshot SET payload = '{\"takenAt\":\"gestern\"}'");
    }
    try {
        // Every page that reaches the broken row throws, as each row is decoded while the page is
        // built.
        store->events(10);
        ADD_FAILURE() << "events succeeded";
    } catch (const SnapshotStoreError& error) {
        EXPECT_EQ(error.kind(), SnapshotStoreError::Kind::decodingFailed);
        EXPECT_EQ(std::string(error.what()),
                  "Der gespeicherte Verlauf ist nicht lesbar: ChangeEvent braucht before oder after");
    }
    // Pages without the row still read.
    EXPECT_EQ(subjects(store->events(2)), (std::vector<std::string>{"c3", "c2"}));

    velmora::support::LogCapture capture;
    // Unlike events, an unreadable snapshot is logged once and read as absent rather than thrown.
    EXPECT_EQ(store->latestSnapshot(), std::nullopt);
    const auto lines = capture.entries();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, velmora::support::LogLevel::error);
    EXPECT_EQ(lines[0].category, "history");
    EXPECT_TRUE(lines[0].message.starts_with(
        "Letzter Snapshot nicht lesbar, wird verworfen: Der gespeicherte Verlauf ist nicht lesbar: takenAt: "))
        << lines[0].message;
    // The next save rewrites the row.
    store->save(smallSnapshot(40), {});
    EXPECT_EQ(store->latestSnapshot(), smallSnapshot(40));
}

// Writes a file of another layout at `file`.
void writeForeignDatabase(const fs::path& file, const char* sql) {
    // Opens or creates the file through SQLite and runs sql, so the result is a valid database of
    // whatever layout the statements make.
    SQLite::Database raw(file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    raw.exec(sql);
}

TEST_F(HistoryStoreTest, SetsADamagedOrForeignStoreAsideAndStartsANewOne) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::vector<std::string> companions;  // written beside the file before opening
    };
    // Each case leaves a file at the store's path that the store must not adopt. It must move the
    // file, and any companions listed, aside under the fixed suffix.
    const Case cases[] = {
        {"not a database", [](const fs::path& f) { write(f, std::string(8192, 'x')); },
         {"History.store-wal", "History.store-shm", "History.store-journal"}},
        {"damaged header",
         [](const fs::path& f) {
             // Four bytes at offset 16 of an otherwise valid database are overwritten.
             writeForeignDatabase(f, "CREATE TABLE t (x); INSERT INTO t VALUES (1);");
             std::fstream io(f, std::ios::in | std::ios::out | std::ios::binary);
             io.seekp(16);
             io.write("\x00\x01\xff\xff", 4);
         },
         {}},
        {"foreign database", [](const fs::path& f) { writeForeignDatabase(f, "CREATE TABLE Notes (text TEXT)"); }, {}},
        {"an event table of another shape",
         [](const fs::path& f) {
             { SQLiteSnapshotStore::open(f.parent_path(), fixedClock())->save(smallSnapshot(1), {}); }
             // A valid store gains a week table it did not create, with a different column shape.
             writeForeignDatabase(f, "CREATE TABLE StoredEvent_3 (id BLOB)");
         },
         {}},
        {"events of an older single-table layout",
         [](const fs::path& f) {
             { SQLiteSnapshotStore::open(f.parent_path(), fixedClock())->save(smallSnapshot(1), {}); }
             writeForeignDatabase(f, "CREATE TABLE StoredEvent (id BLOB)");
         },
         {}},
        {"another version",
         [](const fs::path& f) {
             { SQLiteSnapshotStore::open(f.parent_path(), fixedClock())->save(smallSnapshot(1), {}); }
             // The store was written with version 1.0.0; only the recorded version changes.
             writeForeignDatabase(f, "UPDATE SchemaVersion SET version = '2.0.0'");
         },
         {}},
        // No table at all, yet not a new file either.
        {"a database of only a view",
         [](const fs::path& f) { writeForeignDatabase(f, "CREATE VIEW v AS SELECT 1"); }, {}},
        {"a database whose tables were dropped",
         [](const fs::path& f) { writeForeignDatabase(f, "CREATE TABLE t (x); DROP TABLE t;"); }, {}},
        {"a database with a header but no schema",
         [](const fs::path& f) { writeForeignDatabase(f, "PRAGMA user_version = 7"); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty folder, since the case before left a new store and its
        // set-aside behind.
        fs::remove_all(directory);
        fs::create_directories(directory);
        c.make(file);
        // Companions keep their own name and get the same suffix appended, as the main file does.
        std::set<std::string> expectedNames{"History.store", "History.store" + setAsideSuffix};
        for (const auto& companion : c.companions) {
            write(directory / companion, "old " + companion);
            expectedNames.insert(companion + setAsideSuffix);
        }
        // Read before opening, to show afterwards that the set-aside is the untouched original.
        const std::string original = contentOf(file);

        velmora::support::LogCapture capture;
        const auto store = open();
        EXPECT_EQ(store->latestSnapshot(), std::nullopt);
        EXPECT_EQ(store->save(smallSnapshot(1), {grantEvent(1, 1)}).size(), 1u);

        std::set<std::string> names = namesIn(directory);
        // The new store's -wal and -shm files are left out, so only the main file and set-aside
        // names are compared.
        names.erase("History.store-wal");
        names.erase("History.store-shm");
        EXPECT_EQ(names, expectedNames);
        EXPECT_EQ(contentOf(directory / ("History.store" + setAsideSuffix)), original);
        for (const auto& companion : c.companions) {
            EXPECT_EQ(contentOf(directory / (companion + setAsideSuffix)), "old " + companion);
        }
        int logged = 0;
        for (const auto& line : capture.entries()) {
            logged += line.message.starts_with("Verlauf nicht lesbar, wird neu angelegt: ") &&
                      line.level == velmora::support::LogLevel::error;
        }
        // Exactly one error entry with that prefix per case, so the set-aside is logged once.
        EXPECT_EQ(logged, 1);
    }
}

TEST_F(HistoryStoreTest, NeverReplacesAnEarlierSetAsideFile) {
    fs::create_directories(directory);
    // An earlier set-aside journal already holds the plain suffix.
    write(directory / ("History.store-journal" + setAsideSuffix), "earlier journal");
    write(file, "first damage");
    write(directory / "History.store-journal", "hot journal");
    // One suffix is chosen for the file and its companions together, the first under which none of
    // their names exist. The plain suffix is taken by the journal, so this first damage moves both
    // file and journal to -2.
    open();
    write(file, std::string(4096, 'z'));
    // Only the main file is damaged now, yet it gets -3: its plain name is still free, but the
    // numbering goes on past -2.
    open();

    EXPECT_EQ(contentOf(directory / ("History.store-journal" + setAsideSuffix)), "earlier journal");
    EXPECT_EQ(contentOf(directory / ("History.store" + setAsideSuffix + "-2")), "first damage");
    EXPECT_EQ(contentOf(directory / ("History.store-journal" + setAsideSuffix + "-2")), "hot journal");
    EXPECT_EQ(contentOf(directory / ("History.store" + setAsideSuffix + "-3")), std::string(4096, 'z'));
    // The hot journal was moved, not copied.
    EXPECT_FALSE(fs::exists(directory / "History.store-journal"));
}

TEST_F(HistoryStoreTest, LeavesAStoreAloneThatCannotBeOpenedForOtherReasons) {
    open()->save(smallSnapshot(1), {grantEvent(1, 1)});
    // Every failure must be storeUnavailable naming the path, and no set-aside name may appear in
    // the folder.
    const auto expectUnavailable = [&](const fs::path& path, const std::string& underlying) {
        try {
            open();
            ADD_FAILURE() << "open succeeded";
        } catch (const SnapshotStoreError& error) {
            EXPECT_EQ(error.kind(), SnapshotStoreError::Kind::storeUnavailable);
            EXPECT_EQ(error.path(), path.string());
            EXPECT_TRUE(error.underlying().starts_with(underlying)) << error.underlying();
        }
        for (const auto& name : namesIn(directory)) {
            EXPECT_EQ(name.find(".defekt-"), std::string::npos) << name;
        }
    };

    {
        // Another process holds the file locked.
        SQLite::Database holder(file.string(), SQLite::OPEN_READWRITE);
        // Exclusive locking mode plus an open write transaction keeps the file locked against the
        // store's own open.
        holder.exec("PRAGMA locking_mode=EXCLUSIVE");
        holder.exec("BEGIN IMMEDIATE");
        holder.exec("UPDATE StoredEvent_0 SET isRead = 1");
        expectUnavailable(file, "Die Datenbank wird von einem anderen Prozess benutzt");
        // Rolled back, so the read marks stay as they were and the unread count is still 1.
        holder.exec("ROLLBACK");
    }
    EXPECT_EQ(open()->unreadCount(), 1);

    // In place of the file, a folder: it cannot be opened, and it is no damage either.
    fs::rename(file, folder / "kept");
    fs::create_directories(file);
    expectUnavailable(file, "Die Datenbankdatei kann nicht geöffnet werden");
    EXPECT_TRUE(fs::is_directory(file));
    fs::remove(file);
    fs::rename(folder / "kept", file);
    EXPECT_EQ(open()->unreadCount(), 1);

    // The storage directory cannot be made.
    const fs::path blocked = folder / "blocked";
    // A plain file sits where a folder should be, so the storage folder beneath it cannot be
    // created.
    write(blocked, "a file");
    try {
        SQLiteSnapshotStore::open(blocked / "Velmora");
        ADD_FAILURE() << "open succeeded";
    } catch (const SnapshotStoreError& error) {
        EXPECT_EQ(error.path(), (blocked / "Velmora").string());
    }
}

// A real store of 2000 events in 20 committed saves, closed again.
void fillStore(const fs::path& directory) {
    // Times run from 0 to 1999, all inside week 0, so all 2000 events land in StoredEvent_0, the
    // table the damage helper looks in.
    const auto store = SQLiteSnapshotStore::open(directory, fixedClock());
    for (int batch = 0; batch < 20; ++batch) {
        std::vector<ChangeEvent> events;
        for (int i = 0; i < 100; ++i) {
            events.push_back(grantEvent(batch * 100 + i, batch * 100 + i));
        }
        store->save(smallSnapshot(batch), events);
    }
}

// Overwrites the leaf page in the middle of the event table with bytes that are no page.
void damageMiddleEventPage(const fs::path& file) {
    std::int64_t page = 0;
    std::int64_t pageSize = 0;
    {
        SQLite::Database raw(file.string(), SQLite::OPEN_READONLY);
        // dbstat lists the pages of each table. Page numbers start at 1, so page p begins at byte
        // (p - 1) * pageSize.
        pageSize = raw.execAndGet("PRAGMA page_size").getInt64();
        SQLite::Statement leaves(raw,
                                 "SELECT pageno FROM dbstat WHERE name = 'StoredEvent_0' "
                                 "AND pagetype = 'leaf' ORDER BY pageno");
        std::vector<std::int64_t> pages;
        while (leaves.executeStep()) {
            pages.push_back(leaves.getColumn(0).getInt64());
        }
        // With more than ten leaves, the middle one lies well inside the table, away from the
        // header and schema pages that opening reads.
        ASSERT_GT(pages.size(), 10u);
        page = pages[pages.size() / 2];
    }
    std::fstream io(file, std::ios::in | std::ios::out | std::ios::binary);
    io.seekp((page - 1) * pageSize);
    const std::string garbage(static_cast<std::size_t>(pageSize), '\xA5');
    io.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
}

// Header and schema are fine, so the store opens; the damage shows only when an operation reads the page.
TEST_F(HistoryStoreTest, DamageFoundByAnOperationSetsTheStoreAsideOnceAndANewOneGoesOn) {
    struct Case {
        const char* name;
        std::function<void(SnapshotStore&)> operation;
    };
    const Case cases[] = {
        {"paging", [](SnapshotStore& store) { store.events(100000); }},
        {"marking all read", [](SnapshotStore& store) { store.markAllRead(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(directory);
        fillStore(directory);
        damageMiddleEventPage(file);
        // Kept to compare with the set-aside file once the store has replaced itself.
        const std::string damaged = contentOf(file);

        velmora::support::LogCapture capture;
        {
            const auto store = open();
            try {
                c.operation(*store);
                ADD_FAILURE() << "the operation succeeded";
            } catch (const HistoryDatabaseError& error) {
                // The error from the failing call still reaches the caller, although the store
                // replaces its file behind it.
                EXPECT_EQ(error.primaryCode(), 11);
                EXPECT_TRUE(std::string(error.what()).starts_with("Die Datenbankdatei ist beschädigt"))
                    << error.what();
            }
            // The same store object goes on, with a new, empty history.
            EXPECT_NO_THROW(c.operation(*store));
            EXPECT_TRUE(store->events(10).empty());
            EXPECT_EQ(store->latestSnapshot(), std::nullopt);
            EXPECT_EQ(store->save(smallSnapshot(99), {grantEvent(1, 99)}).size(), 1u);
        }
        // The file was set aside once, holding exactly the damaged content.
        EXPECT_EQ(contentOf(directory / ("History.store" + setAsideSuffix)), damaged);
        // The next launch opens the new store.
        EXPECT_EQ(subjects(open()->events(10)), (std::vector<std::string>{"c1"}));
        std::set<std::string> names = namesIn(directory);
        names.erase("History.store-wal");
        names.erase("History.store-shm");
        EXPECT_EQ(names, (std::set<std::string>{"History.store", "History.store" + setAsideSuffix}));
        int logged = 0;
        for (const auto& line : capture.entries()) {
            logged += line.message.starts_with(
                          "Verlauf nicht lesbar, wird neu angelegt: Die Datenbankdatei ist beschädigt") &&
                      line.level == velmora::support::LogLevel::error && line.category == "history";
        }
        EXPECT_EQ(logged, 1);
    }
}

// A set-aside killed between its renames leaves companions without their main file. They hold committed
// saves, and SQLite must never take them into the new store.
TEST_F(HistoryStoreTest, CompanionsLeftWithoutTheirMainFileAreSetAsideBeforeOpening) {
    // A crash image: the store while open, its last saves still in the WAL.
    const fs::path image = folder / "image";
    // The image is a copy of the store's files taken while it is open, so the WAL can hold saves
    // the main file lacks.
    fs::create_directories(image);
    {
        const auto store = open();
        for (int batch = 1; batch <= 4; ++batch) {
            std::vector<ChangeEvent> events;
            for (int i = 0; i < 25; ++i) {
                events.push_back(grantEvent(batch * 100 + i, batch));
            }
            store->save(smallSnapshot(batch), events);
        }
        for (const char* name : {"History.store", "History.store-wal", "History.store-shm"}) {
            fs::copy_file(directory / name, image / name);
        }
    }
    // The image is only useful if its WAL is non-empty.
    ASSERT_GT(fs::file_size(image / "History.store-wal"), 0u);
    // An older suffix, as a set-aside cut short after moving the main file would leave.
    const std::string earlier = ".defekt-1699999000";

    struct Case {
        const char* name;
        std::vector<std::string> left;  // the companions still under their own names
        std::vector<std::string> movedEarlier;
    };
    // In each case the main file has already moved under the earlier suffix, and the listed
    // companions remain under their own names.
    const Case cases[] = {
        {"cut short after the main file", {"History.store-wal", "History.store-shm"}, {}},
        {"cut short after the WAL", {"History.store-shm"}, {"History.store-wal"}},
        {"a rollback journal", {"History.store-journal"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(directory);
        fs::create_directories(directory);
        fs::copy_file(image / "History.store", directory / ("History.store" + earlier));
        for (const auto& name : c.movedEarlier) {
            fs::copy_file(image / name, directory / (name + earlier));
        }
        for (const auto& name : c.left) {
            // The image has no journal, so filler bytes stand in for a rollback journal.
            if (name == "History.store-journal") {
                write(directory / name, std::string(512, 'j'));
            } else {
                fs::copy_file(image / name, directory / name);
            }
        }
        const std::map<std::string, std::string> before = [&] {
            std::map<std::string, std::string> contents;
            for (const auto& name : c.left) {
                contents[name] = contentOf(directory / name);
            }
            return contents;
        }();

        velmora::support::LogCapture capture;
        {
            const auto store = open();
            // The leftover companions must not be applied to the new file, so the new store starts
            // empty.
            EXPECT_EQ(store->unreadCount(), 0);
            EXPECT_EQ(store->latestSnapshot(), std::nullopt);
            store->save(smallSnapshot(9), {grantEvent(1, 9)});
        }
        for (const auto& [name, content] : before) {
            // Every leftover companion is set aside under the current suffix, unchanged, not under
            // the earlier one.
            EXPECT_EQ(contentOf(directory / (name + setAsideSuffix)), content) << name;
        }
        int logged = 0;
        for (const auto& line : capture.entries()) {
            logged += line.message.starts_with("Verlauf nicht lesbar, wird neu angelegt: ") &&
                      line.level == velmora::support::LogLevel::error;
        }
        EXPECT_EQ(logged, 1);
        EXPECT_EQ(open()->unreadCount(), 1);

        // Put back together, the set-aside main file and WAL still hold every committed save.
        if (std::ranges::find(c.left, "History.store-wal") != c.left.end()) {
            const fs::path rejoined = folder / "rejoined";
            fs::remove_all(rejoined);
            fs::create_directories(rejoined);
            fs::copy_file(directory / ("History.store" + earlier), rejoined / "History.store");
            fs::copy_file(directory / ("History.store-wal" + setAsideSuffix), rejoined / "History.store-wal");
            EXPECT_EQ(SQLiteSnapshotStore::open(rejoined, fixedClock())->unreadCount(), 100);
        }
    }
}

// A disk without room reads as a full disk, also where SQLite reports it as an I/O error. Needs a mount
// namespace of its own (root, or user namespaces); the store is opened in a child process on a small
// file system of its own, so the mount never reaches the rest of the system.
TEST_F(HistoryStoreTest, AFullDiskAtOpeningSaysSo) {
    struct Case {
        const char* name;
        bool existingStore;
    };
    const Case cases[] = {{"a new store", false}, {"an existing store", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(directory);
        fs::create_directories(directory);
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(fds[0]);
            // A private mount namespace with recursive private propagation, then a 512k tmpfs over
            // the store folder. Exit code 77 tells the parent to skip.
            if (::unshare(CLONE_NEWNS) != 0 ||
                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("tmpfs", directory.c_str(), "tmpfs", 0, "size=512k") != 0) {
                ::_exit(77);
            }
            // Sent unchanged only if opening on the full disk succeeds, which then fails the
            // prefix check in the parent.
            std::string answer = "geöffnet";
            try {
                if (c.existingStore) {
                    SQLiteSnapshotStore::open(directory, fixedClock())
                        ->save(smallSnapshot(1), {grantEvent(1, 1)});
                }
                {
                    // Writes 4096-byte blocks until a write fails and the tmpfs is full; the
                    // stream closes at the end of the block.
                    std::ofstream fill(directory / "fill", std::ios::binary);
                    const std::string block(4096, 'f');
                    while (fill.write(block.data(), static_cast<std::streamsize>(block.size()))) {
                        fill.flush();
                    }
                }
                SQLiteSnapshotStore::open(directory, fixedClock());
            } catch (const SnapshotStoreError& error) {
                // Only the underlying message goes to the parent, which checks its prefix.
                answer = error.underlying();
            } catch (const std::exception& error) {
                answer = std::string("anderer Fehler: ") + error.what();
            }
            const ssize_t written = ::write(fds[1], answer.data(), answer.size());
            ::_exit(written == static_cast<ssize_t>(answer.size()) ? 0 : 1);
        }
        ::close(fds[1]);
        std::string answer;
        char buffer[512];
        // End of file comes once the child exits, because the parent closed its own write end
        // first.
        for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;) {
            answer.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(fds[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        // 77 means the child could not set up its mount; any other status counts.
        if (WEXITSTATUS(status) == 77) {
            GTEST_SKIP() << "Kein eigener Mount-Namensraum möglich";
        }
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_TRUE(answer.starts_with("Das Speichermedium ist voll (SQLite-Fehler ")) << answer;
    }
}

TEST(SnapshotStoreErrorTest, Texts) {
    EXPECT_STREQ(SnapshotStoreError::storeUnavailable("/tmp/x", "kaputt").what(),
                 "Der Verlauf unter „/tmp/x“ konnte nicht geöffnet werden: kaputt");
    EXPECT_STREQ(SnapshotStoreError::encodingFailed("NaN").what(), "Der Verlauf konnte nicht gespeichert werden: NaN");
    EXPECT_STREQ(SnapshotStoreError::decodingFailed("kaputt").what(),
                 "Der gespeicherte Verlauf ist nicht lesbar: kaputt");
    // Equality takes the path into account: the same message under another path compares unequal.
    EXPECT_EQ(SnapshotStoreError::storeUnavailable("/a", "x"), SnapshotStoreError::storeUnavailable("/a", "x"));
    EXPECT_FALSE(SnapshotStoreError::storeUnavailable("/a", "x") == SnapshotStoreError::storeUnavailable("/b", "x"));
}

TEST(InMemoryHistoryStoreTest, KeepsNothingBeyondItself) {
    // Two in-memory stores share no data; a save to one leaves the other empty.
    const auto first = SQLiteSnapshotStore::inMemory();
    const auto second = SQLiteSnapshotStore::inMemory();
    first->save(smallSnapshot(1), {grantEvent(1, 1)});
    EXPECT_EQ(first->unreadCount(), 1);
    EXPECT_EQ(second->unreadCount(), 0);
    EXPECT_EQ(second->latestSnapshot(), std::nullopt);
}

// Counts the page requests of the additions-since convenience.
class CountingStore final : public SnapshotStore {
  public:
    // Every virtual method forwards to this in-memory store; only the page-returning events
    // overload records anything.
    std::shared_ptr<SQLiteSnapshotStore> inner = SQLiteSnapshotStore::inMemory();
    std::vector<std::int64_t> pageSizes;

    using SnapshotStore::events;
    std::optional<Snapshot> latestSnapshot() override { return inner->latestSnapshot(); }
    std::vector<HistoryEvent> save(const Snapshot& s, const std::vector<ChangeEvent>& e) override {
        return inner->save(s, e);
    }
    void markChecked(Date at) override { inner->markChecked(at); }
    std::optional<Date> lastCheckedAt() override { return inner->lastCheckedAt(); }
    std::vector<HistoryEvent> events(std::int64_t limit, const HistoryEvent* after) override {
        auto page = inner->events(limit, after);
        pageSizes.push_back(static_cast<std::int64_t>(page.size()));
        return page;
    }
    std::int64_t unreadCount() override { return inner->unreadCount(); }
    void markAllRead() override { inner->markAllRead(); }
    void deleteEvents(Date before) override { inner->deleteEvents(before); }
};

TEST(SnapshotStoreTest, AdditionsSincePageThroughTheHistory) {
    // All events in one call share the time at and are numbered c0 upwards.
    const auto additions = [](int count, double at) {
        std::vector<ChangeEvent> events;
        for (int i = 0; i < count; ++i) {
            events.push_back(grantEvent(i, at));
        }
        return events;
    };
    struct Case {
        const char* name;
        std::vector<std::vector<ChangeEvent>> saves;
        std::size_t expectedCount;
        std::vector<std::int64_t> expectedPages;
    };
    // From these cases, the Date overload asks for pages of 200 and asks for another only after a
    // full one. So 450 additions take 200, 200 and 50, and an empty history takes one page of 0.
    const Case cases[] = {
        {"empty history", {}, 0, {0}},
        {"exactly one full page in range", {additions(10, 50), additions(200, 100)}, 200, {200, 10}},
        {"450 additions", {additions(450, 100)}, 450, {200, 200, 50}},
        {"boundary and kinds",
         {{grantEvent(1, 99.999)},
          {grantEvent(2, 100), grantEvent(3, 100, Kind::removed), grantEvent(4, 150, Kind::modified),
           grantEvent(5, 150)}},
         2,
         {5}},
    };
    for (const Case& c : cases) {
        CountingStore store;
        // Snapshots get times 1, 2 and so on, independent of the events; only event detection
        // times meet the cut.
        double taken = 0;
        for (const auto& events : c.saves) {
            store.save(smallSnapshot(++taken), events);
        }
        const auto result = store.events(Date{100});
        EXPECT_EQ(result.size(), c.expectedCount) << c.name;
        EXPECT_EQ(store.pageSizes, c.expectedPages) << c.name;
        for (std::size_t i = 0; i < result.size(); ++i) {
            EXPECT_EQ(result[i].event.kind(), Kind::added) << c.name;
            EXPECT_GE(result[i].event.detectedAt(), Date{100}) << c.name;
            if (i > 0) {
                // Results come back newest first, in the order of the pages.
                EXPECT_GE(result[i - 1].event.detectedAt(), result[i].event.detectedAt()) << c.name;
            }
        }
    }
}

}  // namespace
}  // namespace ostrakit
