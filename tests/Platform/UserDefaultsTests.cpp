/*
 * Tests UserDefaults against a throwaway root whose simulated directory file names a console user
 * with a home folder but no preferences folder. Each store() call builds a new UserDefaults on
 * that root, with a clock that returns the fixture's fixed now, so the names of kept-aside files
 * are predictable. Tests write through one instance and read back through another instance or
 * straight from the plist file. They check that values round-trip, removals persist, outside edits
 * are seen and merged, unreadable files are kept aside, suites stay separate, bad input changes
 * nothing and concurrent writes lose no key.
 */
#include "Platform/UserDefaults.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "Support/FileIO.hpp"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;
using support::Date;
using support::PlistValue;
using namespace std::string_literals;

// Suite name used by most tests; plist() turns it into the file name under the user's preferences
// folder.
constexpr const char* suite = "de.quenlid.Velmora";

// A root whose console user anna has a home but no Library/Preferences folder yet.
class UserDefaultsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The pid plus the current test's name gives each test in each process its own root, so
        // parallel runs never share files.
        root = fs::temp_directory_path() / ("userdefaults-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier aborted run with the same pid and test name may have left behind.
        fs::remove_all(root);
        // Only the home is created and Library/Preferences is left out, so tests can check that
        // the first write creates it.
        fs::create_directories(root / "Users/anna");
        fs::create_directories(root / ".simulator");
        // The directory file ties the console user to a home path given as on the simulated
        // machine; the store resolves it below the root.
        std::ofstream(root / ".simulator/directory.json")
            << R"({"consoleUser":"anna","users":[{"name":"anna","uid":501,"gid":20,"home":"/Users/anna"}]})";
    }
    void TearDown() override { fs::remove_all(root); }

    std::unique_ptr<UserDefaults> store(const std::string& suiteName = suite) {
        // The clock lambda captures this and reads now at each call, so a change to now after
        // construction still reaches the store.
        return std::make_unique<UserDefaults>(SystemRoot(root), suiteName, UserDefaults::defaultLogger(),
                                              [this] { return now; });
    }
    fs::path preferences() const { return root / "Users/anna/Library/Preferences"; }
    fs::path plist(const std::string& suiteName = suite) const {
        return preferences() / (suiteName + ".plist");
    }
    // Sorted so comparisons with expected name lists do not depend on directory iteration order.
    std::vector<std::string> preferenceFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(preferences())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path root;
    Date now = Date::fromUnixTime(1709294400.0);  // 2024-03-01 12:00:00 UTC
};

// Covers each PlistValue kind, including non-ASCII text, a fractional date, bytes up to 255 and
// nested containers; the writer is destroyed in its own scope before the file is inspected.
TEST_F(UserDefaultsTest, everyKindOfValueSurvivesAFreshStoreThroughTheFile) {
    const std::pair<std::string, PlistValue> values[] = {
        {"onboardingCompleted", true},
        {"helperRegisteredBuild", 42},
        {"negative", -7},
        {"name", "Grüße"},
        {"lastScan", Date{730000000.5}},
        {"blob", PlistValue::Data{0, 1, 2, 255}},
        {"list", PlistValue::Array{"a", 1, false}},
        {"dict", PlistValue::Dictionary{{"inner", PlistValue::Array{2.5}}}},
    };
    ASSERT_FALSE(fs::exists(preferences()));
    {
        auto writer = store();
        for (const auto& [key, value] : values) {
            writer->set(value, key);
        }
    }
    // The folder was created and the file is a binary plist of the user, readable by any plist reader.
    ASSERT_TRUE(fs::is_regular_file(plist()));
    // Reads at most 1 << 20 bytes and checks the eight-byte binary plist header.
    EXPECT_EQ(support::readFile(plist(), 1 << 20).substr(0, 8), "bplist00");
    // Masking with perms::all drops special bits, so the file must be readable and writable by its
    // owner and by nobody else.
    EXPECT_EQ((fs::status(plist()).permissions() & fs::perms::all),
              fs::perms::owner_read | fs::perms::owner_write);
    // Equal size shows that no keys beyond the eight given were written.
    EXPECT_EQ(PlistValue::readFromFile(plist(), 1 << 20).dictionary()->size(), std::size(values));

    auto reader = store();
    for (const auto& [key, value] : values) {
        EXPECT_EQ(reader->object(key), value) << key;
    }
    EXPECT_EQ(reader->object("missing"), std::nullopt);
    // macPath gives the path as seen on the simulated machine, without the temporary root in
    // front.
    EXPECT_EQ(reader->macPath(), "/Users/anna/Library/Preferences/de.quenlid.Velmora.plist");
}

// Setting nullopt deletes the key both in the store and in the file, while other keys stay.
TEST_F(UserDefaultsTest, anAbsentValueRemovesTheKey) {
    auto defaults = store();
    defaults->set(true, "onboardingCompleted");
    defaults->set(1, "other");
    defaults->set(std::nullopt, "onboardingCompleted");
    EXPECT_EQ(defaults->object("onboardingCompleted"), std::nullopt);
    // A new store knows only the file, so this shows that the removal was written and not just
    // cached.
    EXPECT_EQ(store()->object("onboardingCompleted"), std::nullopt);
    EXPECT_EQ(store()->object("other"), PlistValue(1));
    EXPECT_EQ(PlistValue::readFromFile(plist(), 1 << 20).get("onboardingCompleted"), nullptr);
}

// Another writer replaces the file behind the store; object() must reflect the file, not an older
// copy.
TEST_F(UserDefaultsTest, changesWrittenByAnotherProcessAreSeen) {
    auto defaults = store();
    defaults->set(false, "onboardingCompleted");
    EXPECT_EQ(defaults->object("onboardingCompleted"), PlistValue(false));

    // The `defaults` tool writes XML as often as binary; both are read.
    PlistValue(PlistValue::Dictionary{{"onboardingCompleted", true}, {"fromTool", "x"}})
        .writeToFile(plist(), support::PlistFormat::xml);
    EXPECT_EQ(defaults->object("onboardingCompleted"), PlistValue(true));

    // Our next write keeps what the other writer stored.
    defaults->set(3, "mine");
    // Reading the raw file shows that set merged into the file's current contents instead of
    // writing back the store's older view.
    auto onDisk = PlistValue::readFromFile(plist(), 1 << 20);
    ASSERT_TRUE(onDisk.stringForKey("fromTool"));
    EXPECT_EQ(*onDisk.stringForKey("fromTool"), "x");
    EXPECT_EQ(onDisk.get("mine")->integer(), 3);

    // Once the file is gone the store reports nothing, so no cached value outlives it.
    fs::remove(plist());
    EXPECT_EQ(defaults->object("mine"), std::nullopt);
}

// Not a plist, a plist whose root is no dictionary, a corrupt binary plist and an empty file must
// all be handled the same way.
TEST_F(UserDefaultsTest, anUnreadableFileIsKeptAsideBeforeTheFirstWrite) {
    const std::string unreadable[] = {
        "not a plist at all",
        PlistValue(PlistValue::Array{1, 2}).serialize(support::PlistFormat::xml),  // no dictionary
        "bplist00\x01\x02garbage"s,
        "",
    };
    for (const auto& content : unreadable) {
        SCOPED_TRACE(content);
        // Recreating the folder each round keeps an earlier round's kept-aside copy out of the
        // file listing.
        fs::remove_all(preferences());
        fs::create_directories(preferences());
        support::writeFileAtomically(plist(), content);

        support::LogCapture capture;
        auto defaults = store();
        EXPECT_EQ(defaults->object("onboardingCompleted"), std::nullopt);
        // Reading, and removing a key it does not have, leave the file alone.
        defaults->set(std::nullopt, "onboardingCompleted");
        // Equal bytes show that the removal of an absent key neither rewrote nor moved the
        // unreadable file.
        EXPECT_EQ(support::readFile(plist(), 1 << 20), content);

        defaults->set(true, "onboardingCompleted");
        // The first real write renames the old file with an unreadable- suffix built from the
        // injected clock's time, then writes a new plist.
        EXPECT_EQ(preferenceFiles(),
                  (std::vector<std::string>{"de.quenlid.Velmora.plist",
                                            "de.quenlid.Velmora.plist.unreadable-20240301T120000"}));
        EXPECT_EQ(
            support::readFile(preferences() / "de.quenlid.Velmora.plist.unreadable-20240301T120000", 1 << 20),
            content);
        EXPECT_EQ(store()->object("onboardingCompleted"), PlistValue(true));

        bool toldUnreadable = false;
        bool toldKept = false;
        // Only substrings are matched, so the wording around the two phrases can change.
        for (const auto& entry : capture.entries()) {
            toldUnreadable |= entry.message.find("nicht lesbar") != std::string::npos;
            toldKept |= entry.message.find("aufbewahrt") != std::string::npos;
        }
        EXPECT_TRUE(toldUnreadable);
        EXPECT_TRUE(toldKept);
    }
}

// Both writes happen at the same fixed now, so the second kept-aside name would clash with the
// first and needs the -2 suffix.
TEST_F(UserDefaultsTest, aSecondUnreadableFileInTheSameSecondGetsItsOwnName) {
    fs::create_directories(preferences());
    support::writeFileAtomically(plist(), "first");
    store()->set(1, "a");
    support::writeFileAtomically(plist(), "second");
    store()->set(2, "a");
    EXPECT_EQ(preferenceFiles(),
              (std::vector<std::string>{"de.quenlid.Velmora.plist",
                                        "de.quenlid.Velmora.plist.unreadable-20240301T120000",
                                        "de.quenlid.Velmora.plist.unreadable-20240301T120000-2"}));
    // The first copy still holding its content shows that the second did not overwrite it.
    EXPECT_EQ(support::readFile(preferences() / "de.quenlid.Velmora.plist.unreadable-20240301T120000", 100),
              "first");
}

// A write to one suite creates only that suite's file; the default suite's file never appears.
TEST_F(UserDefaultsTest, suitesAreSeparateFiles) {
    auto current = store();
    auto earlier = store("de.quenlid.Tessaloure");
    earlier->set(true, "onboardingCompleted");
    EXPECT_EQ(current->object("onboardingCompleted"), std::nullopt);
    EXPECT_TRUE(fs::exists(plist("de.quenlid.Tessaloure")));
    EXPECT_FALSE(fs::exists(plist()));
}

// A string with an embedded NUL, as value or as key, is refused; the file bytes and the earlier
// value stay unchanged.
TEST_F(UserDefaultsTest, aValueThatCannotBeStoredChangesNothing) {
    auto defaults = store();
    defaults->set("kept", "name");
    const std::string before = support::readFile(plist(), 1 << 20);
    // The s literal keeps the NUL inside the std::string; a plain C string would end before it.
    defaults->set(PlistValue("with\0nul"s), "name");
    defaults->set(1, "key\0nul"s);
    EXPECT_EQ(defaults->object("name"), PlistValue("kept"));
    EXPECT_EQ(support::readFile(plist(), 1 << 20), before);
}

TEST_F(UserDefaultsTest, suitesThatCannotBeOpenedAreAbsent) {
    // Empty and dot names, names with path separators and an embedded NUL are rejected: open
    // returns nullptr and the constructor throws.
    for (const std::string& name : {""s, "."s, ".."s, "../../etc/x"s, "a/b"s, "a\0b"s}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(UserDefaults::open(SystemRoot(root), name), nullptr);
        EXPECT_THROW(UserDefaults(SystemRoot(root), name), UserDefaultsError);
    }
    // Without the directory file there is no console user home, so even a valid suite cannot be
    // opened.
    fs::remove(root / ".simulator/directory.json");
    EXPECT_EQ(UserDefaults::open(SystemRoot(root), suite), nullptr);
}

// Four threads each set ten distinct keys through one shared store while also reading; each of the
// forty keys must reach the file.
TEST_F(UserDefaultsTest, concurrentWritersLoseNoKey) {
    auto defaults = store();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value so each thread keeps its own index, while defaults is shared by
        // reference.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                defaults->set(i, "t" + std::to_string(t) + "-" + std::to_string(i));
                (void)defaults->object("t0-0");
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // A new store reads only the file, so an update lost between threads would show up as a
    // missing key.
    auto reader = store();
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(reader->object("t" + std::to_string(t) + "-" + std::to_string(i)), PlistValue(i));
        }
    }
}

}  // namespace
}  // namespace velmora::platform
