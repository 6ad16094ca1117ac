/*
 * Tests LegacyDataMigration, which once moves the earlier app's data folder to the current storage
 * folder and copies a setting from the earlier defaults suite into the current one. The fixture
 * builds each migration from a temp simulated Mac, two in-memory settings stores, an atomic flag
 * saying whether the earlier app runs, a quit-request counter and a manual clock. The remaining
 * standard functions come from a simulated workspace. run returns an outcome kind such as moved,
 * nothingToMigrate, alreadyMigrated, legacyAppRunning or failed with a message. The tests check
 * the folders, both settings stores and the lines logged under the "migration" category.
 */
#include "Ostrakit/Foundation/LegacyDataMigration.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <mutex>

#include "Ostrakit/Foundation/SettingsStore.hpp"
#include "Platform/UserDefaults.hpp"
#include "Platform/Workspace.hpp"
#include "Simulator/RunningAppsState.hpp"
#include "Simulator/StateFile.hpp"
#include "tests/Ostrakit/Foundation/TempMac.hpp"

namespace ostrakit {
namespace {

using namespace std::chrono_literals;
using ostrakit::testing::TempMac;
using velmora::support::LogCapture;
using velmora::support::LogLevel;
using velmora::support::ManualContinuousClock;
using velmora::support::PlistValue;
using Kind = LegacyDataMigration::StorageOutcome::Kind;
using Outcome = LegacyDataMigration::StorageOutcome;

// In-memory settings store. A mutex guards the map because some tests run the migration on a
// second thread while the test thread reads results.
class MemorySettings final : public SettingsStore {
  public:
    std::optional<PlistValue> object(std::string_view key) const override {
        std::lock_guard lock(mutex_);
        auto found = values_.find(std::string(key));
        return found == values_.end() ? std::nullopt : std::optional<PlistValue>(found->second);
    }
    // A nullopt value erases the key. Every call counts as a write, so tests can tell a copy from
    // no write at all.
    void set(std::optional<PlistValue> value, std::string_view key) override {
        std::lock_guard lock(mutex_);
        ++writes;
        if (value) {
            values_.insert_or_assign(std::string(key), std::move(*value));
        } else {
            values_.erase(std::string(key));
        }
    }
    int writes = 0;

  private:
    mutable std::mutex mutex_;
    std::map<std::string, PlistValue> values_;
};

// Fixed Mac paths of the earlier and the current data folder. The standard configuration is
// expected to yield exactly these.
constexpr const char* legacyPath = "/Users/anna/Library/Application Support/Tessaloure";
constexpr const char* currentPath = "/Users/anna/Library/Application Support/Velmora";

class LegacyDataMigrationTest : public ::testing::Test {
  protected:
    // Passing false leaves legacyDefaults unset, which stands for an earlier suite that cannot be
    // opened. The lambdas capture this, so a returned migration must not outlive the fixture.
    LegacyDataMigration migration(bool legacyDefaults = true) {
        LegacyDataMigration result;
        result.root = mac.sharedRoot();
        result.legacyDirectory = legacyPath;
        result.currentDirectory = currentPath;
        if (legacyDefaults) {
            result.legacyDefaults = legacy;
        }
        result.defaults = current;
        // Reads the atomic flag on each call, so a test can change the answer while run polls on
        // another thread.
        result.isLegacyAppRunning = [this] { return legacyRunning.load(); };
        result.quitLegacyApp = [this] { ++quitRequests; };
        result.clock = clock;
        // Tests that replace move assign it after this call, so their own function is the one
        // used.
        result.fillStandardFunctions(
            std::make_shared<velmora::platform::SimulatedWorkspace>(mac.sharedRoot(), "de.quenlid.Velmora"));
        return result;
    }

    // Keeps only the migration category, so log lines from other subsystems do not disturb the
    // expected lists.
    std::vector<std::string> messages(const LogCapture& capture) const {
        std::vector<std::string> result;
        for (const auto& entry : capture.entries()) {
            if (entry.category == "migration") {
                result.push_back(entry.message);
            }
        }
        return result;
    }

    TempMac mac;
    std::shared_ptr<MemorySettings> legacy = std::make_shared<MemorySettings>();
    std::shared_ptr<MemorySettings> current = std::make_shared<MemorySettings>();
    std::atomic<bool> legacyRunning{false};
    std::atomic<int> quitRequests{0};
    std::shared_ptr<ManualContinuousClock> clock = std::make_shared<ManualContinuousClock>();
};

// First start: both the top-level file and the nested backup arrive under the current folder, and
// the earlier folder is gone. The setting is copied but also left in the earlier suite. No quit
// request is sent because the earlier app is not running.
TEST_F(LegacyDataMigrationTest, firstStartMovesTheWholeFolderAndCopiesTheSetting) {
    mac.build().addFile(std::string(legacyPath) + "/History.store", "verlauf");
    mac.build().addFile(std::string(legacyPath) + "/Backups/a.plist", "sicherung");
    legacy->set(PlistValue(true), "onboardingCompleted");

    LogCapture capture;
    EXPECT_EQ(migration().run(), Outcome::of(Kind::moved));

    EXPECT_FALSE(std::filesystem::exists(mac.host(legacyPath)));
    EXPECT_EQ(velmora::sim::readHostFile(mac.host(std::string(currentPath) + "/History.store")), "verlauf");
    EXPECT_EQ(velmora::sim::readHostFile(mac.host(std::string(currentPath) + "/Backups/a.plist")),
              "sicherung");
    EXPECT_EQ(current->object("onboardingCompleted"), PlistValue(true));
    EXPECT_EQ(legacy->object("onboardingCompleted"), PlistValue(true));
    // Two log lines, data first and settings second. The earlier path is shown with a tilde for
    // the home folder.
    EXPECT_EQ(messages(capture),
              (std::vector<std::string>{"Daten aus ~/Library/Application Support/Tessaloure übernommen",
                                        "Einstellungen übernommen: onboardingCompleted"}));
    EXPECT_EQ(quitRequests, 0);

    // A later start finds the target and never touches anything again.
    EXPECT_EQ(migration().run(), Outcome::of(Kind::nothingToMigrate));
}

// Only a real directory at the earlier path counts as a source. A plain file there, or a symlink
// even to a folder, gives nothingToMigrate. Anything at the target, even a plain file or a
// dangling link, gives alreadyMigrated and leaves the earlier folder in place. No case logs
// anything.
TEST_F(LegacyDataMigrationTest, whatLiesAtBothPlacesDecidesWhetherThereIsAnythingToMove) {
    struct Case {
        const char* name;
        std::function<void(velmora::sim::MacBuilder&)> setUp;
        Kind expected;
    };
    const std::vector<Case> cases{
        {"no earlier folder", [](auto&) {}, Kind::nothingToMigrate},
        {"the earlier folder is a file", [](auto& b) { b.addFile(legacyPath, "x"); }, Kind::nothingToMigrate},
        {"the earlier folder is a link to a folder",
         [](auto& b) {
             b.addDirectory("/Users/Shared/Echt");
             b.addSymlink(legacyPath, "/Users/Shared/Echt");
         },
         Kind::nothingToMigrate},
        {"both folders exist",
         [](auto& b) {
             b.addDirectory(legacyPath);
             b.addDirectory(currentPath);
         },
         Kind::alreadyMigrated},
        {"the target is a plain file",
         [](auto& b) {
             b.addDirectory(legacyPath);
             b.addFile(currentPath, "x");
         },
         Kind::alreadyMigrated},
        {"the target is a dangling link",
         [](auto& b) {
             b.addDirectory(legacyPath);
             b.addSymlink(currentPath, "/nirgends");
         },
         Kind::alreadyMigrated},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Each case gets its own Mac. The migration's root is switched to it, and move is rebound
        // to rename inside that root, so no case touches the fixture's Mac.
        TempMac fresh;
        testCase.setUp(fresh.build());
        auto run = migration();
        run.root = fresh.sharedRoot();
        run.move = [&](const std::string& from, const std::string& to) {
            LegacyDataMigration::renameInRoot(fresh.root(), from, to);
        };
        LogCapture capture;
        EXPECT_EQ(run.run(), Outcome::of(testCase.expected));
        EXPECT_TRUE(messages(capture).empty());
        if (testCase.expected == Kind::alreadyMigrated) {
            EXPECT_TRUE(std::filesystem::is_directory(fresh.host(legacyPath)));
        }
    }
}

// The earlier app is still running, so run asks it to quit and then polls on the manual clock. It
// runs on another thread so the test can step the clock.
TEST_F(LegacyDataMigrationTest, theEarlierAppIsAskedOnceToQuitAndWaitedForUpToItsTimeLimit) {
    mac.build().addDirectory(legacyPath);
    legacyRunning = true;
    auto quitting = migration();
    quitting.quitTimeout = 15s;
    auto result = std::async(std::launch::async, [&] { return quitting.run(); });
    // It quits after two polls.
    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advance(200ms);
    ASSERT_TRUE(clock->waitForSleepers(1));
    legacyRunning = false;
    clock->advance(200ms);
    EXPECT_EQ(result.get(), Outcome::of(Kind::moved));
    // One quit request in total, not one per poll.
    EXPECT_EQ(quitRequests, 1);
}

// The earlier app never quits. A single 15s advance carries the clock past the deadline during one
// sleep, and run gives up with legacyAppRunning.
TEST_F(LegacyDataMigrationTest, anEarlierAppThatStaysLeavesTheFolderButTheSettingIsStillTakenOver) {
    mac.build().addDirectory(legacyPath);
    legacy->set(PlistValue(false), "onboardingCompleted");
    legacyRunning = true;
    LogCapture capture;
    auto result = std::async(std::launch::async, [&] { return migration().run(); });
    // Polling, still running: the deadline passes during one pause and the next look gives up.
    ASSERT_TRUE(clock->waitForSleepers(1));
    // A short real-time wait checks that run is blocked on the manual clock instead of finishing
    // on its own.
    EXPECT_NE(result.wait_for(50ms), std::future_status::ready);
    clock->advance(15s);
    EXPECT_EQ(result.get(), Outcome::of(Kind::legacyAppRunning));
    EXPECT_EQ(quitRequests, 1);
    // The folder stays where it was and no target is created. The stored false still counts as a
    // value and is copied.
    EXPECT_TRUE(std::filesystem::is_directory(mac.host(legacyPath)));
    EXPECT_FALSE(std::filesystem::exists(mac.host(currentPath)));
    EXPECT_EQ(current->object("onboardingCompleted"), PlistValue(false));
    EXPECT_EQ(messages(capture),
              (std::vector<std::string>{"Tessaloure hat sich nicht beendet – Daten nicht übernommen",
                                        "Einstellungen übernommen: onboardingCompleted"}));
}

// The thrown text becomes the failed outcome's message and is embedded in the log line. The
// earlier folder and its file are kept unchanged.
TEST_F(LegacyDataMigrationTest, aFailedMoveKeepsTheOldFolderAndALaterStartReportsAlreadyMigrated) {
    mac.build().addFile(std::string(legacyPath) + "/History.store", "verlauf");
    auto failing = migration();
    failing.move = [](const std::string&, const std::string&) {
        throw std::runtime_error("Kein Platz auf dem Volume");
    };
    LogCapture capture;
    EXPECT_EQ(failing.run(), Outcome::failed("Kein Platz auf dem Volume"));
    EXPECT_EQ(messages(capture),
              (std::vector<std::string>{
                  "Daten aus ~/Library/Application Support/Tessaloure nicht übernommen (Kein "
                  "Platz auf dem Volume); beginne mit leerem Ablageort, der alte Ordner bleibt "
                  "erhalten"}));
    EXPECT_EQ(velmora::sim::readHostFile(mac.host(std::string(legacyPath) + "/History.store")), "verlauf");

    // The start goes on and the instance lock creates the storage directory; the next start does not
    // try again and leaves the old folder alone.
    mac.build().addDirectory(currentPath);
    // Once the target exists, a later run reports alreadyMigrated and does not move the earlier
    // folder again.
    EXPECT_EQ(migration().run(), Outcome::of(Kind::alreadyMigrated));
    EXPECT_TRUE(std::filesystem::exists(mac.host(std::string(legacyPath) + "/History.store")));
}

// The failure text names a host path of the temp folder. The logged line is expected to show the
// matching Mac path instead.
TEST_F(LegacyDataMigrationTest, aFailureIsLoggedWithMacPathsWhereItsTextNamesHostPaths) {
    mac.build().addFile(std::string(legacyPath) + "/History.store", "verlauf");
    auto failing = migration();
    const std::string hostFolder = mac.host(std::string(legacyPath)).string();
    failing.move = [hostFolder](const std::string&, const std::string&) {
        throw std::runtime_error("„" + hostFolder + "“ ist belegt");
    };
    LogCapture capture;
    failing.run();
    EXPECT_EQ(messages(capture),
              (std::vector<std::string>{"Daten aus ~/Library/Application Support/Tessaloure nicht übernommen "
                                        "(„/Users/anna/Library/Application Support/Tessaloure“ ist belegt); "
                                        "beginne mit leerem Ablageort, der alte Ordner bleibt erhalten"}));
}

// The target's parent would have to be created where a plain file already lies. The failed message
// is expected to name that file's path, and the earlier folder is kept.
TEST_F(LegacyDataMigrationTest, aParentThatCannotBeMadeFailsWithItsDescription) {
    mac.build().addDirectory(legacyPath);
    auto run = migration();
    run.currentDirectory = "/Users/Shared/Datei/Velmora";
    mac.build().addFile("/Users/Shared/Datei", "kein Ordner");
    const auto outcome = run.run();
    EXPECT_EQ(outcome.kind, Kind::failed);
    EXPECT_NE(outcome.message.find("/Users/Shared/Datei"), std::string::npos) << outcome.message;
    EXPECT_TRUE(std::filesystem::is_directory(mac.host(legacyPath)));
}

// A value is copied only when the current store lacks the key, the earlier store has it and the
// earlier suite is configured. In that case there is exactly one write and one log line. A stored
// false counts as present and is not overwritten.
TEST_F(LegacyDataMigrationTest, settingsAreTakenOverOnlyWhereTheCurrentDefaultsLackThem) {
    struct Case {
        const char* name;
        std::optional<PlistValue> earlier;
        std::optional<PlistValue> currentValue;
        bool withLegacyDefaults;
        std::optional<PlistValue> expected;
        bool logged;
    };
    const std::vector<Case> cases{
        {"copied when missing", PlistValue(true), std::nullopt, true, PlistValue(true), true},
        {"the current true wins", PlistValue(false), PlistValue(true), true, PlistValue(true), false},
        {"the current false wins", PlistValue(true), PlistValue(false), true, PlistValue(false), false},
        {"nothing earlier", std::nullopt, std::nullopt, true, std::nullopt, false},
        {"the earlier suite cannot be opened", PlistValue(true), std::nullopt, false, std::nullopt, false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Fresh stores per case. migration() reads the legacy and current members when it is
        // called, so the new objects are the ones used.
        legacy = std::make_shared<MemorySettings>();
        current = std::make_shared<MemorySettings>();
        legacy->set(testCase.earlier, "onboardingCompleted");
        current->set(testCase.currentValue, "onboardingCompleted");
        // Taken after the setup writes, so only writes made by run are counted.
        const int writesBefore = current->writes;
        LogCapture capture;
        // No earlier folder exists in these cases, so the folder part always reports
        // nothingToMigrate while the settings part still runs.
        EXPECT_EQ(migration(testCase.withLegacyDefaults).run(), Outcome::of(Kind::nothingToMigrate));
        EXPECT_EQ(current->object("onboardingCompleted"), testCase.expected);
        EXPECT_EQ(current->writes - writesBefore, testCase.logged ? 1 : 0);
        EXPECT_EQ(messages(capture).size(), testCase.logged ? 1u : 0u);
    }
}

// The standard configuration reads the earlier suite from the user preference scope and quits the
// earlier app through the simulated workspace.
TEST_F(LegacyDataMigrationTest,
       theStandardConfigurationReadsTheEarlierSuiteAndQuitsTheEarlierAppThroughTheWorkspace) {
    mac.build().addFile(std::string(legacyPath) + "/History.store", "verlauf");
    mac.build().addPreference(velmora::sim::PreferenceScope::user, "de.quenlid.Tessaloure",
                              PlistValue(PlistValue::Dictionary{{"onboardingCompleted", true}}));
    velmora::sim::RunningAppsState::App tessaloure;
    tessaloure.bundleIdentifier = "de.quenlid.Tessaloure";
    tessaloure.path = "/Applications/Tessaloure.app";
    velmora::sim::RunningAppsState::add(mac.host("/"), tessaloure);

    auto workspace =
        std::make_shared<velmora::platform::SimulatedWorkspace>(mac.sharedRoot(), "de.quenlid.Velmora");
    auto standard = LegacyDataMigration::standard(mac.sharedRoot(), workspace);
    EXPECT_EQ(standard.legacyDirectory, legacyPath);
    EXPECT_EQ(standard.currentDirectory, currentPath);
    // The default time limit is 15 seconds, compared as nanoseconds.
    EXPECT_EQ(standard.quitTimeout, std::chrono::nanoseconds(15s));
    EXPECT_EQ(standard.run(), Outcome::of(Kind::moved));

    // The running-apps list is empty after run, which shows the quit request went through the
    // workspace.
    EXPECT_TRUE(velmora::sim::RunningAppsState::read(mac.host("/")).apps.empty());
    EXPECT_EQ(velmora::platform::UserDefaults(mac.root(), "de.quenlid.Velmora").object("onboardingCompleted"),
              PlistValue(true));
    EXPECT_EQ(velmora::sim::readHostFile(mac.host(std::string(currentPath) + "/History.store")), "verlauf");
}

}  // namespace
}  // namespace ostrakit
