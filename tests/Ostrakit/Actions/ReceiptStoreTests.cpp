/*
 * Tests ReceiptStore, which keeps removal receipts as a JSON array in one file under a simulated
 * Mac root, with an injected clock and identifier source. An unreadable file makes every read and
 * remove throw and is left as it is. Only add sets it aside under a new name and starts a fresh
 * list. Writes go through dot-prefixed temporary files in the same folder, and the next write
 * removes stale ones. The last test runs this program again as a child writer, kills it mid-write
 * and checks the cleanup.
 */
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "../Foundation/ChildTestProcess.hpp"
#include "../Foundation/TempMac.hpp"
#include "Ostrakit/Actions/ReceiptStore.hpp"
#include "Ostrakit/Foundation/StorageLocation.hpp"
#include "Platform/SystemRoot.hpp"
#include "Support/FileDescriptor.hpp"
#include "Support/FileIO.hpp"
#include "Support/Log.hpp"

namespace ostrakit {
namespace {

namespace fs = std::filesystem;
using velmora::support::Date;
using velmora::support::UUID;

// Mac path of the default location, as the first test confirms through defaultLocation.
constexpr const char* receiptsFile = "/Users/anna/Library/Application Support/Velmora/Receipts.json";

// Every byte is 0xAB except the last, so the uppercase text form ends in n's two hex digits; for
// example n = 1 ends in "AB01".
UUID uuidNumbered(std::uint8_t n) {
    UUID uuid;
    uuid.bytes.fill(0xAB);
    uuid.bytes[15] = n;
    return uuid;
}

// Positional fields: label, backup path, isPrivileged false, wasEnabled true and wasLoaded true,
// as the expected JSON below spells out.
const RemovalReceipt agentReceipt{
    "de.example.agent",
    "/Users/anna/Library/Application Support/Velmora/Backups/20260101-000000-000/"
    "LaunchAgents/de.example.agent.plist",
    false, true, true};

class ReceiptStoreTests : public ::testing::Test {
  protected:
    // The clock is fixed. Identifiers come from next, counting up from 1, unless a test sets
    // identifiers.
    std::unique_ptr<ReceiptStore> makeStore(std::string url = receiptsFile) {
        return std::make_unique<ReceiptStore>(
            mac.sharedRoot(), std::move(url), [] { return Date{800000000}; },
            [this] { return identifiers ? identifiers() : uuidNumbered(next++); });
    }
    std::string fileText(const std::string& macPath = receiptsFile) const {
        // Reads at most 1 MiB of the host file behind the Mac path.
        return velmora::support::readFile(mac.host(macPath), 1 << 20);
    }
    void writeFile(const std::string& text, const std::string& macPath = receiptsFile) {
        fs::create_directories(mac.host(macPath).parent_path());
        std::ofstream(mac.host(macPath), std::ios::binary) << text;
    }
    std::vector<std::string> folderEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(mac.host(receiptsFile).parent_path())) {
            names.push_back(entry.path().filename().string());
        }
        std::ranges::sort(names);
        return names;
    }
    template <class Call>
    std::optional<ReceiptStoreError> errorOf(Call&& call) {
        try {
            call();
        } catch (const ReceiptStoreError& error) {
            return error;
        }
        return std::nullopt;
    }

    testing::TempMac mac;
    std::uint8_t next = 1;
    std::function<UUID()> identifiers;
};

TEST_F(ReceiptStoreTests, TheFirstReceiptCreatesTheFolderAndTheFileInItsExactForm) {
    EXPECT_EQ(ReceiptStore::defaultLocation(mac.root()), receiptsFile);
    auto store = makeStore();
    EXPECT_TRUE(store->allEntries().empty());
    EXPECT_EQ(store->entry(uuidNumbered(1)), std::nullopt);
    // Reading on a missing file yields nothing and creates no folder.
    EXPECT_FALSE(fs::exists(mac.host(receiptsFile).parent_path()));

    // Without an event ID the entry has none, and its removedAt is the given date, not the store's
    // clock.
    const ReceiptEntry first = store->add(agentReceipt, "de.example.agent", Date{789012345.25});
    const ReceiptEntry second = store->add(
        RemovalReceipt{"de.example.daemon", "/Library/Application Support/Velmora/Backups/x/d.plist", true,
                       false, false},
        "de.example.daemon", Date{789012400}, uuidNumbered(0xEE));
    EXPECT_EQ(first.id, uuidNumbered(1));
    EXPECT_EQ(first.eventID, std::nullopt);
    // Exact form: keys sorted, " : " separators, two-space indent, escaped slashes, the fraction
    // of removedAt kept, no trailing newline, and eventID omitted when absent.
    EXPECT_EQ(
        fileText(),
        "[\n"
        "  {\n"
        "    \"id\" : \"ABABABAB-ABAB-ABAB-ABAB-ABABABABAB01\",\n"
        "    \"label\" : \"de.example.agent\",\n"
        "    \"receipt\" : {\n"
        "      \"backupPath\" : \"\\/Users\\/anna\\/Library\\/Application Support\\/Velmora\\/Backups\\/"
        "20260101-000000-000\\/LaunchAgents\\/de.example.agent.plist\",\n"
        "      \"isPrivileged\" : false,\n"
        "      \"label\" : \"de.example.agent\",\n"
        "      \"wasEnabled\" : true,\n"
        "      \"wasLoaded\" : true\n"
        "    },\n"
        "    \"removedAt\" : 789012345.25\n"
        "  },\n"
        "  {\n"
        "    \"eventID\" : \"ABABABAB-ABAB-ABAB-ABAB-ABABABABABEE\",\n"
        "    \"id\" : \"ABABABAB-ABAB-ABAB-ABAB-ABABABABAB02\",\n"
        "    \"label\" : \"de.example.daemon\",\n"
        "    \"receipt\" : {\n"
        "      \"backupPath\" : \"\\/Library\\/Application Support\\/Velmora\\/Backups\\/x\\/d.plist\",\n"
        "      \"isPrivileged\" : true,\n"
        "      \"label\" : \"de.example.daemon\",\n"
        "      \"wasEnabled\" : false,\n"
        "      \"wasLoaded\" : false\n"
        "    },\n"
        "    \"removedAt\" : 789012400\n"
        "  }\n"
        "]");

    // A new store reads back the same entries; newest first.
    auto reread = makeStore();
    // Sorted newest removedAt first, so the second receipt (789012400) comes before the first.
    EXPECT_EQ(reread->allEntries(), (std::vector<ReceiptEntry>{second, first}));
    EXPECT_EQ(reread->entry(first.id), first);

    reread->remove(first.id);
    EXPECT_EQ(makeStore()->allEntries(), std::vector<ReceiptEntry>{second});
}

TEST_F(ReceiptStoreTests, ReadingIgnoresUnknownMembersKeepsFileOrderForEqualTimesAndRemovesEveryCopy) {
    // Two entries share an ID in different letter case. Two others have equal removedAt, and an
    // unknown member and a null eventID are mixed in.
    writeFile(R"([
      {"id": "abababab-abab-abab-abab-abababab0001", "label": "a", "removedAt": 5, "eventID": null, "extra": 1,
       "receipt": {"label": "a", "backupPath": "/b/a", "isPrivileged": false, "wasEnabled": true, "wasLoaded": false}},
      {"id": "ABABABAB-ABAB-ABAB-ABAB-ABABABAB0002", "label": "b", "removedAt": 5,
       "receipt": {"label": "b", "backupPath": "/b/b", "isPrivileged": false, "wasEnabled": true, "wasLoaded": false}},
      {"id": "abababab-abab-abab-abab-abababab0001", "label": "c", "removedAt": 9,
       "receipt": {"label": "c", "backupPath": "/b/c", "isPrivileged": true, "wasEnabled": true, "wasLoaded": true}}
    ])");
    auto store = makeStore();
    std::vector<std::string> labels;
    for (const ReceiptEntry& entry : store->allEntries()) {
        labels.push_back(entry.label);
        EXPECT_EQ(entry.eventID, std::nullopt);
    }
    // c (9) is newest. a and b share 5 and keep their file order.
    EXPECT_EQ(labels, (std::vector<std::string>{"c", "a", "b"}));
    // Parsing ignores letter case. entry returns the copy earliest in the file (a), not the newest
    // (c).
    EXPECT_EQ(store->entry(*UUID::parse("ABABABAB-ABAB-ABAB-ABAB-ABABABAB0001"))->label, "a");

    // Removes both copies. The rewrite keeps neither the unknown member nor the null eventID.
    store->remove(*UUID::parse("ABABABAB-ABAB-ABAB-ABAB-ABABABAB0001"));
    const std::string written = fileText();
    EXPECT_EQ(written.find("extra"), std::string::npos);
    EXPECT_EQ(written.find("eventID"), std::string::npos);
    ASSERT_EQ(makeStore()->allEntries().size(), 1u);
    EXPECT_EQ(makeStore()->allEntries()[0].label, "b");
}

TEST_F(ReceiptStoreTests, RemoveOnAMissingFileWritesAnEmptyList) {
    // Removing from a missing file still writes the file, as an empty array.
    makeStore()->remove(uuidNumbered(9));
    EXPECT_EQ(fileText(), "[]");
}

TEST_F(ReceiptStoreTests, AnUnreadableFileIsReportedUntouchedAndOnlyAddSetsItAside) {
    const std::string entryWithout =
        R"([{"id": "ABABABAB-ABAB-ABAB-ABAB-ABABABAB0002", "label": "b", "removedAt": 5,
        "receipt": {"label": "b", "backupPath": "/b", "isPrivileged": false, "wasEnabled": true}}])";
    const std::vector<std::pair<const char*, std::string>> contents{
        {"empty", ""},
        {"not JSON", "{ kaputt"},
        {"no wasLoaded", entryWithout},
        {"malformed UUID", R"([{"id": "nope", "label": "b", "removedAt": 5, "receipt": {"label": "b",
            "backupPath": "/b", "isPrivileged": false, "wasEnabled": true, "wasLoaded": true}}])"},
        {"wrong type", R"([{"id": "ABABABAB-ABAB-ABAB-ABAB-ABABABAB0002", "label": "b", "removedAt": "5",
            "receipt": {"label": "b", "backupPath": "/b", "isPrivileged": false, "wasEnabled": true,
            "wasLoaded": true}}])"},
        {"an object", "{}"},
    };
    for (const auto& [name, content] : contents) {
        SCOPED_TRACE(name);
        // Clears the folder for each case, so set-aside files from earlier cases do not show up in
        // folderEntries.
        fs::remove_all(mac.host(receiptsFile).parent_path());
        writeFile(content);
        auto store = makeStore();
        // Asked twice to show that the error persists and the file stays as written.
        for (int round = 0; round < 2; ++round) {
            const auto error = errorOf([&] { store->allEntries(); });
            ASSERT_TRUE(error);
            EXPECT_EQ(error->kind(), ReceiptStoreError::Kind::unreadable);
            EXPECT_TRUE(std::string(error->what()).starts_with("Wiederherstellungsbelege nicht lesbar: "));
        }
        EXPECT_TRUE(errorOf([&] { store->entry(uuidNumbered(2)); }));
        EXPECT_TRUE(errorOf([&] { store->remove(uuidNumbered(2)); }));
        EXPECT_EQ(fileText(), content);

        // Moves the identifier counter so the added entry cannot clash with IDs used earlier.
        next = 0x10;
        velmora::support::LogCapture log;
        const ReceiptEntry added = store->add(agentReceipt, "de.example.agent", Date{1});
        // The name carries the fixed clock's time and the leading hex of a fresh identifier. That
        // part is the same for every uuidNumbered value.
        const std::string setAside = "Receipts.unreadable-20260509T061320Z-ABABABAB.json";
        EXPECT_EQ(folderEntries(), (std::vector<std::string>{"Receipts.json", setAside}));
        EXPECT_EQ(fileText(std::string("/Users/anna/Library/Application Support/Velmora/") + setAside),
                  content);
        EXPECT_EQ(store->allEntries(), std::vector<ReceiptEntry>{added});
        EXPECT_EQ(makeStore()->allEntries(), std::vector<ReceiptEntry>{added});
        bool logged = false;
        for (const auto& entry : log.entries()) {
            if (entry.category == "receipts" && entry.level == velmora::support::LogLevel::error &&
                entry.message.starts_with("Unlesbare Belegdatei beiseitegelegt (") &&
                entry.message.ends_with("): /Users/anna/Library/Application Support/Velmora/" + setAside)) {
                logged = true;
            }
        }
        EXPECT_TRUE(logged);
    }
}

// With a constant identifier the second set-aside would get the first one's name. add then fails
// as unwritable, and both files stay as they were.
TEST_F(ReceiptStoreTests, ASetAsideNeverReplacesAnEarlierOne) {
    // Every fresh identifier is the same, so the second set-aside name is taken by the first.
    identifiers = [] { return uuidNumbered(1); };
    writeFile("kaputt eins");
    makeStore()->add(agentReceipt, "a", Date{1});
    writeFile("kaputt zwei");
    auto store = makeStore();
    const auto error = errorOf([&] { store->add(agentReceipt, "b", Date{2}); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), ReceiptStoreError::Kind::unwritable);
    EXPECT_TRUE(
        std::string(error->what())
            .starts_with("Wiederherstellungsbeleg nicht gespeichert: Unlesbare Belegdatei ließ sich nicht "
                         "beiseitelegen: "))
        << error->what();
    const std::string setAside =
        "/Users/anna/Library/Application Support/Velmora/Receipts.unreadable-20260509T061320Z-ABABABAB.json";
    EXPECT_EQ(fileText(setAside), "kaputt eins");
    EXPECT_EQ(fileText(), "kaputt zwei");
    EXPECT_TRUE(errorOf([&] { store->allEntries(); }));
}

// The unreadable marker and the suffix are put before the extension; without one, the name ends in
// a bare dot.
TEST_F(ReceiptStoreTests, AFileWithoutExtensionIsSetAsideWithATrailingDot) {
    const std::string url = "/Users/anna/Library/Application Support/Velmora/Receipts";
    writeFile("kaputt", url);
    makeStore(url)->add(agentReceipt, "a", Date{1});
    EXPECT_EQ(
        fileText(
            "/Users/anna/Library/Application Support/Velmora/Receipts.unreadable-20260509T061320Z-ABABABAB."),
        "kaputt");
}

TEST_F(ReceiptStoreTests, AFileThatCannotBeReadIsNamedByItsMacPath) {
    // A folder where the file should be.
    fs::create_directories(mac.host(receiptsFile));
    const auto error = errorOf([&] { makeStore()->allEntries(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), ReceiptStoreError::Kind::unreadable);
    const std::string text = error->what();
    // The message quotes the Mac path and never the host path behind it.
    EXPECT_NE(text.find("„/Users/anna/Library/Application Support/Velmora/Receipts.json“"), std::string::npos)
        << text;
    EXPECT_EQ(text.find(mac.host("/").string()), std::string::npos) << text;
}

TEST_F(ReceiptStoreTests, AFailedWriteKeepsTheChangeForTheNextWrite) {
    // A file where the folder should be: nothing can be written beneath it.
    const std::string blocked = "/Users/anna/Library/Application Support/Blocked/Receipts.json";
    mac.build().addFile("/Users/anna/Library/Application Support/Blocked", "kein Ordner");
    mac.build().flush();
    auto store = makeStore(blocked);
    const auto error = errorOf([&] { store->add(agentReceipt, "a", Date{1}); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), ReceiptStoreError::Kind::unwritable);
    // The failed add is still held in memory, so this store counts the entry.
    EXPECT_EQ(store->allEntries().size(), 1u);

    fs::remove(mac.host("/Users/anna/Library/Application Support/Blocked"));
    store->add(agentReceipt, "b", Date{2});
    // Once the obstacle is gone, the next write stores both the earlier change and the new one.
    EXPECT_EQ(makeStore(blocked)->allEntries().size(), 2u);
}

// The temporary files of writes cut short go with the next write; what only looks like one stays.
TEST_F(ReceiptStoreTests, TheNextWriteRemovesOnlyItsOwnStaleTemporaryFiles) {
    const std::string folderPath = "/Users/anna/Library/Application Support/Velmora";
    const fs::path folder = mac.host(folderPath);
    struct Planted {
        std::string name;
        bool removed;
    };
    // Only ".Receipts.json.tmp-" followed by exactly six letters or digits is removed. Five or
    // seven characters, an underscore, an added suffix, a missing leading dot or another base name
    // all stay.
    const Planted planted[] = {
        {".Receipts.json.tmp-AbC123", true},
        {".Receipts.json.tmp-zz9ZZ0", true},
        {".Receipts.json.tmp-abc12", false},
        {".Receipts.json.tmp-abc1234", false},
        {".Receipts.json.tmp-ab_123", false},
        {".Receipts.json.tmp-AbC123.bak", false},
        {"Receipts.json.tmp-AbC123", false},
        {".Settings.json.tmp-AbC123", false},
        {".Receipts.jsonx.tmp-AbC123", false},
        {"Receipts.unreadable-20260101T000000Z-ABCDEF12.json", false},
    };
    for (const Planted& item : planted) {
        writeFile("halb geschrieben", folderPath + "/" + item.name);
    }
    // A folder and a link by such a name are no temporary file, nor is one in another folder.
    fs::create_directory(folder / ".Receipts.json.tmp-Ordner");
    fs::create_symlink("Receipts.json", folder / ".Receipts.json.tmp-Link00");
    writeFile("fremd", "/Users/anna/Library/Application Support/.Receipts.json.tmp-AbC123");

    auto store = makeStore();
    store->add(agentReceipt, "de.example.agent", Date{1});
    for (const Planted& item : planted) {
        EXPECT_EQ(!fs::exists(folder / item.name), item.removed) << item.name;
    }
    EXPECT_TRUE(fs::is_directory(folder / ".Receipts.json.tmp-Ordner"));
    EXPECT_TRUE(fs::is_symlink(folder / ".Receipts.json.tmp-Link00"));
    EXPECT_TRUE(fs::exists(mac.host("/Users/anna/Library/Application Support/.Receipts.json.tmp-AbC123")));
    EXPECT_EQ(makeStore()->allEntries().size(), 1u);
}

// The child finds its progress pipe as descriptor 3, as the variable set below says.
constexpr const char* writerRootVariable = "VELMORA_RECEIPTS_WRITER_ROOT";
constexpr const char* writerProgressVariable = "VELMORA_RECEIPTS_WRITER_FD";

// The writer: this test program started again with only this test selected. It adds receipts until it
// is killed and reports each finished one on a pipe.
TEST(ReceiptStoreWriterChild, AddsUntilKilled) {
    // Without both variables, as in a normal run, the writer skips.
    const char* root = std::getenv(writerRootVariable);
    const char* progress = std::getenv(writerProgressVariable);
    if (root == nullptr || progress == nullptr) {
        GTEST_SKIP() << "runs only as the writer of WritesKilledMidwayLeaveNothingBehindTheNextWrite";
    }
    const int fd = std::atoi(progress);
    // Uses the real system root over the host folder, with the store's own clock and identifiers.
    ReceiptStore store(std::make_shared<velmora::platform::SystemRoot>(root), receiptsFile);
    for (;;) {
        store.add(agentReceipt, "de.example.agent", Date{800000000});
        // Once the parent closes its end of the pipe, the write fails and the writer stops.
        if (::write(fd, "+", 1) < 0) {
            return;
        }
    }
}

TEST_F(ReceiptStoreTests, WritesKilledMidwayLeaveNothingBehindTheNextWrite) {
    // A list long enough that each write takes a while.
    std::vector<ReceiptEntry> entries;
    // i is 8 bits and wraps after 255, so the 4000 entries reuse 256 IDs. They only make the file
    // large.
    for (std::uint8_t i = 0; entries.size() < 4000; ++i) {
        entries.push_back(
            ReceiptEntry{uuidNumbered(i), agentReceipt, "de.example.agent", Date{1}, std::nullopt});
    }
    // Written directly as the store encodes it, so the child's first add has to read and rewrite
    // all 4000 entries.
    writeFile(ReceiptStore::encode(entries));
    mac.build().flush();
    const fs::path folder = mac.host(receiptsFile).parent_path();
    const auto leftovers = [&] {
        int count = 0;
        for (const auto& entry : fs::directory_iterator(folder)) {
            // Counts every name with the temporary prefix, whatever follows it.
            count += entry.path().filename().string().starts_with(".Receipts.json.tmp-");
        }
        return count;
    };

    const std::vector<std::string> variables{std::string(writerRootVariable) + "=" + mac.host("/").string(),
                                             std::string(writerProgressVariable) + "=3"};
    // The writer is killed the moment a write's temporary file appears, so the kill lands inside that
    // write. A kill timed from the writes before it hit the short stretch in which a write keeps its
    // temporary file only now and then: in the sanitized build not in hundreds of kills.
    const velmora::support::FileDescriptor creations(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    ASSERT_TRUE(creations.valid());
    ASSERT_GE(::inotify_add_watch(creations.get(), folder.c_str(), IN_CREATE), 0);
    // Drains the non-blocking inotify queue and reports whether any created name had the temporary
    // prefix.
    const auto temporaryFileCreated = [&] {
        alignas(inotify_event) char events[4096];
        bool created = false;
        for (ssize_t got; (got = ::read(creations.get(), events, sizeof events)) > 0;) {
            for (ssize_t offset = 0; offset < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + offset);
                created |= event->len > 0 && std::string_view(event->name).starts_with(".Receipts.json.tmp-");
                // Each event is a header plus len name bytes, so the next event starts after both.
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return created;
    };
    int kills = 0;
    // Repeats until a killed write leaves a temporary file behind, giving up after 300 kills.
    while (leftovers() == 0 && kills < 300) {
        const auto writer =
            testing::ChildTestProcess::start("ReceiptStoreWriterChild.AddsUntilKilled", variables);
        ASSERT_GT(writer.pid, 0);
        // One receipt written first, so the store holds more than it started with.
        char done = 0;
        ASSERT_EQ(::read(writer.progress, &done, 1), 1) << "the writer ended on its own";
        // Throws away the events of the first write, so only a later write's temporary file
        // triggers the kill.
        temporaryFileCreated();
        for (bool created = false; !created;) {
            pollfd watched[] = {{creations.get(), POLLIN, 0}, {writer.progress, POLLIN, 0}};
            ASSERT_GT(::poll(watched, 2, 60'000), 0) << "no write began within a minute";
            created = temporaryFileCreated();
            // A finished receipt is read off the pipe so poll does not keep waking on it. A
            // hang-up reads zero bytes and fails the test.
            if (!created && (watched[1].revents & (POLLIN | POLLHUP)) != 0) {
                ASSERT_EQ(::read(writer.progress, &done, 1), 1) << "the writer ended on its own";
            }
        }
        ASSERT_EQ(::kill(writer.pid, SIGKILL), 0);
        int status = 0;
        // Reaps the child before the next round starts a new one.
        ASSERT_EQ(::waitpid(writer.pid, &status, 0), writer.pid);
        ::close(writer.progress);
        ++kills;
    }
    ASSERT_GT(leftovers(), 0) << "no write was cut short in " << kills << " kills";

    auto store = makeStore();
    const std::size_t before = store->allEntries().size();
    // Every child finished at least one add before it was killed, so the list has grown beyond the
    // 4000 entries.
    EXPECT_GT(before, entries.size());
    store->add(agentReceipt, "de.example.agent", Date{2});
    // One normal add removes every leftover and keeps all entries plus the new one.
    EXPECT_EQ(leftovers(), 0);
    EXPECT_EQ(makeStore()->allEntries().size(), before + 1);
}

}  // namespace
}  // namespace ostrakit
