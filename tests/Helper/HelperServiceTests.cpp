/*
 * Tests HelperService against a scripted command runner instead of real tools. Each test builds a
 * simulated system root on disk holding one launch daemon plist. It then creates the service on
 * that root with a script that decides each command's result, calls service operations and blocks
 * until they reply. Assertions compare the reply text and the exact calls the runner saw, timeouts
 * included. Together they cover path validation, failure-text formatting, hardening that reads the
 * current state before changing it, and version and dump replies that do not wait behind a
 * long-running operation.
 */
#include "Helper/HelperService.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>

#include "Simulator/MacBuilder.hpp"

namespace velmora::helper {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using shared::CommandResult;

// One recorded runner invocation; the defaulted equality lets whole call lists, timeouts included,
// be compared with EXPECT_EQ and counted with std::count.
struct Call {
    std::string executable;
    std::vector<std::string> arguments;
    std::chrono::nanoseconds timeout;
    bool operator==(const Call&) const = default;
};

// Answers each run with what the test scripted for its command line and records every call.
class ScriptedRunner final : public shared::CommandRunning {
  public:
    using Script = std::function<CommandResult(const Call&)>;

    explicit ScriptedRunner(Script script) : script_(std::move(script)) {}

    std::vector<Call> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

  protected:
    CommandResult execute(const std::string& executable, const std::vector<std::string>& arguments,
                          std::chrono::nanoseconds timeout, std::stop_token) const override {
        // The call is recorded before the script runs, so a call whose script throws or blocks
        // still shows up in calls().
        const Call call{executable, arguments, timeout};
        {
            // Operations may run on threads other than the test's, so calls_ is guarded. The lock
            // is dropped before the script runs, so a blocking script does not hold up calls().
            std::lock_guard lock(mutex_);
            calls_.push_back(call);
        }
        return script_(call);
    }

  private:
    Script script_;
    // Mutable because both execute and calls are const.
    mutable std::mutex mutex_;
    mutable std::vector<Call> calls_;
};

// Joins executable and arguments with single spaces, for example "/usr/sbin/spctl" and
// {"--status"} give "/usr/sbin/spctl --status", the form used in the hardening cases.
std::string commandLine(const Call& call) {
    std::string text = call.executable;
    for (const auto& argument : call.arguments) {
        text += " " + argument;
    }
    return text;
}

class HelperServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A directory name per process keeps concurrent test processes apart; remove_all clears
        // leftovers of an earlier aborted run.
        root = fs::temp_directory_path() / ("hs-" + std::to_string(::getpid()));
        fs::remove_all(root);
        sim::MacBuilder::Options options;
        options.toolLinks = false;
        builder.emplace(root, options);
        sim::MacBuilder::LaunchdPlist plist;
        plist.folder = sim::LaunchdFolder::systemDaemons;
        plist.label = "de.example.daemon";
        plist.program = "/usr/local/bin/example";
        // This is the one plist that every launch-tool test addresses as
        // /Library/LaunchDaemons/de.example.daemon.plist.
        builder->addLaunchdPlist(plist);
        systemRoot = std::make_shared<platform::SystemRoot>(root);
    }
    void TearDown() override {
        // The service is reset before the tree is deleted, so its destruction runs while the
        // simulated root still exists.
        service.reset();
        fs::remove_all(root);
    }

    // Each call replaces both runner and service, so calls() holds only the commands of the latest
    // service. The service gets a default backup store on the same root and the launch daemons'
    // folder as its second path.
    void makeService(ScriptedRunner::Script script) {
        runner = std::make_shared<ScriptedRunner>(std::move(script));
        service = std::make_unique<HelperService>(runner, shared::PlistBackupStore::makeDefault(systemRoot),
                                                  "/Library/LaunchDaemons", nullptr, systemRoot);
    }

    // Turns a callback-style ErrorReply into a blocking result. The promise is shared so the reply
    // lambda may be called from another thread after this frame's own waiting. A reply taking
    // longer than 10 s is reported as a failure.
    std::optional<std::string> waitForError(
        std::function<void(shared::VelmoraHelperXPC::ErrorReply)> operation) {
        auto promise = std::make_shared<std::promise<std::optional<std::string>>>();
        auto future = promise->get_future();
        operation([promise](std::optional<std::string> error) { promise->set_value(std::move(error)); });
        EXPECT_EQ(future.wait_for(10s), std::future_status::ready);
        return future.get();
    }

    fs::path root;
    std::optional<sim::MacBuilder> builder;
    std::shared_ptr<platform::SystemRoot> systemRoot;
    std::shared_ptr<ScriptedRunner> runner;
    std::unique_ptr<HelperService> service;
};

// Arguments are exit code, standard output and standard error, in that order.
CommandResult exitWith(int code, std::string out = {}, std::string err = {}) {
    return {code, std::move(out), std::move(err)};
}

// The command and exit code are always named. Error output is trimmed of surrounding whitespace
// and appended only if something remains. It is cut to 1024 characters plus "…" when longer, while
// exactly 1024 is kept whole.
TEST(HelperServiceTextTests, FailureTextsNameCommandStatusAndCutToolOutput) {
    EXPECT_EQ(HelperService::failureText("launchctl bootout system/x", 5, ""),
              "launchctl bootout system/x fehlgeschlagen (Exit 5)");
    EXPECT_EQ(HelperService::failureText("launchctl bootout system/x", 5, " \n\t"),
              "launchctl bootout system/x fehlgeschlagen (Exit 5)");
    EXPECT_EQ(HelperService::failureText("sfltool dumpbtm", 1, "\n  Keine Berechtigung\n"),
              "sfltool dumpbtm fehlgeschlagen (Exit 1): Keine Berechtigung");
    EXPECT_EQ(HelperService::failureText("x", 1, std::string(2000, 'e')),
              "x fehlgeschlagen (Exit 1): " + std::string(1024, 'e') + "…");
    EXPECT_EQ(HelperService::failureText("x", 1, std::string(1024, 'e')),
              "x fehlgeschlagen (Exit 1): " + std::string(1024, 'e'));
    // Characters, not bytes: "e" with a combining acute accent is one character of three bytes.
    std::string accented;
    // 1030 base letters each with a combining mark, 3090 bytes; the expected text keeps 1024 of
    // these characters (3072 bytes) and then "…", so the limit counts characters.
    for (int i = 0; i < 1030; ++i) {
        accented += "e\xcc\x81";
    }
    std::string kept;
    for (int i = 0; i < 1024; ++i) {
        kept += "e\xcc\x81";
    }
    EXPECT_EQ(HelperService::failureText("x", 1, accented), "x fehlgeschlagen (Exit 1): " + kept + "…");
    // The unrecognised-state text names the full command line and appends the tool output without
    // its trailing newline.
    EXPECT_EQ(HelperService::unrecognizedStateText("/usr/sbin/spctl --status", "kaputt\n"),
              "/usr/sbin/spctl --status: Zustand nicht erkannt – nichts geändert: kaputt");
}

// enable, disable and bootout address system/<label>; bootstrap gets the normalized plist path.
// Each is given a 30 s timeout.
TEST_F(HelperServiceTest, LaunchToolGetsTheValidatedLabelOrPath) {
    makeService([](const Call&) { return exitWith(0); });
    const std::string path = "/Library/LaunchDaemons/de.example.daemon.plist";
    EXPECT_EQ(waitForError([&](auto reply) { service->setEnabled(path, true, reply); }), std::nullopt);
    EXPECT_EQ(waitForError([&](auto reply) { service->setEnabled(path, false, reply); }), std::nullopt);
    EXPECT_EQ(waitForError([&](auto reply) { service->bootout(path, reply); }), std::nullopt);
    // The caller's spelling is not what the tool gets.
    EXPECT_EQ(waitForError([&](auto reply) {
                  // The "../" and "./" segments are resolved, so the tool sees the plain path, not
                  // this spelling.
                  service->bootstrap("/Library/LaunchDaemons/../LaunchDaemons/./de.example.daemon.plist",
                                     reply);
              }),
              std::nullopt);
    EXPECT_EQ(runner->calls(), (std::vector<Call>{
                                   {"/bin/launchctl", {"enable", "system/de.example.daemon"}, 30s},
                                   {"/bin/launchctl", {"disable", "system/de.example.daemon"}, 30s},
                                   {"/bin/launchctl", {"bootout", "system/de.example.daemon"}, 30s},
                                   {"/bin/launchctl", {"bootstrap", "system", path}, 30s},
                               }));
}

// The launch daemons' folder is the one opened at start: a folder put in its place later holds a file
// of the same name, but the launch tool is never pointed at it.
TEST_F(HelperServiceTest, ALaunchDaemonsFolderSwappedInLaterIsRefused) {
    makeService([](const Call&) { return exitWith(0); });
    // Moves the folder that existed when the service was made and puts a fresh one with a copy of
    // the plist in its place. Both verbs must then refuse the path, and no tool may run.
    const fs::path daemons = builder->hostPath("/Library/LaunchDaemons");
    fs::rename(daemons, root / "Library" / "LaunchDaemons.moved");
    fs::create_directories(daemons);
    fs::copy_file(root / "Library" / "LaunchDaemons.moved" / "de.example.daemon.plist",
                  daemons / "de.example.daemon.plist");
    const std::string path = "/Library/LaunchDaemons/de.example.daemon.plist";
    for (const char* verb : {"bootstrap", "bootout"}) {
        SCOPED_TRACE(verb);
        EXPECT_EQ(waitForError([&](auto reply) {
                      std::string_view(verb) == "bootstrap" ? service->bootstrap(path, reply)
                                                            : service->bootout(path, reply);
                  }),
                  "Pfad ist für diese Aktion nicht erlaubt: " + path);
    }
    EXPECT_TRUE(runner->calls().empty());
}

TEST_F(HelperServiceTest, LaunchToolFailuresBecomeReplyTexts) {
    // enable throws a timeout error after 30 s; every other command exits with 5.
    makeService([](const Call& call) -> CommandResult {
        if (call.arguments[0] == "enable") {
            throw shared::CommandError::timedOut("/bin/launchctl", 30);
        }
        return exitWith(5);
    });
    const std::string path = "/Library/LaunchDaemons/de.example.daemon.plist";
    // A non-zero exit becomes the failure text, naming the tool by its short name and the target
    // rather than the executable path.
    EXPECT_EQ(waitForError([&](auto reply) { service->bootout(path, reply); }),
              "launchctl bootout system/de.example.daemon fehlgeschlagen (Exit 5)");
    // A timeout becomes its own message, naming the executable and the seconds waited.
    EXPECT_EQ(waitForError([&](auto reply) { service->setEnabled(path, true, reply); }),
              "/bin/launchctl lieferte nach 30 s kein Ergebnis");
    // Refused by the policy: the tool does not run.
    EXPECT_EQ(waitForError([&](auto reply) { service->bootout("/Library/LaunchAgents/x.plist", reply); }),
              "Pfad ist für diese Aktion nicht erlaubt: /Library/LaunchAgents/x.plist");
    // Only bootout and enable reached the runner; the refused LaunchAgents path ran nothing.
    EXPECT_EQ(runner->calls().size(), 2u);
}

TEST_F(HelperServiceTest, HardeningReadsBackFirstAndStopsAtTheFirstFailure) {
    using shared::SecurityHardening;
    struct Case {
        const char* name;
        SecurityHardening hardening;
        ScriptedRunner::Script script;
        std::optional<std::string> error;
        std::vector<std::string> commands;
    };
    const std::string fw = "/usr/libexec/ApplicationFirewall/socketfilterfw";
    const std::string defaults = "/usr/bin/defaults write /Library/Preferences/com.apple.SoftwareUpdate ";
    // Each case names the expected reply and the exact commands run. If the read-back already
    // shows on, nothing is changed. Gatekeeper's exit 1 with "disabled" output still counts as
    // off, so enabling follows. An exit 3 with "enabled" output fails, using the standard error
    // text. Output that matches neither state stops after the read-back. The update settings stop
    // at the first failing write, so the fourth and fifth never run.
    const std::vector<Case> cases = {
        {"already on: nothing changed",
         SecurityHardening::enableFirewall,
         [](const Call&) { return exitWith(0, "Firewall is enabled. (State = 1)\n"); },
         std::nullopt,
         {fw + " --getglobalstate"}},
        {"off: switched on",
         SecurityHardening::enableFirewall,
         [](const Call&) { return exitWith(0, "Firewall is disabled. (State = 0)\n"); },
         std::nullopt,
         {fw + " --getglobalstate", fw + " --setglobalstate on"}},
        {"off with a failure status counts as off",
         SecurityHardening::enableGatekeeper,
         [](const Call& call) {
             return call.arguments[0] == "--status" ? exitWith(1, "assessments disabled\n") : exitWith(0);
         },
         std::nullopt,
         {"/usr/sbin/spctl --status", "/usr/sbin/spctl --global-enable"}},
        {"on with a failure status is a failure",
         SecurityHardening::enableGatekeeper,
         [](const Call&) { return exitWith(3, "assessments enabled\n", "seltsam"); },
         "/usr/sbin/spctl --status fehlgeschlagen (Exit 3): seltsam",
         {"/usr/sbin/spctl --status"}},
        {"unrecognised read-back changes nothing",
         SecurityHardening::enableStealthMode,
         [](const Call&) { return exitWith(0, "Stealth?\n"); },
         fw + " --getstealthmode: Zustand nicht erkannt – nichts geändert: Stealth?",
         {fw + " --getstealthmode"}},
        {"third of five update settings fails",
         SecurityHardening::enableAutomaticUpdates,
         [](const Call& call) {
             return call.arguments[2] == "CriticalUpdateInstall" ? exitWith(1, "", "nein") : exitWith(0);
         },
         defaults + "CriticalUpdateInstall -bool true fehlgeschlagen (Exit 1): nein",
         {defaults + "AutomaticCheckEnabled -bool true", defaults + "AutomaticDownload -bool true",
          defaults + "CriticalUpdateInstall -bool true"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh service per case, so the command list holds only this case's commands.
        makeService(c.script);
        EXPECT_EQ(waitForError([&](auto reply) {
                      // The switch covers every enum value, although no case here uses
                      // updateXProtect.
                      switch (c.hardening) {
                          case SecurityHardening::enableFirewall:
                              return service->enableFirewall(reply);
                          case SecurityHardening::enableStealthMode:
                              return service->enableStealthMode(reply);
                          case SecurityHardening::enableGatekeeper:
                              return service->enableGatekeeper(reply);
                          case SecurityHardening::enableAutomaticUpdates:
                              return service->enableAutomaticUpdates(reply);
                          case SecurityHardening::updateXProtect:
                              return service->updateXProtect(reply);
                      }
                  }),
                  c.error);
        std::vector<std::string> commands;
        for (const Call& call : runner->calls()) {
            commands.push_back(commandLine(call));
        }
        EXPECT_EQ(commands, c.commands);
    }
}

TEST_F(HelperServiceTest, VersionAndDumpDoNotWaitForTheQueue) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    makeService([released](const Call& call) {
        if (call.executable == "/usr/bin/xprotect") {
            // Blocks the running update until the test releases it further down. Version and dump
            // replies must arrive meanwhile, so they cannot be waiting behind it.
            released.wait();
            return exitWith(0);
        }
        return exitWith(0, "dump text\n");
    });
    std::promise<std::optional<std::string>> hardened;
    service->updateXProtect([&](std::optional<std::string> error) { hardened.set_value(error); });

    std::promise<std::int64_t> version;
    service->protocolVersion([&](std::int64_t value) { version.set_value(value); });
    EXPECT_EQ(version.get_future().get(), 2);

    std::promise<std::pair<std::optional<std::string>, std::optional<std::string>>> dump;
    service->dumpBTM([&](auto output, auto error) { dump.set_value({output, error}); });
    auto dumped = dump.get_future();
    ASSERT_EQ(dumped.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(dumped.get(),
              std::make_pair(std::optional<std::string>("dump text\n"), std::optional<std::string>()));

    // Releasing the update lets it finish, so its reply arrives with no error.
    release.set_value();
    EXPECT_EQ(hardened.get_future().get(), std::nullopt);
    const auto calls = runner->calls();
    // Each tool ran exactly once, with its own timeout: 60 s for the dump, 120 s for the XProtect
    // update.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), Call{"/usr/bin/sfltool", {"dumpbtm"}, 60s}), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), Call{"/usr/bin/xprotect", {"update"}, 120s}), 1);
}

TEST_F(HelperServiceTest, ADumpThatFailsRepliesWithTheToolText) {
    // On a non-zero exit the reply carries no output, even though standard output held "halb". The
    // error text is built from standard error without its trailing newline.
    makeService([](const Call&) { return exitWith(2, "halb", "kein Zugriff\n"); });
    std::promise<std::pair<std::optional<std::string>, std::optional<std::string>>> dump;
    service->dumpBTM([&](auto output, auto error) { dump.set_value({output, error}); });
    EXPECT_EQ(
        dump.get_future().get(),
        std::make_pair(std::optional<std::string>(),
                       std::optional<std::string>("sfltool dumpbtm fehlgeschlagen (Exit 2): kein Zugriff")));
}

}  // namespace
}  // namespace velmora::helper
