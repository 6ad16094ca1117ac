/*
 * Checks how TCC permission databases are read and turned into grants: TCCDatabaseReader opens an
 * SQLite access table under a TempMac root and returns sorted TCCRows or throws a TCCReadError of
 * a given kind. FullDiskAccessProbe infers access from whether that file opens, and TCCSource
 * resolves each row's client through an AppResolving and builds PermissionGrants. writeDatabase
 * builds access tables of any column set, so optional columns, odd values and damaged or locked
 * files can be tested, and FakeResolver records every lookup to show what is resolved and how
 * often.
 */
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <variant>

#include "Ostrakit/AppMetadata/AppResolver.hpp"
#include "Ostrakit/Foundation/TempMac.hpp"
#include "Ostrakit/Scanning/AppInventorySource.hpp"
#include "Ostrakit/Scanning/FullDiskAccessProbe.hpp"
#include "Ostrakit/Scanning/StandardSources.hpp"
#include "Ostrakit/Scanning/TCCSource.hpp"
#include "Support/CancellationError.hpp"

namespace ostrakit {
namespace {

using namespace std::chrono_literals;
using testing::TempMac;
using velmora::support::Date;
using ClientType = TCCRow::ClientType;

// The system database's path inside the Mac; the user database sits under a home folder at the
// same relative path.
constexpr const char* databasePath = "/Library/Application Support/com.apple.TCC/TCC.db";

// Identities made up from what was asked, and every question counted.
class FakeResolver final : public AppResolving {
  public:
    std::vector<std::string> asked;

    AppIdentity resolve(const std::string& bundleID) override {
        asked.push_back("id:" + bundleID);
        return AppIdentity{bundleID, std::nullopt, "App " + bundleID, SigningInfo::unknown, Presence::present};
    }
    AppIdentity resolvePath(const std::string& path) override {
        asked.push_back("path:" + path);
        return AppIdentity{std::nullopt, path, "Programm " + path, SigningInfo::unknown, Presence::missing};
    }
};

// A database with an access table of the given columns (all of them text or integer, no keys), and
// rows given column by column; a value of monostate is NULL.
using Value = std::variant<std::monostate, std::int64_t, std::string>;

// Removes any earlier file first, so the table is always created anew; a leftover access table
// would make CREATE TABLE fail. The columns carry no declared type, so SQLite keeps each value as
// bound.
void writeDatabase(const TempMac& mac, const std::vector<std::string>& columns,
                   const std::vector<std::vector<Value>>& rows, const std::string& table = "access") {
    const auto file = mac.host(databasePath);
    std::filesystem::remove(file);
    SQLite::Database db(file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    std::string create = "CREATE TABLE " + table + " (";
    std::string placeholders;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        create += (i ? ", " : "") + columns[i];
        // One placeholder per column; a row shorter than the columns leaves the later parameters
        // unbound, which SQLite reads as NULL.
        placeholders += i ? ", ?" : "?";
    }
    db.exec(create + ")");
    for (const auto& row : rows) {
        SQLite::Statement insert(db, "INSERT INTO " + table + " VALUES (" + placeholders + ")");
        for (std::size_t i = 0; i < row.size(); ++i) {
            const int index = static_cast<int>(i + 1);
            if (const auto* number = std::get_if<std::int64_t>(&row[i])) {
                insert.bind(index, *number);
            } else if (const auto* text = std::get_if<std::string>(&row[i])) {
                // The length is passed explicitly, so a text with an embedded NUL byte is stored
                // whole.
                insert.bind(index, text->data(), static_cast<int>(text->size()));
            } else {
                // bind with only an index binds NULL, used for monostate.
                insert.bind(index);
            }
        }
        insert.exec();
    }
}

// Builds an expected row from Unix seconds; the default of 0 is what a missing last_modified
// column reads as.
TCCRow row(std::string service, std::string client, ClientType type, std::int64_t auth, double unix = 0,
           std::optional<std::string> target = std::nullopt) {
    return TCCRow{std::move(service), std::move(client), type, auth, Date::fromUnixTime(unix), std::move(target)};
}

// Rows come back sorted by service, AppleEvents before Camera, not in insertion order. The denied
// grant reads as auth value 0 and the camera grant's default as 2, the path client keeps its
// indirect target, and last_modified is read as Unix seconds.
TEST(TCCDatabaseReaderTests, ReadsTheAccessTableAsTheSystemWritesIt) {
    TempMac mac;
    velmora::sim::TCCGrant camera;
    camera.service = "kTCCServiceCamera";
    camera.client = "de.kamera";
    camera.lastModified = 1'700'000'000;
    mac.build().addGrant(velmora::sim::TCCScope::system, camera);
    velmora::sim::TCCGrant events;
    events.service = "kTCCServiceAppleEvents";
    events.client = "/usr/bin/osascript";
    events.clientType = velmora::sim::TCCGrant::ClientType::path;
    events.authValue = velmora::sim::TCCGrant::AuthValue::denied;
    events.indirectObject = "com.apple.finder";
    events.lastModified = 1'600'000'000;
    mac.build().addGrant(velmora::sim::TCCScope::system, events);

    EXPECT_EQ(TCCDatabaseReader(mac.sharedRoot()).rows(databasePath),
              (std::vector<TCCRow>{row("kTCCServiceAppleEvents", "/usr/bin/osascript", ClientType::path, 0,
                                       1'600'000'000, "com.apple.finder"),
                                   row("kTCCServiceCamera", "de.kamera", ClientType::bundleID, 2, 1'700'000'000)}));
}

// A missing last_modified reads as time 0 and a missing indirect column as no target. Client types
// 0 and 1 are taken as given even when they contradict the text, while 2 or NULL is decided by a
// leading slash. Rows sort by client within a service, byte-wise. An empty, NULL or "UNUSED"
// target means none, an auth value of -1 is kept as is, a NUL byte stays in the text, and an empty
// table gives no rows.
TEST(TCCDatabaseReaderTests, OptionalColumnsAndOddValuesReadAsDefined) {
    using V = std::vector<Value>;
    // The explicit length 13 keeps the NUL and the "/x" after it; a plain char pointer would stop
    // at the NUL.
    const std::string nulInside("/Apps/Echt\0/x", 13);
    struct Case {
        const char* name;
        std::vector<std::string> columns;
        std::vector<V> rows;
        std::vector<TCCRow> expected;
    };
    const std::vector<std::string> all = {"service", "client", "client_type", "auth_value", "last_modified",
                                          "indirect_object_identifier"};
    const Case cases[] = {
        {"ohne last_modified",
         {"service", "client", "client_type", "auth_value", "indirect_object_identifier"},
         {V{"kTCCServiceCamera", "de.a", std::int64_t{0}, std::int64_t{2}, "UNUSED"}},
         {row("kTCCServiceCamera", "de.a", ClientType::bundleID, 2, 0)}},
        {"ohne indirect_object_identifier",
         {"service", "client", "client_type", "auth_value", "last_modified"},
         {V{"s", "de.b", std::int64_t{0}, std::int64_t{3}, std::int64_t{5}},
          V{"s", "de.a", std::int64_t{0}, std::int64_t{1}, std::int64_t{6}}},
         {row("s", "de.a", ClientType::bundleID, 1, 6), row("s", "de.b", ClientType::bundleID, 3, 5)}},
        {"Client-Typen",
         all,
         {V{"s", "/bin/a", std::int64_t{2}, std::int64_t{2}, std::int64_t{1}, "UNUSED"},
          V{"s", "de.b", std::int64_t{2}, std::int64_t{2}, std::int64_t{1}, "UNUSED"},
          V{"s", "/bin/c", std::monostate{}, std::int64_t{2}, std::int64_t{1}, "UNUSED"},
          V{"s", "de.d", std::monostate{}, std::int64_t{2}, std::int64_t{1}, "UNUSED"},
          V{"s", "/bin/e", std::int64_t{0}, std::int64_t{2}, std::int64_t{1}, "UNUSED"},
          V{"s", "de.f", std::int64_t{1}, std::int64_t{2}, std::int64_t{1}, "UNUSED"}},
         {row("s", "/bin/a", ClientType::path, 2, 1), row("s", "/bin/c", ClientType::path, 2, 1),
          row("s", "/bin/e", ClientType::bundleID, 2, 1), row("s", "de.b", ClientType::bundleID, 2, 1),
          row("s", "de.d", ClientType::bundleID, 2, 1), row("s", "de.f", ClientType::path, 2, 1)}},
        {"Ziele",
         all,
         {V{"e", "de.a", std::int64_t{0}, std::int64_t{-1}, std::int64_t{1}, ""},
          V{"e", "de.b", std::int64_t{0}, std::int64_t{2}, std::int64_t{1}, std::monostate{}},
          V{"e", "de.c", std::int64_t{0}, std::int64_t{2}, std::int64_t{1}, "com.apple.finder"}},
         {row("e", "de.a", ClientType::bundleID, -1, 1), row("e", "de.b", ClientType::bundleID, 2, 1),
          row("e", "de.c", ClientType::bundleID, 2, 1, "com.apple.finder")}},
        {"NUL-Byte bleibt Teil des Textes",
         all,
         {V{"s", nulInside, std::int64_t{1}, std::int64_t{2}, std::int64_t{1}, "UNUSED"}},
         {row("s", nulInside, ClientType::path, 2, 1)}},
        {"leer", all, {}, {}},
    };
    for (const Case& c : cases) {
        TempMac mac;
        writeDatabase(mac, c.columns, c.rows);
        // The case name goes into the failure message.
        EXPECT_EQ(TCCDatabaseReader(mac.sharedRoot()).rows(databasePath), c.expected) << c.name;
    }
}

// A schema error lists the missing required columns in sorted order, and a missing access table
// lists all four. A file that opens but is no database, or one locked by another connection, gives
// queryFailed; a missing file or a path with a NUL byte gives cannotOpen, each with SQLite's own
// text after the prefix.
TEST(TCCDatabaseReaderTests, DamagedForeignLockedOrMissingDatabasesGiveTheirErrors) {
    struct Case {
        const char* name;
        std::function<void(TempMac&)> prepare;
        std::string path;
        TCCReadError::Kind kind;
        std::string text;
    };
    // Declared outside the cases so the lock set up in prepare lasts through the read; it is reset
    // at the end of each pass.
    std::unique_ptr<SQLite::Database> holder;
    const Case cases[] = {
        {"fehlende Spalten",
         [](TempMac& mac) { writeDatabase(mac, {"client", "client_type", "flags"}, {}); }, databasePath,
         TCCReadError::Kind::missingColumns,
         "TCC-Datenbank hat ein unbekanntes Schema, es fehlen Spalten: auth_value, service"},
        {"keine access-Tabelle",
         [](TempMac& mac) { writeDatabase(mac, {"service"}, {}, "andere"); }, databasePath,
         TCCReadError::Kind::missingColumns,
         "TCC-Datenbank hat ein unbekanntes Schema, es fehlen Spalten: auth_value, client, client_type, service"},
        {"keine Datenbank",
         [](TempMac& mac) {
             std::filesystem::remove(mac.host(databasePath));
             // A file that exists and opens but holds no SQLite data, so the failure comes at the
             // query.
             mac.build().addFile(databasePath, std::string(4096, 'x'));
         },
         databasePath, TCCReadError::Kind::queryFailed,
         "TCC-Datenbank konnte nicht gelesen werden: file is not a database"},
        {"gesperrt",
         [&holder](TempMac& mac) {
             // The TempMac already holds a database at this path, which is why the DELETE on
             // access works.
             holder = std::make_unique<SQLite::Database>(mac.host(databasePath).string(), SQLite::OPEN_READWRITE);
             // An exclusive transaction with a pending write keeps the file locked until holder is
             // reset.
             holder->exec("BEGIN EXCLUSIVE");
             holder->exec("DELETE FROM access");
         },
         databasePath, TCCReadError::Kind::queryFailed, "TCC-Datenbank konnte nicht gelesen werden: database is locked"},
        {"fehlt", [](TempMac&) {}, "/Library/Application Support/com.apple.TCC/Fehlt.db",
         TCCReadError::Kind::cannotOpen, "TCC-Datenbank konnte nicht geöffnet werden: unable to open database file"},
        {"NUL im Pfad", [](TempMac&) {}, std::string(databasePath) + std::string("\0x", 2),
         TCCReadError::Kind::cannotOpen, "TCC-Datenbank konnte nicht geöffnet werden: open failed"},
    };
    for (const Case& c : cases) {
        TempMac mac;
        c.prepare(mac);
        try {
            TCCDatabaseReader(mac.sharedRoot(), 10ms).rows(c.path);
            // Reached only when rows returned instead of throwing.
            ADD_FAILURE() << c.name << ": kein Fehler";
        } catch (const TCCReadError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.name;
            EXPECT_EQ(error.what(), c.text) << c.name;
        }
        // Full Disk Access is missing only where the file could not be opened at all.
        const FullDiskAccessProbe probe(c.path, TCCDatabaseReader(mac.sharedRoot(), 10ms));
        // A damaged or locked file still proves it could be opened, so only cannotOpen means no
        // Full Disk Access.
        EXPECT_EQ(probe.hasFullDiskAccess().get(), c.kind != TCCReadError::Kind::cannotOpen) << c.name;
        holder.reset();
    }
}

// Each distinct client and type is resolved once: /bin/b once for two rows, de.a once as a bundle
// ID and once as a path, since one row has type 1, and the NUL path never. Grant ids are scope,
// service and client joined by bars, plus the target when there is one; the two microphone grants
// share an id and both stay. Auth 0 maps to Denied, 2 to Allowed, 3 to Limited, and 1 and -4 to
// Unknown carrying the number.
TEST(TCCSourceTests, ResolvesEachClientOnceAndBuildsGrants) {
    TempMac mac;
    const std::string nulPath("/Apps/Echt\0/x", 13);
    writeDatabase(mac, {"service", "client", "client_type", "auth_value", "last_modified", "indirect_object_identifier"},
                  {
                      {"kTCCServiceCamera", "de.a", std::int64_t{0}, std::int64_t{2}, std::int64_t{100}, "UNUSED"},
                      {"kTCCServiceMicrophone", "de.a", std::int64_t{0}, std::int64_t{0}, std::int64_t{100}, "UNUSED"},
                      {"kTCCServiceMicrophone", "de.a", std::int64_t{1}, std::int64_t{1}, std::int64_t{100}, "UNUSED"},
                      {"kTCCServicePhotos", "/bin/b", std::int64_t{1}, std::int64_t{3}, std::int64_t{100}, "UNUSED"},
                      {"kTCCServiceAppleEvents", "/bin/b", std::int64_t{1}, std::int64_t{-4}, std::int64_t{100},
                       "com.apple.finder"},
                      {"kTCCServiceCamera", nulPath, std::int64_t{1}, std::int64_t{2}, std::int64_t{100}, "UNUSED"},
                  });
    const auto resolver = std::make_shared<FakeResolver>();
    const TCCSource source(TCCDatabaseLocation::system(), TCCDatabaseReader(mac.sharedRoot()), resolver);
    EXPECT_EQ(source.id(), SourceID::tccSystem());

    const InventoryContribution contribution = source.collect({});
    EXPECT_EQ(resolver->asked, (std::vector<std::string>{"path:/bin/b", "id:de.a", "path:de.a"}));
    std::vector<std::string> ids;
    std::vector<AuthValue> values;
    for (const PermissionGrant& grant : contribution.grants) {
        ids.push_back(grant.id());
        values.push_back(grant.authValue);
        EXPECT_EQ(grant.scope, TCCScope::system);
        EXPECT_EQ(grant.lastModified, Date::fromUnixTime(100));
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"system|kTCCServiceAppleEvents|/bin/b|com.apple.finder",
                                             "system|kTCCServiceCamera|" + nulPath,
                                             "system|kTCCServiceCamera|de.a", "system|kTCCServiceMicrophone|de.a",
                                             "system|kTCCServiceMicrophone|de.a", "system|kTCCServicePhotos|/bin/b"}));
    EXPECT_EQ(values, (std::vector<AuthValue>{AuthValue::Unknown{-4}, AuthValue::Allowed{}, AuthValue::Allowed{},
                                              AuthValue::Denied{}, AuthValue::Unknown{1}, AuthValue::Limited{}}));
    // The path comes from the resolver's answer for /bin/b.
    EXPECT_EQ(contribution.grants[0].client.path, "/bin/b");
    // The client with a NUL byte was never looked up and names no path.
    EXPECT_EQ(contribution.grants[1].client.path, std::nullopt);
    // Presence is unknown rather than the missing that the resolver would have given.
    EXPECT_EQ(contribution.grants[1].client.presence, Presence::unknown);
    EXPECT_TRUE(contribution.installedApps.empty() && contribution.limitations.empty());
}

// A read error leaves collect as the TCCReadError itself, and a stop requested before collect
// throws CancellationError. The same source then collects normally, with no grants, so a cancelled
// run leaves nothing that spoils the next.
TEST(TCCSourceTests, FailedReadAndCancellationFailTheSource) {
    TempMac mac;
    const auto resolver = std::make_shared<FakeResolver>();
    const TCCSource missing({"/Library/Fehlt.db", TCCScope::system}, TCCDatabaseReader(mac.sharedRoot()), resolver);
    EXPECT_THROW(missing.collect({}), TCCReadError);
    std::stop_source stop;
    stop.request_stop();
    const TCCSource present(TCCDatabaseLocation::system(), TCCDatabaseReader(mac.sharedRoot()), resolver);
    EXPECT_THROW(present.collect(stop.get_token()), velmora::support::CancellationError);
    EXPECT_TRUE(present.collect({}).grants.empty());
}

TEST(TCCSourceTests, StandardListsReadTheSystemDatabaseAndTheUserOnesOnlyWhenAsked) {
    TempMac mac;
    const auto resolver = std::make_shared<FakeResolver>();
    const TCCDatabaseReader reader(mac.sharedRoot());
    // The reference dynamic_cast throws std::bad_cast if any listed source is not a TCCSource.
    const auto describe = [](const std::vector<std::shared_ptr<const InventorySource>>& sources) {
        std::vector<std::string> texts;
        for (const auto& source : sources) {
            texts.push_back(source->id().rawValue + " " +
                            dynamic_cast<const TCCSource&>(*source).database().path);
        }
        return texts;
    };
    // When asked, the user database of the Mac's home comes first, then the system one; otherwise
    // only the system database is listed.
    EXPECT_EQ(describe(TCCSource::standard(reader, resolver, true, mac.root())),
              (std::vector<std::string>{"tcc.user /Users/anna" + std::string(databasePath),
                                        "tcc.system " + std::string(databasePath)}));
    EXPECT_EQ(describe(TCCSource::standard(reader, resolver, false, mac.root())),
              (std::vector<std::string>{"tcc.system " + std::string(databasePath)}));

    // The app inventory is passed in ready-made, and StandardSources lists it last.
    const auto apps = std::make_shared<const AppInventorySource>(
        mac.sharedRoot(), AppInventorySource::defaultRoots(mac.root()), nullptr, HomebrewCaskIndex::defaultCaskrooms(),
        nullptr);
    std::vector<std::string> ids;
    for (const auto& source :
         StandardSources::sources(mac.sharedRoot(), nullptr, resolver, nullptr, [] { return Date{0}; }, apps)) {
        ids.push_back(source->id().rawValue);
    }
    // The standard list holds only the system TCC database, never a user one, followed by launchd,
    // btm, the security posture and the apps.
    EXPECT_EQ(ids, (std::vector<std::string>{"tcc.system", "launchd", "btm", "security.posture", "apps"}));
}

TEST(FullDiskAccessProbeTests, LinksToTheFullDiskAccessPane) {
    // The link opens the privacy pane for full disk access in System Settings.
    EXPECT_EQ(FullDiskAccessProbe::settingsURL(),
              "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles");
}

}  // namespace
}  // namespace ostrakit
