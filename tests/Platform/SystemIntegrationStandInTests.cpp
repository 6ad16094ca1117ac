#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <tuple>

#include <SQLiteCpp/SQLiteCpp.h>

#include "Platform/ActivationChannel.hpp"
#include "Platform/FinderEvents.hpp"
#include "Platform/MacScreen.hpp"
#include "Platform/ServiceManager.hpp"
#include "Platform/SimulatorState.hpp"
#include "Platform/VolumeStatistics.hpp"
#include "Platform/Workspace.hpp"
#include "Simulator/MacBuilder.hpp"
#include "Simulator/RunningAppsState.hpp"
#include "Simulator/StateFile.hpp"
#include "Support/Log.hpp"
#include "tests/Platform/MacScreenRecords.hpp"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class StandInTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place, so the pattern string becomes the created folder's
        // path. A failure stops the test before anything else runs.
        std::string pattern = (fs::temp_directory_path() / "velmora-standin-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        sim::MacBuilder::Options options;
        options.toolLinks = false;
        builder = std::make_unique<sim::MacBuilder>(folder_ / "root", options);
        root = std::make_shared<const SystemRoot>(folder_ / "root");
    }
    void TearDown() override {
        builder.reset();
        // Removal errors go into this code and are ignored, so a teardown problem does not fail
        // the test.
        std::error_code error;
        fs::remove_all(folder_, error);
    }

    fs::path folder_;
    std::unique_ptr<sim::MacBuilder> builder;
    std::shared_ptr<const SystemRoot> root;
};

// Polls up to 500 times at 10 ms, about five seconds, then tries once more after the last sleep.
// This lets a slow background thread still be observed.
bool eventually(const std::function<bool()>& condition) {
    for (int i = 0; i < 500; ++i) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    return condition();
}

TEST_F(StandInTest, activationReachesOnlyTheListenerOfTheSameRootAndOnlyWithTheFixedMessage) {
    // Atomic because the listener's callback runs on another thread than the checks.
    std::atomic<int> activations{0};
    std::string problem;
    auto listener = ActivationChannel::listen(
        *root, [&] { ++activations; }, problem);
    ASSERT_NE(listener, nullptr) << problem;

    const auto path = ActivationChannel::socketPath(*root);
    ASSERT_TRUE(path);
    struct stat status {};
    ASSERT_EQ(::lstat(path->parent_path().c_str(), &status), 0);
    // The socket's folder must be accessible only to its owner.
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    EXPECT_TRUE(ActivationChannel::requestActivation(*root));
    EXPECT_TRUE(eventually([&] { return activations == 1; }));

    // Another simulated Mac has no listener.
    const SystemRoot other(folder_ / "elsewhere");
    EXPECT_FALSE(ActivationChannel::requestActivation(other));

    // Anything but the one message is dropped.
    for (const std::string& junk :
         {std::string("hallo\n"), std::string(ActivationChannel::message) + "x", std::string()}) {
        // Each connection bypasses requestActivation to send raw bytes: text that is no message,
        // the message with one byte too many, and nothing at all.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copying one byte less than the buffer keeps the zeroed last byte as the terminator.
        std::strncpy(address.sun_path, path->c_str(), sizeof(address.sun_path) - 1);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::send(fd, junk.data(), junk.size(), MSG_NOSIGNAL);
        ::close(fd);
    }
    // A real request after the junk still counts, so the junk neither counted nor stopped the
    // listener.
    EXPECT_TRUE(ActivationChannel::requestActivation(*root));
    EXPECT_TRUE(eventually([&] { return activations == 2; }));
    // Waits a little longer to catch any late activation the junk might have caused.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(activations, 2);

    // Destroying the listener stops it and removes its socket file, so later requests find nobody.
    listener.reset();
    EXPECT_FALSE(ActivationChannel::requestActivation(*root));
    EXPECT_FALSE(fs::exists(*path));
}

TEST_F(StandInTest, volumeFlagsComeFromStatfsWithTheSimulatorsTableLaidOver) {
    builder->addFile("/Users/anna/Documents/a.txt", "a");
    builder->addFile("/Volumes/Server/Ordner/b.txt", "b");
    builder->addFile("/Volumes/Server/Lokal/c.txt", "c");
    builder->addFile("/Volumes/CD/d.txt", "d");
    // The table marks /Volumes/Server as remote and a mount nested inside it as local. The
    // trailing slash on the nested entry must not stop it from matching.
    sim::VolumeTable::add(builder->root(),
                          {.mountPoint = "/Volumes/Server", .local = false, .readOnly = false});
    sim::VolumeTable::add(builder->root(),
                          {.mountPoint = "/Volumes/Server/Lokal/", .local = true, .readOnly = false});
    sim::VolumeTable::add(builder->root(), {.mountPoint = "/Volumes/CD", .local = true, .readOnly = true});

    constexpr auto local = VolumeStatistics::localFlag;
    constexpr auto readOnly = VolumeStatistics::readOnlyFlag;
    // A path under no table entry keeps the flags statfs reports for the host file, which here are
    // expected to be local only.
    EXPECT_EQ(VolumeStatistics::mountFlags(*root, "/Users/anna/Documents/a.txt"),
              std::optional<std::uint32_t>(local));
    // The longest matching mount point wins: Ordner lies under the remote entry only, while Lokal
    // lies under the nested local one.
    EXPECT_EQ(VolumeStatistics::mountFlags(*root, "/Volumes/Server/Ordner/b.txt"),
              std::optional<std::uint32_t>(0));
    EXPECT_EQ(VolumeStatistics::mountFlags(*root, "/Volumes/Server/Lokal/c.txt"),
              std::optional<std::uint32_t>(local));
    EXPECT_EQ(VolumeStatistics::mountFlags(*root, "/Volumes/CD/d.txt"),
              std::optional<std::uint32_t>(local | readOnly));
    builder->addFile("/Volumes/ServerX/e.txt", "e");  // not below "/Volumes/Server"
    // Matching goes by whole path components, so ServerX falls back to statfs.
    EXPECT_EQ(VolumeStatistics::mountFlags(*root, "/Volumes/ServerX/e.txt"),
              std::optional<std::uint32_t>(local));
    // A missing file gives no flags at all.
    EXPECT_EQ(VolumeStatistics::mountFlags(*root, "/Users/anna/fehlt"), std::nullopt);
}

TEST_F(StandInTest, theFinderRenamesOnAClashAndStopsAtAMissingItemOrAnInjectedFault) {
    // Count 1 keeps the name, and higher counts insert " N" before the last extension. A leading
    // dot alone is no extension, and only the final suffix of archiv.tar.gz moves.
    EXPECT_EQ(SimulatedFinder::trashName("Bericht.txt", 1), "Bericht.txt");
    EXPECT_EQ(SimulatedFinder::trashName("Bericht.txt", 2), "Bericht 2.txt");
    EXPECT_EQ(SimulatedFinder::trashName("Foo.app", 3), "Foo 3.app");
    EXPECT_EQ(SimulatedFinder::trashName(".hidden", 2), ".hidden 2");
    EXPECT_EQ(SimulatedFinder::trashName("Ordner", 2), "Ordner 2");
    EXPECT_EQ(SimulatedFinder::trashName("archiv.tar.gz", 2), "archiv.tar 2.gz");

    SimulatedFinder finder(root, "de.quenlid.Velmora");
    builder->addFile("~/Library/Caches/a", "a");
    builder->addFile("~/Library/Caches/b", "b");
    builder->addFile("~/Library/Caches/c", "c");
    // Moving stops at the first missing item: a is trashed, b stays where it was, and the
    // fileNotFound code is returned.
    EXPECT_EQ(finder.moveToTrash({"/Users/anna/Library/Caches/a", "/Users/anna/Library/Caches/fehlt",
                                  "/Users/anna/Library/Caches/b"},
                                 600s),
              std::optional<std::int64_t>(FinderEvents::fileNotFound));
    EXPECT_TRUE(fs::exists(builder->hostPath("~/.Trash/a")));
    EXPECT_TRUE(fs::exists(builder->hostPath("~/Library/Caches/b")));

    // The injected fault lets b through and fails at c, and its code is what moveToTrash returns.
    sim::FinderState{.running = true, .deleteFault = sim::FinderState::DeleteFault{-128, 1}}.write(
        builder->root());
    EXPECT_EQ(finder.moveToTrash({"/Users/anna/Library/Caches/b", "/Users/anna/Library/Caches/c"}, 600s),
              std::optional<std::int64_t>(-128));
    EXPECT_TRUE(fs::exists(builder->hostPath("~/.Trash/b")));
    EXPECT_TRUE(fs::exists(builder->hostPath("~/Library/Caches/c")));

    // Both calls were logged as events; the second records the fault's result and only the item it
    // trashed.
    const auto events = sim::FinderState::events(builder->root());
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1]["result"], -128);
    EXPECT_EQ(events[1]["trashed"], nlohmann::json::array({"/Users/anna/Library/Caches/b"}));
}

TEST_F(StandInTest, theFinderPermissionIsTheAppleEventsRowForTheFinder) {
    SimulatedFinder finder(root, "de.quenlid.Velmora");
    // A prompt left open: the decision stays with the rows the Mac holds.
    sim::StateFile::write(builder->root(), MacScreen::consentFileName, nlohmann::ordered_json{{"answer", "unanswered"}});
    struct Case {
        std::optional<sim::TCCGrant::AuthValue> value;
        const char* target;
        std::int32_t expected;
    };
    // Grants accumulate across cases: first no row, then an allowed row for another target, then a
    // denied and finally an allowed row for the Finder. Only rows for the Finder change the
    // result.
    const std::vector<Case> cases{
        {std::nullopt, "com.apple.finder", -1744},
        {sim::TCCGrant::AuthValue::allowed, "com.apple.systemevents", -1744},
        {sim::TCCGrant::AuthValue::denied, "com.apple.finder", -1743},
        {sim::TCCGrant::AuthValue::allowed, "com.apple.finder", 0},
    };
    for (const auto& testCase : cases) {
        if (testCase.value) {
            sim::TCCGrant grant;
            grant.service = "kTCCServiceAppleEvents";
            grant.client = "de.quenlid.Velmora";
            grant.authValue = *testCase.value;
            grant.indirectObject = testCase.target;
            // Added as a row in the user TCC database of the simulated Mac.
            builder->addGrant(sim::TCCScope::user, grant);
        }
        EXPECT_EQ(finder.permissionStatus(), testCase.expected);
    }
    // With the Finder not running, the status is procNotFound whatever the rows say.
    sim::FinderState{.running = false, .deleteFault = std::nullopt}.write(builder->root());
    EXPECT_EQ(finder.permissionStatus(), FinderEvents::procNotFound);

    // A database that is not one: the permission cannot be determined, nothing crashes.
    sim::FinderState{}.write(builder->root());
    builder->addFile("~/Library/Application Support/com.apple.TCC/TCC.db", "kein SQLite");
    EXPECT_EQ(finder.permissionStatus(), FinderEvents::wouldRequireUserConsent);
}

// The Apple-events rows of the user database, as (client, target, auth_value, auth_reason, client_type).
std::vector<std::tuple<std::string, std::string, std::int64_t, std::int64_t, std::int64_t>> appleEventRows(
    const fs::path& database) {
    // Opened read-only, so inspecting the rows cannot change the database under test.
    SQLite::Database db(database.string(), SQLite::OPEN_READONLY);
    // Ordered by client so the rows come out in a stable order.
    SQLite::Statement query(db,
                            "SELECT client, indirect_object_identifier, auth_value, auth_reason, client_type "
                            "FROM access WHERE service = 'kTCCServiceAppleEvents' ORDER BY client");
    std::vector<std::tuple<std::string, std::string, std::int64_t, std::int64_t, std::int64_t>> rows;
    while (query.executeStep()) {
        rows.emplace_back(query.getColumn(0).getString(), query.getColumn(1).getString(),
                          query.getColumn(2).getInt64(), query.getColumn(3).getInt64(), query.getColumn(4).getInt64());
    }
    return rows;
}

using testing::screenLines;
using testing::shownPrompts;

TEST_F(StandInTest, withoutADecisionTheMacAsksOnceAndStoresTheAnswerAsItDoes) {
    struct Case {
        std::optional<std::string> setting;  // none: no setting file, the person allows
        std::int32_t status;
        std::optional<std::int64_t> storedValue;
        std::string told;
    };
    // With no setting file, or an unknown answer such as "Vielleicht", the Mac allows. Deny stores
    // auth_value 0, allow stores 2, and an open prompt stores nothing. Each case names a fragment
    // the notice must contain.
    const std::vector<Case> cases{
        {std::nullopt, 0, 2, "„Erlauben“"},
        {"allow", 0, 2, "„Erlauben“"},
        {"deny", -1743, 0, "tccutil reset AppleEvents de.quenlid.Velmora"},
        {"unanswered", -1744, std::nullopt, "velmora-sim consent " + (folder_ / "unanswered").string() + " --answer allow"},
        {"Vielleicht", 0, 2, "„Erlauben“"},
    };
    for (const auto& testCase : cases) {
        const std::string name = testCase.setting.value_or("ohne");
        SCOPED_TRACE(name);
        sim::MacBuilder::Options options;
        options.toolLinks = false;
        // Each case gets its own Mac root named after its setting, so prompt logs and TCC rows
        // never carry over. This is also why the unanswered case's command names that folder.
        sim::MacBuilder mac(folder_ / name, options);
        // Another app's decision for the Finder, and Velmora's for another target, decide nothing here.
        sim::TCCGrant other;
        other.service = "kTCCServiceAppleEvents";
        other.client = "de.example.skript";
        other.indirectObject = "com.apple.finder";
        mac.addGrant(sim::TCCScope::user, other);
        // The same grant is reused with only its client and target changed.
        other.client = "de.quenlid.Velmora";
        other.indirectObject = "com.apple.systemevents";
        mac.addGrant(sim::TCCScope::user, other);
        // The consent file is written after flush, into the root the builder has created.
        mac.flush();
        if (testCase.setting) {
            sim::StateFile::write(mac.root(), MacScreen::consentFileName,
                                  nlohmann::ordered_json{{"answer", *testCase.setting}});
        }
        const auto macRoot = std::make_shared<const SystemRoot>(mac.root());
        SimulatedFinder finder(macRoot, "de.quenlid.Velmora");
        const fs::path database = mac.hostPath("~/Library/Application Support/com.apple.TCC/TCC.db");

        support::LogCapture capture;
        EXPECT_EQ(finder.permissionStatus(), testCase.status);
        // Only the client's row for the Finder matters, so the two unrelated rows added above are
        // filtered out.
        auto rows = appleEventRows(database);
        std::erase_if(rows, [](const auto& row) {
            return std::get<0>(row) != "de.quenlid.Velmora" || std::get<1>(row) != "com.apple.finder";
        });
        if (testCase.storedValue) {
            ASSERT_EQ(rows.size(), 1u);
            EXPECT_EQ(std::get<2>(rows[0]), *testCase.storedValue);
            EXPECT_EQ(std::get<3>(rows[0]), 2);  // user consent
            EXPECT_EQ(std::get<4>(rows[0]), 0);  // by bundle identifier
        } else {
            EXPECT_TRUE(rows.empty());
        }
        auto asked = shownPrompts(mac.root());
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0]["prompt"], "kTCCServiceAppleEvents");
        EXPECT_EQ(asked[0]["client"], "de.quenlid.Velmora");
        EXPECT_EQ(asked[0]["target"], "com.apple.finder");
        const auto told = screenLines(capture);
        ASSERT_EQ(told.size(), 1u) << ::testing::PrintToString(told);
        EXPECT_TRUE(told[0].starts_with("Simulierter Mac: Ein Mac fragt jetzt")) << told[0];
        EXPECT_NE(told[0].find(testCase.told), std::string::npos) << told[0];

        // Asked again: a stored decision answers alone; an open prompt is shown once more.
        EXPECT_EQ(finder.permissionStatus(), testCase.status);
        // A stored decision answers without a second prompt, while an open prompt is logged once
        // more.
        EXPECT_EQ(shownPrompts(mac.root()).size(), testCase.storedValue ? 1u : 2u);
        // Changing the setting changes no stored decision.
        sim::StateFile::write(mac.root(), MacScreen::consentFileName, nlohmann::ordered_json{{"answer", "deny"}});
        // Switching the setting to deny affects only the open case, which now gets a denial; a
        // stored decision keeps its status.
        EXPECT_EQ(finder.permissionStatus(), testCase.storedValue ? testCase.status : -1743);
    }
}

TEST_F(StandInTest, whatAMacWouldShowIsToldInOneLineWithTheCommandThatPlaysThePersonsPart) {
    builder->addFile("/Users/anna/Documents/Bericht.txt", "b");
    SimulatedWorkspace workspace(root, "de.quenlid.Velmora");
    SimulatedServiceManager services(root, "de.quenlid.Velmora");
    struct Case {
        const char* name;
        std::function<void()> act;
        std::vector<std::string> told;
    };
    // Each case runs one action and lists fragments that its single notice must contain. Panes
    // with no counterpart here add that nothing opens, and revealing a file also names its host
    // path.
    const std::vector<Case> cases{
        {"Festplattenvollzugriff",
         [&] { workspace.openSettingsLink("x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles"); },
         {"„Datenschutz & Sicherheit › Festplattenvollzugriff“", "hier öffnet sich nichts"}},
        {"Anmeldeobjekte per Link",
         [&] { workspace.openSettingsLink("x-apple.systempreferences:com.apple.LoginItems-Settings.extension"); },
         {"„Allgemein › Anmeldeobjekte“"}},
        {"unbekannter Bereich",
         [&] { workspace.openSettingsLink("x-apple.systempreferences:com.example.neu"); },
         {"„x-apple.systempreferences:com.example.neu“"}},
        {"Im Finder zeigen",
         [&] { workspace.revealInFileViewer("/Users/anna/Documents/Bericht.txt"); },
         {"Finder-Fenster mit „/Users/anna/Documents/Bericht.txt“ ausgewählt",
          (folder_ / "root/Users/anna/Documents/Bericht.txt").string()}},
        {"Anmeldeobjekte ohne wartenden Helper",
         [&] { services.openSystemSettingsLoginItems(); },
         {"„Allgemein › Anmeldeobjekte“", "hier öffnet sich nichts"}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A fresh capture per case, so each case's single line is counted on its own.
        support::LogCapture capture;
        testCase.act();
        const auto told = screenLines(capture);
        ASSERT_EQ(told.size(), 1u) << ::testing::PrintToString(told);
        EXPECT_TRUE(told[0].starts_with("Simulierter Mac: Ein Mac würde jetzt")) << told[0];
        for (const std::string& part : testCase.told) {
            EXPECT_NE(told[0].find(part), std::string::npos) << told[0];
        }
    }
    // A link that is refused opens nothing and tells nothing.
    support::LogCapture refused;
    EXPECT_FALSE(workspace.openSettingsLink("https://example.com"));
    EXPECT_FALSE(workspace.revealInFileViewer("/Users/anna/fehlt"));
    EXPECT_TRUE(screenLines(refused).empty());
}

TEST_F(StandInTest, onlyLinksIntoTheSystemSettingsAreOpenedAndEachIsRecorded) {
    SimulatedWorkspace workspace(root, "de.example.tests");
    const std::string pane = "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles";
    // Refused: other schemes, the settings scheme with nothing after it, and a settings link
    // containing a newline.
    for (const std::string refused : {"file:///Applications/Calculator.app", "https://example.org",
                                      "x-apple.systempreferences:", "x-apple.systempreferences:a\nb"}) {
        EXPECT_FALSE(workspace.openSettingsLink(refused)) << refused;
    }
    EXPECT_TRUE(workspace.openSettingsLink(pane));
    // Only the accepted link was appended to the record, one JSON object per line.
    std::ifstream record(SimulatorState::path(*root, SimulatedWorkspace::openedLinksFileName));
    std::string line;
    std::vector<std::string> lines;
    while (std::getline(record, line)) {
        lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_EQ(nlohmann::json::parse(lines[0]).at("url"), pane);
}

TEST_F(StandInTest, revealingRecordsOnlyItemsThatExistInsideTheRootAsTheyAreNamed) {
    builder->addDirectory("/Applications/Notizen.app/Contents");
    builder->addDirectory("/Applications/Grüne Ärzte & Co.app");
    // A symlink whose target climbs above the root. It is still accepted below, and recorded under
    // its own name.
    builder->addSymlink("/Applications/Verknüpft.app", "/../../etc");
    // A symlink to itself, so nothing below it can be resolved.
    builder->addSymlink("/Applications/Schleife", "/Applications/Schleife");
    // A name that is not valid UTF-8: it exists but is refused.
    builder->addDirectory("/Applications/\xff.app");
    SimulatedWorkspace workspace(root, "de.example.tests");

    const std::vector<std::string> accepted{"/Applications/Notizen.app", "/Applications/Grüne Ärzte & Co.app",
                                            "/Applications/Verknüpft.app", "/Applications/Notizen.app/Contents"};
    // Refused: empty, the root, relative, trailing or doubled slash, dot and dot-dot parts,
    // escaping the root, missing, a host path, an embedded newline or NUL, a path through the
    // looping link, and the non-UTF-8 name.
    const std::vector<std::string> refused{
        "",
        "/",
        "Applications/Notizen.app",
        "/Applications/Notizen.app/",
        "//Applications/Notizen.app",
        "/Applications/./Notizen.app",
        "/Applications/../Applications/Notizen.app",
        "/../../../etc/passwd",
        "/Applications/Fehlt.app",
        (folder_ / "root/Applications/Notizen.app").string(),
        "/Applications/Notizen.app\n{\"path\":\"/eingeschmuggelt\"}",
        std::string("/Applications/Notizen.app\0/x", 28),
        "/Applications/Schleife/Contents",
        "/Applications/\xff.app",
    };
    for (const auto& path : refused) {
        EXPECT_FALSE(workspace.revealInFileViewer(path)) << path;
    }
    for (const auto& path : accepted) {
        EXPECT_TRUE(workspace.revealInFileViewer(path)) << path;
    }

    std::ifstream record(SimulatorState::path(*root, SimulatedWorkspace::revealedFilesFileName));
    std::vector<std::string> recorded;
    for (std::string line; std::getline(record, line);) {
        recorded.push_back(nlohmann::json::parse(line).at("path").get<std::string>());
    }
    // Only the accepted paths were recorded, in the order given and exactly as passed.
    EXPECT_EQ(recorded, accepted);
}

TEST_F(StandInTest, quittingACopyOfThisProgramSignalsOnlyTheProcessItsEntryDescribes) {
    // The child just waits in pause until a signal ends it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    SimulatedWorkspace workspace(root, "de.example.tests");
    std::optional<RunningApplication> entry;
    // The child may take a moment to show up in the list, so the lookup is polled.
    ASSERT_TRUE(eventually([&] {
        for (const auto& app : workspace.ownProgramCopies()) {
            if (app.processIdentifier == child) {
                entry = app;
            }
        }
        return entry.has_value();
    }));
    // The start time is what terminate compares against, so the entry must carry one.
    ASSERT_TRUE(entry->processStart);

    // An entry whose process has gone and whose pid now names another process (here: another start
    // time) must not reach that process; neither does an entry for a pid that names nothing.
    auto recycled = *entry;
    // Same pid with a start time one less, so terminate must refuse.
    recycled.processStart = *entry->processStart - 1;
    EXPECT_FALSE(workspace.terminate(recycled));
    auto vanished = *entry;
    vanished.processIdentifier = 0x3ffffff0;
    EXPECT_FALSE(workspace.terminate(vanished));
    int status = 0;
    // WNOHANG returns 0 while the child still runs, showing that neither refused call signalled
    // it.
    EXPECT_EQ(::waitpid(child, &status, WNOHANG), 0) << "the child was signalled";

    EXPECT_TRUE(workspace.terminate(*entry));
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The accepted call ends the child with SIGTERM.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
}

TEST_F(StandInTest, aUserWhoIsNotRootFindsItsCopiesThatMadeThemselvesNonDumpable) {
    // Both children act as an ordinary user: this one's when the test runs as one, else nobody's.
    constexpr uid_t nobody = 65534;
    auto becomeOrdinaryUser = [] {
        return ::geteuid() != 0 ||
               (::setgroups(0, nullptr) == 0 && ::setgid(nobody) == 0 && ::setuid(nobody) == 0);
    };
    // The copy writes one byte to this pipe once it has announced itself and become non-dumpable,
    // so the looker starts only after both.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t copy = ::fork();
    ASSERT_GE(copy, 0);
    if (copy == 0) {
        if (!becomeOrdinaryUser()) {
            ::_exit(3);
        }
        // Announces the process as a copy of this program before it drops dumpability.
        SimulatedWorkspace::announceOwnProgram();
        ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
        [[maybe_unused]] auto written = ::write(ready[1], "r", 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);

    const pid_t looker = ::fork();
    ASSERT_GE(looker, 0);
    if (looker == 0) {
        // Exit 0: found; 1: not found; 2: the copy's executable was readable, so nothing was tested.
        if (!becomeOrdinaryUser()) {
            ::_exit(3);
        }
        // Succeeding here means the copy's exe link was reachable, so the lookup below would prove
        // nothing about non-dumpable copies.
        struct stat executable {};
        if (::stat(("/proc/" + std::to_string(copy) + "/exe").c_str(), &executable) == 0) {
            ::_exit(2);
        }
        const SimulatedWorkspace workspace(root, "de.example.tests");
        for (const auto& app : workspace.ownProgramCopies()) {
            // A match needs a launch date as well as the pid.
            if (app.processIdentifier == copy && app.launchDate) {
                ::_exit(0);
            }
        }
        ::_exit(1);
    }
    int status = 0;
    // The looker's result is collected before the copy is killed, and the copy is then reaped.
    ASSERT_EQ(::waitpid(looker, &status, 0), looker);
    ::kill(copy, SIGKILL);
    ::waitpid(copy, nullptr, 0);
    ASSERT_TRUE(WIFEXITED(status));
    // Exit codes 1, 2 and 3 all fail here; only a found copy with a launch date passes.
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace velmora::platform
