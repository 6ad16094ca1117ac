// The real velmora-helper on a simulated Mac, driven over its socket by this test program, which plays
// the signed app: the helper knows it by the content hash of its executable.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "Platform/HelperConnection.hpp"
#include "Platform/HelperListener.hpp"
#include "Platform/HelperTransport.hpp"
#include "Shared/HelperEndpoint.hpp"
#include "Shared/VelmoraIdentity.hpp"
#include "Simulator/MacBuilder.hpp"
#include "Simulator/SecurityState.hpp"
#include "Simulator/StateFile.hpp"
#include "Simulator/Tools/StandInTools.hpp"
#include "Simulator/Tools/ToolFaults.hpp"
#include "Support/PlistValue.hpp"
#include "Support/Sha256.hpp"

extern char** environ;

namespace velmora::helper {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::HelperConnection;
using support::Json;

const fs::path helperProgram = fs::path(VELMORA_BINARY_DIR) / "Helper" / "velmora-helper";

// One run of velmora-helper with its standard error in a file. Killed if still running at the end.
class HelperProcess {
  public:
    // `handedOverSocket` >= 0: passed as descriptor 3 with LISTEN_PID/LISTEN_FDS, as an on-demand start
    // does.
    HelperProcess(const std::vector<std::string>& arguments, const fs::path& logFile,
                  int handedOverSocket = -1, const fs::path& program = helperProgram) {
        std::vector<std::string> argv{program.string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<std::string> env;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string_view text(*entry);
            if (!text.starts_with("LISTEN_")) {
                env.emplace_back(text);
            }
        }
        // The child's pid is known only in the child; the digits go into this reserved space there,
        // without allocating (only async-signal-safe work is allowed after fork).
        std::string listenPid = "LISTEN_PID=" + std::string(20, '\0');
        if (handedOverSocket >= 0) {
            env.push_back("LISTEN_FDS=1");
        }
        std::vector<char*> argvPointers, envPointers;
        for (auto& a : argv) {
            argvPointers.push_back(a.data());
        }
        argvPointers.push_back(nullptr);
        for (auto& e : env) {
            envPointers.push_back(e.data());
        }
        if (handedOverSocket >= 0) {
            envPointers.push_back(listenPid.data());
        }
        envPointers.push_back(nullptr);
        const int logFd = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(logFd, STDERR_FILENO);
            if (handedOverSocket >= 0) {
                // dup2 onto itself would keep the close-on-exec flag.
                if (handedOverSocket == 3) {
                    ::fcntl(3, F_SETFD, 0);
                } else {
                    ::dup2(handedOverSocket, 3);
                }
                char digits[20];
                int count = 0;
                for (pid_t value = ::getpid(); value > 0; value /= 10) {
                    digits[count++] = static_cast<char>('0' + value % 10);
                }
                for (int i = 0; i < count; ++i) {
                    listenPid[11 + static_cast<std::size_t>(i)] = digits[count - 1 - i];
                }
            }
            ::execve(argvPointers[0], argvPointers.data(), envPointers.data());
            ::_exit(127);
        }
        ::close(logFd);
        pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    }
    ~HelperProcess() {
        if (!status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(pidfd_);
    }

    pid_t pid() const { return pid_; }

    // The exit status, or nullopt while it still runs after `limit`.
    std::optional<int> waitForExit(std::chrono::milliseconds limit) {
        if (!status_) {
            pollfd entry{pidfd_, POLLIN, 0};
            if (::poll(&entry, 1, static_cast<int>(limit.count())) != 1) {
                return std::nullopt;
            }
            int status = 0;
            ::waitpid(pid_, &status, 0);
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        return status_;
    }

  private:
    pid_t pid_ = -1;
    int pidfd_ = -1;
    std::optional<int> status_;
};

sim::MacBuilder::LaunchdPlist launchdPlist(sim::LaunchdFolder folder, const std::string& label,
                                           const std::string& fileName = {}) {
    sim::MacBuilder::LaunchdPlist plist;
    plist.folder = folder;
    plist.label = label;
    plist.program = "/usr/local/bin/example";
    plist.fileName = fileName;
    return plist;
}

// Runs a program with extra environment entries and returns its exit code (-1 when it did not run or
// was killed).
int runProgram(const fs::path& program, const std::vector<std::string>& arguments,
               const std::vector<std::string>& extraEnvironment = {}) {
    std::vector<std::string> argv{program.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> env(extraEnvironment);
    for (char** entry = environ; *entry != nullptr; ++entry) {
        env.emplace_back(*entry);
    }
    std::vector<char*> argvPointers, envPointers;
    for (auto& a : argv) {
        argvPointers.push_back(a.data());
    }
    argvPointers.push_back(nullptr);
    for (auto& e : env) {
        envPointers.push_back(e.data());
    }
    envPointers.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, argvPointers[0], nullptr, nullptr, argvPointers.data(), envPointers.data()) !=
        0) {
        return -1;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What velmora-peer-probe's exit code says about its one question.
constexpr int answered = 0;
constexpr int closedUnanswered = 1;

std::uint64_t bytesReadBy(pid_t pid) {
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") {
            return value;
        }
    }
    return 0;
}

std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class HelperEndToEndTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        const auto start = std::chrono::steady_clock::now();
        ownHash = support::Sha256::hexOfFile("/proc/self/exe");
        ownHashDuration =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    }

    void SetUp() override {
        base = fs::temp_directory_path() / ("he-" + std::to_string(::getpid()));
        fs::remove_all(base);
        root = base / "mac";
        logFile = base / "helper.log";
        makeMac(true);
    }
    void TearDown() override {
        helper.reset();
        builder.reset();
        fs::remove_all(base);
    }

    // The console user anna acts through this process's real uid; she administers the Mac or not.
    void makeMac(bool admin, bool mapRealUid = true) {
        builder.reset();
        fs::remove_all(root);
        sim::MacBuilder::Options options;
        options.admin = admin;
        options.systool = fs::path(VELMORA_BINARY_DIR) / "Simulator" / "velmora-systool";
        if (!mapRealUid) {
            // The simulated administrator has this process's uid as her simulated one, but this
            // process is not mapped to her.
            options.uid = static_cast<std::uint32_t>(::geteuid());
        }
        builder.emplace(root, options);
        if (mapRealUid) {
            builder->mapRealUid(::geteuid(), "anna");
        }
        signAsVelmora();
    }

    static sim::SignatureRecord velmoraSignature(const char* identifier = "de.quenlid.Velmora") {
        return sim::signatures::developerID(identifier, std::string(shared::VelmoraIdentity::teamIdentifier),
                                            "Quenlid GmbH", true);
    }

    // /Applications/Velmora.app with `program` as its signed main executable (or, given a name, as a
    // program beside it), sealed as the simulator signs.
    void installSignedBundle(const fs::path& program, const std::string& name = "Velmora",
                             const char* identifier = "de.quenlid.Velmora") {
        sim::MacBuilder::AppBundle bundle;
        bundle.path = "/Applications/Velmora.app";
        bundle.bundleIdentifier = "de.quenlid.Velmora";
        bundle.name = "Velmora";
        bundle.executableName = "Velmora";
        bundle.withoutExecutable = true;
        bundle.signature = velmoraSignature();
        builder->addApp(bundle);
        builder->addFile(bundleProgram(name), readText(program));
        fs::permissions(builder->hostPath(bundleProgram(name)), fs::perms(0755));
        if (name != "Velmora") {
            builder->addSignature(bundleProgram(name), velmoraSignature(identifier));
        }
        builder->sealBundle("/Applications/Velmora.app");
        builder->flush();
    }
    static std::string bundleProgram(const std::string& name) {
        return "/Applications/Velmora.app/Contents/MacOS/" + name;
    }

    void signAsVelmora() {
        builder->addSignatureForHash(
            ownHash, sim::signatures::developerID("de.quenlid.Velmora",
                                                  std::string(shared::VelmoraIdentity::teamIdentifier),
                                                  "Quenlid GmbH", true));
        builder->flush();
    }

    void unsign() {
        auto registry =
            sim::SignatureRegistry::fromJson(sim::StateFile::read(root, sim::SignatureRegistry::fileName));
        registry.byHash.erase(ownHash);
        sim::StateFile::write(root, sim::SignatureRegistry::fileName, registry.toJson());
    }

    fs::path socketPath() const {
        return *platform::SystemRoot(root).resolve(shared::HelperEndpoint::socketPath());
    }

    void startHelper(std::vector<std::string> extra = {}) {
        std::vector<std::string> arguments{"--system-root", root.string()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        helper.emplace(arguments, logFile);
    }

    // Waits (bounded) until the helper listens; nullptr when it ended first.
    std::unique_ptr<HelperConnection> tryConnect() {
        for (int attempt = 0; attempt < 1000; ++attempt) {
            try {
                return HelperConnection::connect(socketPath());
            } catch (const platform::HelperConnectionError&) {
                if (helper && helper->waitForExit(10ms)) {
                    break;
                }
            }
        }
        return nullptr;
    }

    std::unique_ptr<HelperConnection> connect() {
        auto connection = tryConnect();
        if (!connection) {
            ADD_FAILURE() << "helper does not listen; its log:\n" << readText(logFile);
        }
        return connection;
    }

    std::optional<Json> call(HelperConnection& connection, const std::string& selector,
                             Json arguments = Json::array()) {
        return connection.call(selector, std::move(arguments), 60s);
    }

    // The connection was closed by the helper without an answer.
    static bool isRefused(HelperConnection& connection) {
        return connection.call("protocolVersionWithReply:", Json::array(), 30s) == std::nullopt;
    }

    // Starts the helper with an idle time and connects before that time runs out. A connection counts
    // as activity only once it is accepted, and before that the helper hashes this program (slow in a
    // debug build) while its idle timer runs. On a loaded machine the look may outlast the idle time and
    // the helper rightly ends before accepting; such a round shows nothing, so it is repeated with twice
    // the time instead of starting with a long one. `idle` is the time that worked.
    std::unique_ptr<HelperConnection> connectBeforeIdle(std::chrono::milliseconds& idle) {
        idle = std::chrono::duration_cast<std::chrono::milliseconds>(300ms + 2 * ownHashDuration);
        for (int round = 0; round < 6; ++round) {
            startHelper({"--idle-timeout", std::to_string(std::chrono::duration<double>(idle).count())});
            auto connection = tryConnect();
            if (connection && call(*connection, "protocolVersionWithReply:") == Json::array({2})) {
                return connection;
            }
            EXPECT_EQ(helper->waitForExit(30s), 0) << log();
            EXPECT_NE(log().find("Leerlauf – Helper beendet sich"), std::string::npos) << log();
            idle *= 2;
        }
        return nullptr;
    }

    // Builds the Mac anew on a file system in memory where there is one: every backup is synced, and on
    // a disk the syncs, not the helper, would set how many removals a few seconds hold.
    void moveMacToMemory() {
        const fs::path memory = "/dev/shm";
        if (::access(memory.c_str(), W_OK | X_OK) != 0) {
            return;
        }
        builder.reset();
        fs::remove_all(base);
        base = memory / ("he-" + std::to_string(::getpid()));
        fs::remove_all(base);
        root = base / "mac";
        logFile = base / "helper.log";
        makeMac(true);
    }

    std::string log() const { return readText(logFile); }
    std::string hostFile(const std::string& macPath) const { return readText(builder->hostPath(macPath)); }

    static inline const fs::path probe = VELMORA_PEER_PROBE;
    static inline const fs::path injected = VELMORA_INJECTED_PROBE;
    static inline std::string ownHash;
    static inline std::chrono::milliseconds ownHashDuration{0};
    fs::path base, root, logFile;
    std::optional<sim::MacBuilder> builder;
    std::optional<HelperProcess> helper;
};

TEST_F(HelperEndToEndTest, ServesTheSignedAppOfAnAdministrator) {
    startHelper();
    auto connection = connect();
    ASSERT_TRUE(connection);
    EXPECT_EQ(call(*connection, "protocolVersionWithReply:"), Json::array({2}));
    EXPECT_NE(log().find("XPC-Verbindung angenommen: PID " + std::to_string(::getpid()) + ", EUID " +
                         std::to_string(::geteuid())),
              std::string::npos)
        << log();
}

TEST_F(HelperEndToEndTest, RefusesANonAdministratorWithItsLogLine) {
    makeMac(false);
    startHelper();
    auto connection = connect();
    ASSERT_TRUE(connection);
    EXPECT_TRUE(isRefused(*connection));
    EXPECT_NE(log().find("XPC-Verbindung abgelehnt, kein Administrator: PID " + std::to_string(::getpid()) +
                         ", EUID " + std::to_string(::geteuid())),
              std::string::npos)
        << log();
}

TEST_F(HelperEndToEndTest, RefusesSilentlyAPeerWithoutValidSignature) {
    unsign();
    startHelper();
    auto unsignedConnection = connect();
    ASSERT_TRUE(unsignedConnection);
    EXPECT_TRUE(isRefused(*unsignedConnection));

    // A signature that does not hold is no better than none.
    builder->addSignatureForHash(ownHash, sim::signatures::invalid("de.quenlid.Velmora"));
    builder->flush();
    auto brokenConnection = connect();
    EXPECT_TRUE(isRefused(*brokenConnection));
    EXPECT_EQ(log().find("XPC-Verbindung"), std::string::npos) << log();

    // The records count from the next connection on.
    signAsVelmora();
    auto signedConnection = connect();
    EXPECT_EQ(call(*signedConnection, "protocolVersionWithReply:"), Json::array({2}));
}

TEST_F(HelperEndToEndTest, PolicyRefusalsComeBackWithTheirTexts) {
    using sim::LaunchdFolder;
    builder->addLaunchdPlist(launchdPlist(LaunchdFolder::systemDaemons, "de.example.daemon"));
    builder->addLaunchdPlist(launchdPlist(LaunchdFolder::systemAgents, "de.example.agent"));
    builder->addLaunchdPlist(launchdPlist(LaunchdFolder::systemDaemons, "com.apple.example"));
    builder->addLaunchdPlist(launchdPlist(LaunchdFolder::systemDaemons, "bad label", "bad.plist"));
    builder->addSymlink("/Library/LaunchDaemons/link.plist",
                        "/Library/LaunchDaemons/de.example.daemon.plist");
    builder->addFile("/Library/LaunchDaemons/sub/de.example.nested.plist",
                     hostFile("/Library/LaunchDaemons/de.example.daemon.plist"));
    builder->addFile("/Library/LaunchDaemons/notes.txt", "text");
    builder->addFile("/Library/LaunchDaemons/broken.plist", "kein plist");
    builder->addFile("/Users/Shared/de.example.daemon.plist",
                     hostFile("/Library/LaunchDaemons/de.example.daemon.plist"));
    startHelper();
    auto connection = connect();
    ASSERT_TRUE(connection);

    const std::string notAllowed = "Pfad ist für diese Aktion nicht erlaubt: ";
    struct Case {
        const char* selector;
        std::string path;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"bootoutWithPlistPath:reply:", "/Library/LaunchAgents/de.example.agent.plist",
         notAllowed + "/Library/LaunchAgents/de.example.agent.plist"},
        {"removePlistWithPath:reply:", "/Users/Shared/de.example.daemon.plist",
         notAllowed + "/Users/Shared/de.example.daemon.plist"},
        {"bootoutWithPlistPath:reply:", "/Library/LaunchDaemons/link.plist",
         notAllowed + "/Library/LaunchDaemons/link.plist"},
        {"removePlistWithPath:reply:", "/Library/LaunchDaemons/sub/de.example.nested.plist",
         notAllowed + "/Library/LaunchDaemons/sub/de.example.nested.plist"},
        {"bootstrapWithPlistPath:reply:", "/Library/LaunchDaemons/../LaunchAgents/de.example.agent.plist",
         notAllowed + "/Library/LaunchDaemons/../LaunchAgents/de.example.agent.plist"},
        {"removePlistWithPath:reply:", "/Library/LaunchDaemons/notes.txt",
         notAllowed + "/Library/LaunchDaemons/notes.txt"},
        {"removePlistWithPath:reply:", "/Library/LaunchDaemons/broken.plist",
         notAllowed + "/Library/LaunchDaemons/broken.plist"},
        {"bootoutWithPlistPath:reply:", "/Library/LaunchDaemons/com.apple.example.plist",
         "Apple-Komponenten sind schreibgeschützt: com.apple.example"},
        {"removePlistWithPath:reply:", "/Library/LaunchDaemons/com.apple.example.plist",
         "Apple-Komponenten sind schreibgeschützt: com.apple.example"},
        {"bootoutWithPlistPath:reply:", "/Library/LaunchDaemons/bad.plist",
         "Ungültiges launchd-Label: bad label"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Json reply = call(*connection, c.selector, Json::array({c.path})).value_or(Json());
        const Json error = std::string(c.selector).starts_with("remove") ? reply.at(1) : reply.at(0);
        EXPECT_EQ(error, c.error);
    }
    // Nothing refused was touched.
    EXPECT_TRUE(fs::exists(builder->hostPath("/Library/LaunchDaemons/com.apple.example.plist")));
    EXPECT_TRUE(fs::exists(builder->hostPath("/Users/Shared/de.example.daemon.plist")));
    // What the launch tool may not touch, the removal may: its folder is managed by the backup store.
    const Json removal =
        *call(*connection,
              "removePlistWithPath:reply:", Json::array({"/Library/LaunchAgents/de.example.agent.plist"}));
    EXPECT_TRUE(removal.at(0).is_string());
    EXPECT_TRUE(removal.at(1).is_null());
}

TEST_F(HelperEndToEndTest, RemoveThenRestoreBringsBackTheSameBytesAndKeepsFiveBackups) {
    auto plist = launchdPlist(sim::LaunchdFolder::systemDaemons, "de.example.daemon");
    plist.runAtLoad = true;
    plist.format = support::PlistFormat::binary;
    builder->addLaunchdPlist(plist);
    const std::string plistPath = "/Library/LaunchDaemons/de.example.daemon.plist";
    const std::string original = hostFile(plistPath);
    startHelper();
    auto connection = connect();
    ASSERT_TRUE(connection);

    std::string firstBackup;
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        const Json removal = *call(*connection, "removePlistWithPath:reply:", Json::array({plistPath}));
        ASSERT_TRUE(removal.at(0).is_string()) << removal;
        ASSERT_TRUE(removal.at(1).is_null());
        const std::string backupPath = removal.at(0);
        EXPECT_TRUE(backupPath.starts_with("/Library/Application Support/Velmora/Backups/")) << backupPath;
        EXPECT_FALSE(fs::exists(builder->hostPath(plistPath)));
        if (round == 0) {
            firstBackup = backupPath;
        }

        EXPECT_EQ(*call(*connection, "restorePlistWithBackupPath:reply:", Json::array({backupPath})),
                  Json::array({plistPath, nullptr}));
        EXPECT_EQ(hostFile(plistPath), original);
        // Backups are stamped by the millisecond; two in the same one would collide.
        std::this_thread::sleep_for(2ms);
    }
    std::size_t backups = 0;
    for (const auto& entry : fs::recursive_directory_iterator(
             builder->hostPath("/Library/Application Support/Velmora/Backups"))) {
        backups += entry.is_regular_file() && entry.path().filename() == "de.example.daemon.plist";
    }
    EXPECT_EQ(backups, 5u);
    EXPECT_FALSE(fs::exists(builder->hostPath(firstBackup)));
}

std::string plistBytes(const std::string& label, support::PlistValue::Dictionary extra = {}) {
    extra["Label"] = label;
    extra["Program"] = std::string("/usr/local/bin/example");
    return support::PlistValue(std::move(extra)).serialize(support::PlistFormat::xml);
}

// The contents of the regular files directly in these host folders (links and folders skipped).
std::multiset<std::string> contentsIn(const std::vector<fs::path>& folders) {
    std::multiset<std::string> contents;
    for (const auto& folder : folders) {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder, error)) {
            if (entry.is_regular_file() && !entry.is_symlink()) {
                contents.insert(readText(entry.path()));
            }
        }
    }
    return contents;
}

bool exchange(const fs::path& a, const fs::path& b) {
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

// Someone who may write in the launch daemons' folder swaps the plist about while the helper removes it:
// with an Apple plist, with a link to one, with a look-alike of other bytes, and the whole folder with a
// decoy holding an Apple plist under the plist's name. Every swap is undone at once, so each name keeps
// its file unless the helper removed it. Whatever the timing, the helper removes nothing but a file it
// backed up with exactly those bytes, and never an Apple item.
TEST_F(HelperEndToEndTest, SwapRaceNeverRemovesAnAppleItemNorLosesAPlist) {
    const fs::path daemons = builder->hostPath("/Library/LaunchDaemons");
    const fs::path decoyFolder = builder->hostPath("/Library/LaunchDaemons.decoy");
    const fs::path swapFolder = builder->hostPath("/Library/Swap");
    const fs::path target = daemons / "de.example.daemon.plist";
    const fs::path apple = daemons / "com.apple.victim.plist";
    const fs::path link = swapFolder / "link.plist";
    const fs::path lookalike = swapFolder / "lookalike.plist";
    const std::string appleBytes = plistBytes("com.apple.victim");
    const std::string decoyBytes = plistBytes("com.apple.decoy");
    builder->addFile("/Library/LaunchDaemons/com.apple.victim.plist", appleBytes);
    builder->addFile("/Library/LaunchDaemons.decoy/de.example.daemon.plist", decoyBytes);
    builder->flush();
    fs::create_directories(swapFolder);
    startHelper();
    auto connection = connect();
    ASSERT_TRUE(connection);

    int removed = 0, refused = 0, round = 0;
    std::atomic<int> swaps = 0;
    const auto end = std::chrono::steady_clock::now() + 3s;
    for (; std::chrono::steady_clock::now() < end; ++round) {
        SCOPED_TRACE(round);
        const std::string original = plistBytes("de.example.daemon", {{"Round", round}});
        const std::string lookalikeBytes = plistBytes("de.example.daemon", {{"Round", -round}});
        // Each name with its own file; a swap the helper cut short is undone here.
        for (const auto& path : {target, link, apple, lookalike}) {
            fs::remove(path);
        }
        std::ofstream(target, std::ios::binary) << original;
        std::ofstream(lookalike, std::ios::binary) << lookalikeBytes;
        std::ofstream(apple, std::ios::binary) << appleBytes;
        fs::create_symlink("../LaunchDaemons/com.apple.victim.plist", link);

        std::atomic<bool> stop = false;
        std::thread swapper([&, seed = round] {
            std::minstd_rand random(static_cast<unsigned>(seed));
            const auto pause = [&random] {
                std::this_thread::sleep_for(std::chrono::microseconds(random() % 100));
            };
            // Each swap holds for a moment and is undone; undoing fails only when the helper took a name.
            const auto swapAndBack = [&](const fs::path& a, const fs::path& b) {
                if (exchange(a, b)) {
                    pause();
                    exchange(a, b);
                }
            };
            while (!stop) {
                switch (random() % 4) {
                    case 0:
                        swapAndBack(target, apple);
                        break;
                    case 1:
                        swapAndBack(target, link);
                        break;
                    case 2:
                        swapAndBack(target, lookalike);
                        break;
                    default:
                        swapAndBack(daemons, decoyFolder);
                }
                ++swaps;
                pause();
            }
        });
        const Json reply = call(*connection, "removePlistWithPath:reply:",
                                Json::array({"/Library/LaunchDaemons/de.example.daemon.plist"}))
                               .value_or(Json());
        stop = true;
        swapper.join();
        ASSERT_TRUE(reply.is_array()) << log();

        std::multiset<std::string> known{original, lookalikeBytes, appleBytes, decoyBytes};
        std::multiset<std::string> present = contentsIn({daemons, decoyFolder, swapFolder});
        if (reply.at(0).is_string()) {
            ++removed;
            const std::string backup = hostFile(reply.at(0));
            EXPECT_TRUE(backup == original || backup == lookalikeBytes) << backup;
            known.erase(known.find(backup));
        } else {
            ++refused;
        }
        ASSERT_EQ(present, known) << reply;
    }
    EXPECT_GT(removed, 0) << round << " rounds, " << swaps << " swaps";
    EXPECT_GT(refused, 0) << round << " rounds, " << swaps << " swaps";
}

// Every regular file under `top` with its bytes, but for those under `skipped` (links and folders left out).
std::map<fs::path, std::string> filesUnder(const fs::path& top, const std::vector<fs::path>& skipped) {
    std::map<fs::path, std::string> files;
    for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator(); ++it) {
        if (std::find(skipped.begin(), skipped.end(), it->path()) != skipped.end()) {
            it.disable_recursion_pending();
        } else if (it->is_regular_file() && !it->is_symlink()) {
            files[it->path()] = readText(it->path());
        }
    }
    return files;
}

// The files that came, went or changed from `before` to `after`.
std::vector<fs::path> changedFiles(const std::map<fs::path, std::string>& before,
                                   const std::map<fs::path, std::string>& after) {
    std::vector<fs::path> changed;
    for (const auto& [path, bytes] : before) {
        if (const auto now = after.find(path); now == after.end() || now->second != bytes) {
            changed.push_back(path);
        }
    }
    for (const auto& [path, bytes] : after) {
        if (!before.contains(path)) {
            changed.push_back(path);
        }
    }
    return changed;
}

// Someone who may write in the launch daemons' folder exchanges the plist's name with a link, as fast as
// renameat2 goes, while removals of it arrive over the socket, each of a new generation of the file. The
// link leads into the other managed folder, out of the managed folders, or to an Apple plist. Whatever
// the timing, a removal backs up and removes the file the request names and nothing else, and the log
// names only the file that was acted on.
TEST_F(HelperEndToEndTest, ANameExchangedWithALinkNeverLetsTheRemovalReachAnotherFile) {
    moveMacToMemory();
    const std::string requested = "/Library/LaunchDaemons/de.example.race.plist";
    const fs::path daemons = builder->hostPath("/Library/LaunchDaemons");
    const fs::path backups = builder->hostPath("/Library/Application Support/Velmora/Backups");
    const fs::path name = builder->hostPath(requested);
    const fs::path link = daemons / ".race-link";
    const fs::path fresh = daemons / ".race-fresh";
    const std::string apple = "/Library/LaunchDaemons/com.apple.victim.plist";
    builder->addFile("/Library/LaunchAgents/de.example.agent.plist", plistBytes("de.example.agent"));
    builder->addFile("/Users/Shared/de.example.outside.plist", plistBytes("de.example.outside"));
    builder->addFile(apple, plistBytes("com.apple.victim"));
    builder->flush();
    const std::string appleBytes = hostFile(apple);
    struct Case {
        const char* name;
        std::string linkText;
    };
    const std::vector<Case> cases{
        {"a link into the other managed folder", "../LaunchAgents/de.example.agent.plist"},
        {"a link out of the managed folders", "../../Users/Shared/de.example.outside.plist"},
        {"a link to an Apple plist", "com.apple.victim.plist"},
    };
    startHelper();
    auto connection = connect();
    ASSERT_TRUE(connection);
    const auto othersBefore = filesUnder(root, {daemons, backups});

    int generation = 0, removed = 0, refused = 0;
    long swaps = 0;
    std::set<std::string> written;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_symlink(c.linkText, link);
        // A new generation of the plist takes the name, which only a removal can have freed.
        std::string bytes;
        const auto putNew = [&] {
            bytes = plistBytes("de.example.race", {{"Generation", ++generation}});
            written.insert(bytes);
            std::ofstream(fresh, std::ios::binary) << bytes;
            return ::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0;
        };
        ASSERT_TRUE(putNew());
        std::atomic<bool> stop = false;
        std::atomic<long> exchanges = 0;
        std::thread swapper([&] {
            while (!stop) {
                exchanges += exchange(name, link);
            }
        });
        const auto end = std::chrono::steady_clock::now() + 1s;
        std::string failure;
        while (failure.empty() && std::chrono::steady_clock::now() < end) {
            const Json reply =
                call(*connection, "removePlistWithPath:reply:", Json::array({requested})).value_or(Json());
            if (!reply.is_array() || reply.size() != 2) {
                failure = "no reply";
            } else if (!reply.at(0).is_string()) {
                ++refused;
            } else {
                ++removed;
                const std::string backupPath = reply.at(0);
                // With the name gone no exchange succeeds: what is left is what the helper left.
                if (!backupPath.ends_with("/LaunchDaemons/de.example.race.plist") ||
                    hostFile(backupPath) != bytes) {
                    failure = "backup " + backupPath + " holds " + hostFile(backupPath);
                } else if (fs::exists(fs::symlink_status(name)) || !fs::is_symlink(link)) {
                    failure = "the removal left the names otherwise than it found them";
                } else if (!putNew()) {
                    failure = "the name was not free after a removal";
                }
            }
        }
        stop = true;
        swapper.join();
        swaps += exchanges;
        EXPECT_EQ(failure, "") << "generation " << generation;
        // Between the two names, the link and the plist of the last generation, whichever holds which.
        const bool linkAtName = fs::is_symlink(fs::symlink_status(name));
        EXPECT_EQ(fs::read_symlink(linkAtName ? name : link), c.linkText);
        EXPECT_EQ(readText(linkAtName ? link : name), bytes);
        EXPECT_EQ(hostFile(apple), appleBytes);
        EXPECT_EQ(changedFiles(othersBefore, filesUnder(root, {daemons, backups})), std::vector<fs::path>{});
        fs::remove(name);
        fs::remove(link);
    }
    // Also what a refused removal backed up before it found the name taken is a generation of the plist.
    for (const auto& [path, bytes] : filesUnder(backups, {})) {
        EXPECT_TRUE(path.string().ends_with("/LaunchDaemons/de.example.race.plist")) << path;
        EXPECT_TRUE(written.contains(bytes)) << path << ": " << bytes;
    }
    // Every removal logged names the requested file and a backup of it; none of the links' targets is
    // named anywhere.
    const std::string logText = log();
    const std::string removedLine =
        "Plist entfernt: " + requested + ", Backup: /Library/Application Support/Velmora/Backups/";
    int logged = 0;
    std::istringstream lines(logText);
    for (std::string line; std::getline(lines, line);) {
        if (const auto at = line.find("Plist entfernt: "); at != std::string::npos) {
            ++logged;
            EXPECT_EQ(line.substr(at, removedLine.size()), removedLine) << line;
            EXPECT_TRUE(line.ends_with("/LaunchDaemons/de.example.race.plist")) << line;
        }
    }
    EXPECT_EQ(logged, removed);
    for (const char* target : {"de.example.agent", "de.example.outside", "com.apple.victim"}) {
        EXPECT_EQ(logText.find(target), std::string::npos) << target;
    }
    EXPECT_GT(removed, 0) << refused << " refused, " << swaps << " swaps";
    EXPECT_GT(refused, 0) << removed << " removed, " << swaps << " swaps";
    RecordProperty("removed", removed);
    RecordProperty("refused", refused);
    RecordProperty("swaps", std::to_string(swaps));
}

// The helper is killed again and again while it restores a large plist. The plist's name holds nothing
// or the whole file at every moment, and whatever a killed restore left behind does not stop the next.
TEST_F(HelperEndToEndTest, ARestoreKilledAtAnyMomentLeavesNoFileOrTheWholeFile) {
    const std::string plistPath = "/Library/LaunchDaemons/de.example.daemon.plist";
    const std::string content = plistBytes("de.example.daemon", {{"Padding", std::string(4 << 20, 'x')}});
    builder->addFile(plistPath, content);
    builder->flush();
    const fs::path daemons = builder->hostPath("/Library/LaunchDaemons");
    const fs::path target = builder->hostPath(plistPath);
    startHelper();
    std::string backupPath;
    {
        auto connection = connect();
        ASSERT_TRUE(connection);
        const Json removal = *call(*connection, "removePlistWithPath:reply:", Json::array({plistPath}));
        ASSERT_TRUE(removal.at(0).is_string()) << removal;
        backupPath = removal.at(0);
    }

    std::minstd_rand random(7);
    int killedMidway = 0;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        if (round > 0) {
            startHelper();
        }
        auto connection = connect();
        ASSERT_TRUE(connection);
        auto restore = std::async(std::launch::async, [&] {
            return connection->call("restorePlistWithBackupPath:reply:", Json::array({backupPath}), 60s);
        });
        // Kill once anything new shows in the folder, at once or a little later.
        const auto delay = std::chrono::microseconds(random() % 3000);
        while (restore.wait_for(0s) != std::future_status::ready) {
            bool written = false;
            for (const auto& entry : fs::directory_iterator(daemons)) {
                written = written ||
                          entry.path().filename().string().find("de.example.daemon") != std::string::npos;
            }
            if (written) {
                std::this_thread::sleep_for(delay);
                break;
            }
        }
        ::kill(helper->pid(), SIGKILL);
        helper->waitForExit(30s);
        const auto reply = restore.get();
        killedMidway += reply == std::nullopt;

        for (const auto& entry : fs::directory_iterator(daemons)) {
            const std::string name = entry.path().filename();
            if (name == "de.example.daemon.plist") {
                EXPECT_EQ(readText(entry.path()), content) << "a partial plist after the kill";
            } else {
                // Only the temporary file may stay, and the next restore clears it.
                EXPECT_EQ(name, ".de.example.daemon.plist.restoring");
            }
        }
        fs::remove(target);
    }
    EXPECT_GT(killedMidway, 0);

    startHelper();
    auto connection = connect();
    ASSERT_TRUE(connection);
    EXPECT_EQ(call(*connection, "restorePlistWithBackupPath:reply:", Json::array({backupPath})),
              Json::array({plistPath, nullptr}));
    EXPECT_EQ(readText(target), content);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(daemons)) {
        names.push_back(entry.path().filename());
    }
    EXPECT_EQ(names, std::vector<std::string>{"de.example.daemon.plist"});
}

TEST_F(HelperEndToEndTest, EnablingAFirewallThatIsOnChangesNothing) {
    sim::SecurityState security = builder->security();
    security.firewall.globalState = 1;
    builder->setSecurity(security);
    builder->flush();
    const std::string before = readText(sim::StateFile::path(root, "security.json"));
    startHelper();
    auto connection = connect();
    ASSERT_TRUE(connection);
    EXPECT_EQ(call(*connection, "enableFirewallWithReply:"), Json::array({nullptr}));
    EXPECT_EQ(readText(sim::StateFile::path(root, "security.json")), before);
    EXPECT_NE(log().find("Absichern unnötig, bereits erreicht: enableFirewall"), std::string::npos) << log();
}

TEST_F(HelperEndToEndTest, EndsItselfWhenIdle) {
    startHelper({"--idle-timeout", "0.2"});
    EXPECT_EQ(helper->waitForExit(30s), 0);
    EXPECT_NE(log().find("Leerlauf – Helper beendet sich"), std::string::npos) << log();
}

TEST_F(HelperEndToEndTest, AnOpenConnectionKeepsItAliveUntilItCloses) {
    std::chrono::milliseconds idle{0};
    auto connection = connectBeforeIdle(idle);
    ASSERT_TRUE(connection) << log();
    // More than the idle time with the connection open.
    EXPECT_EQ(helper->waitForExit(idle + 200ms), std::nullopt);
    connection.reset();
    EXPECT_EQ(helper->waitForExit(30s), 0);
}

TEST_F(HelperEndToEndTest, ServesASocketHandedOverAtStart) {
    const int socket = platform::HelperListener::bindSocket(socketPath());
    helper.emplace(std::vector<std::string>{"--system-root", root.string()}, logFile, socket);
    ::close(socket);
    auto connection = connect();
    ASSERT_TRUE(connection);
    EXPECT_EQ(call(*connection, "protocolVersionWithReply:"), Json::array({2})) << log();
}

TEST_F(HelperEndToEndTest, AMessageOutsideTheInterfaceEndsTheConnection) {
    startHelper();
    const std::vector<std::pair<const char*, Json>> cases = {
        {"unknown selector", Json::array()},
        {"bootoutWithPlistPath:reply:", Json::array()},
        {"bootoutWithPlistPath:reply:", Json::array({1})},
        {"setEnabledWithPlistPath:enabled:reply:", Json::array({"/Library/LaunchDaemons/x.plist", "ja"})},
    };
    for (const auto& [selector, arguments] : cases) {
        SCOPED_TRACE(arguments.dump());
        auto connection = connect();
        ASSERT_TRUE(connection);
        EXPECT_EQ(call(*connection, selector, arguments), std::nullopt);
        EXPECT_FALSE(connection->isValid());
    }
}

TEST_F(HelperEndToEndTest, AcceptsABundleProgramOnlyWithTheBytesItWasSignedWith) {
    installSignedBundle(probe);
    startHelper();
    ASSERT_TRUE(connect());
    const fs::path main = builder->hostPath(bundleProgram("Velmora"));
    const fs::path planted = builder->hostPath("/Applications/Velmora.app/Contents/MacOS/Planted");
    const std::vector<std::tuple<const char*, std::function<void()>, fs::path, int>> cases = {
        {"the signed program", [] {}, main, answered},
        // Another program in the bundle's program folder, added after signing.
        {"a planted program", [&] { sim::writeHostFile(planted, readText(probe) + "x", true); }, planted,
         closedUnanswered},
        {"the signed program with one byte appended",
         [&] { std::ofstream(main, std::ios::binary | std::ios::app) << 'x'; }, main, closedUnanswered},
    };
    for (const auto& [name, prepare, program, expected] : cases) {
        SCOPED_TRACE(name);
        prepare();
        EXPECT_EQ(runProgram(program, {socketPath().string()}), expected) << log();
    }
}

TEST_F(HelperEndToEndTest, RefusesAnOversizedProgramWithoutReadingIt) {
    installSignedBundle(probe);
    // 2 GiB that take no disk: the program with a hole after it, still runnable.
    const fs::path main = builder->hostPath(bundleProgram("Velmora"));
    ASSERT_EQ(::truncate(main.c_str(), 2LL * 1024 * 1024 * 1024), 0);
    startHelper();
    // Answered, so the helper has finished reading this test program (large in a sanitized build)
    // before the count starts.
    auto first = connect();
    ASSERT_TRUE(first);
    ASSERT_EQ(call(*first, "protocolVersionWithReply:"), Json::array({2})) << log();
    const std::uint64_t before = bytesReadBy(helper->pid());
    EXPECT_EQ(runProgram(main, {socketPath().string()}), closedUnanswered) << log();
    EXPECT_LT(bytesReadBy(helper->pid()) - before, 64u * 1024 * 1024);
}

TEST_F(HelperEndToEndTest, RefusesASignedProgramWithCodeBroughtInThroughTheLoader) {
    builder->addSignatureForHash(support::Sha256::hexOfFile(probe), velmoraSignature());
    builder->flush();
    startHelper();
    ASSERT_TRUE(connect());
    const std::string socket = socketPath().string();
    const std::vector<std::tuple<const char*, std::vector<std::string>, std::vector<std::string>, int>>
        cases = {
            {"as signed", {socket}, {}, answered},
            {"a preloaded library", {socket}, {"LD_PRELOAD=" + injected.string()}, closedUnanswered},
            {"a library search path",
             {socket},
             {"LD_LIBRARY_PATH=" + injected.parent_path().string()},
             closedUnanswered},
            {"an auditing module", {socket}, {"LD_AUDIT=/nonexistent/audit.so"}, closedUnanswered},
            // No variable left behind: the library shows in the process's mappings.
            {"a library loaded at run time", {socket, "--load", injected.string()}, {}, closedUnanswered},
        };
    for (const auto& [name, arguments, environment, expected] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(runProgram(probe, arguments, environment), expected) << log();
    }
}

TEST_F(HelperEndToEndTest, AStrangerWhoseUidEqualsASimulatedAdministratorsIsRefused) {
    makeMac(true, false);
    startHelper();
    auto connection = connect();
    ASSERT_TRUE(connection);
    EXPECT_TRUE(isRefused(*connection));
    EXPECT_NE(log().find("XPC-Verbindung abgelehnt, kein Administrator: PID " + std::to_string(::getpid())),
              std::string::npos)
        << log();
}

TEST_F(HelperEndToEndTest, TheAppChecksItsHelperByTheBytesItRuns) {
    const auto requirement =
        platform::CodeRequirement::parse(shared::VelmoraIdentity::helperCodeRequirement());
    const std::vector<std::pair<const char*, bool>> cases = {{"as signed", true},
                                                             {"one byte appended", false}};
    for (const auto& [name, satisfies] : cases) {
        SCOPED_TRACE(name);
        // A program's file cannot be rewritten while the kernel still counts it as running, which can
        // outlast the reaped process; a new file under the same name can always be written.
        helper.reset();
        const fs::path program = builder->hostPath(bundleProgram("VelmoraHelper"));
        std::error_code ignored;
        fs::remove(program, ignored);
        installSignedBundle(helperProgram, "VelmoraHelper", "de.quenlid.Velmora.Helper");
        if (!satisfies) {
            std::ofstream(program, std::ios::binary | std::ios::app) << 'x';
        }
        helper.emplace(std::vector<std::string>{"--system-root", root.string()}, logFile, -1, program);
        auto connection = connect();
        ASSERT_TRUE(connection);
        EXPECT_EQ(connection->peerSatisfies(
                      platform::CodeSigning(std::make_shared<platform::SystemRoot>(root)), requirement),
                  satisfies);
    }
}

// What an attacker on the same machine could try against the helper's resources, sent by this program,
// which the helper accepts as the signed app.

// A connection that writes raw bytes and reads nothing unless asked.
class RawConnection {
  public:
    explicit RawConnection(const fs::path& socketPath)
        : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        const platform::UnixSocketAddress address(socketPath);
        connected_ = ::connect(fd_, address.address(), address.length()) == 0;
    }
    ~RawConnection() { ::close(fd_); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool write(std::string_view bytes) {
        while (connected_ && !bytes.empty()) {
            const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0) {
                return false;
            }
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
        return connected_;
    }
    // Whether the helper ended the connection within `limit`; what it sent before is read and dropped.
    bool endsWithin(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd entry{fd_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) != 1) {
                return false;
            }
            char buffer[65536];
            if (::read(fd_, buffer, sizeof buffer) <= 0) {
                return true;
            }
        }
    }
    // Whether the helper shut the connection down, without reading what waits in it.
    bool isHungUpWithin(std::chrono::milliseconds limit) {
        pollfd entry{fd_, POLLRDHUP, 0};
        return ::poll(&entry, 1, static_cast<int>(limit.count())) == 1 &&
               (entry.revents & (POLLHUP | POLLRDHUP)) != 0;
    }

  private:
    int fd_;
    bool connected_ = false;
};

std::string lengthPrefix(std::size_t length) {
    return {static_cast<char>((length >> 24) & 0xff), static_cast<char>((length >> 16) & 0xff),
            static_cast<char>((length >> 8) & 0xff), static_cast<char>(length & 0xff)};
}

std::string requestFrame(std::uint64_t id, const std::string& selector, Json arguments) {
    return platform::helperwire::frame(
        platform::helperwire::encode(platform::HelperWireRequest{id, selector, std::move(arguments)}));
}

// VmRSS of a process, in KiB.
long residentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:")) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

std::vector<pid_t> childrenOf(pid_t parent) {
    std::vector<pid_t> children;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const std::string stat = readText(entry.path() / "stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        std::istringstream fields(stat.substr(close + 2));
        std::string state;
        pid_t ppid = 0;
        fields >> state >> ppid;
        if (ppid == parent) {
            children.push_back(static_cast<pid_t>(std::stol(name)));
        }
    }
    return children;
}

std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

TEST_F(HelperEndToEndTest, ADeeplyNestedFrameEndsOnlyItsOwnConnection) {
    constexpr std::size_t depth = 100000;
    const std::string arrays = std::string(depth, '[') + std::string(depth, ']');
    std::string objects;
    for (std::size_t i = 0; i < depth; ++i) {
        objects += "{\"a\":";
    }
    objects += "1" + std::string(depth, '}');
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"arrays as the arguments", R"({"id":1,"sel":"bootoutWithPlistPath:reply:","args":)" + arrays + "}"},
        {"objects in the arguments",
         R"({"id":1,"sel":"bootoutWithPlistPath:reply:","args":[)" + objects + "]}"},
        {"arrays as the whole message", arrays},
    };
    startHelper();
    auto other = connect();
    ASSERT_TRUE(other);
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        RawConnection attacker(socketPath());
        ASSERT_TRUE(attacker.write(lengthPrefix(text.size()) + text));
        EXPECT_TRUE(attacker.endsWithin(30s));
        ASSERT_EQ(helper->waitForExit(0ms), std::nullopt) << log();
        EXPECT_EQ(call(*other, "protocolVersionWithReply:"), Json::array({2}));
    }
}

TEST_F(HelperEndToEndTest, AnnouncedFramesTakeMemoryOnlyAsTheirBytesArrive) {
    startHelper();
    auto first = connect();
    ASSERT_TRUE(first);
    ASSERT_EQ(call(*first, "protocolVersionWithReply:"), Json::array({2}));
    const long before = residentKiB(helper->pid());

    // One after another: more at once than may wait for their peer check would be closed unread.
    constexpr std::size_t announcing = 20;
    std::vector<std::unique_ptr<RawConnection>> attackers;
    for (std::size_t i = 0; i < announcing; ++i) {
        attackers.push_back(std::make_unique<RawConnection>(socketPath()));
        ASSERT_TRUE(
            attackers.back()->write(lengthPrefix(platform::helperwire::maxMessageBytes) + R"({"id":)"));
        ASSERT_TRUE(eventually([&] { return countOf(log(), "XPC-Verbindung angenommen") == i + 2; }))
            << log();
    }
    // The connections' threads read the lengths right after they were accepted.
    std::this_thread::sleep_for(500ms);
    // Less than one announced frame for all of them together.
    EXPECT_LT(residentKiB(helper->pid()) - before,
              static_cast<long>(platform::helperwire::maxMessageBytes / 1024));
    EXPECT_EQ(call(*first, "protocolVersionWithReply:"), Json::array({2}));
}

TEST_F(HelperEndToEndTest, ConnectionsBeyondTheCapWaitForAPlace) {
    startHelper();
    std::vector<std::unique_ptr<HelperConnection>> open;
    for (std::size_t i = 0; i < platform::HelperListener::maxOpenConnections; ++i) {
        open.push_back(connect());
        ASSERT_TRUE(open.back());
        ASSERT_EQ(call(*open.back(), "protocolVersionWithReply:"), Json::array({2})) << i;
    }
    // Held in the kernel's queue, neither answered nor closed while every place is taken.
    auto extra = connect();
    ASSERT_TRUE(extra);
    std::promise<std::optional<Json>> reply;
    extra->send("protocolVersionWithReply:", Json::array(),
                [&](std::optional<Json> values) { reply.set_value(std::move(values)); });
    auto answered = reply.get_future();
    EXPECT_EQ(answered.wait_for(500ms), std::future_status::timeout);
    EXPECT_TRUE(extra->isValid());

    // The place that frees up is the waiting client's.
    open.pop_back();
    ASSERT_EQ(answered.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(answered.get(), Json::array({2}));
    EXPECT_EQ(call(*open.front(), "protocolVersionWithReply:"), Json::array({2}));
}

TEST_F(HelperEndToEndTest, AClientThatStopsReadingHoldsUpNobody) {
    // Its replies are far larger than a socket's buffer: a refusal repeats the path asked for, and the
    // dump repeats what the tool wrote.
    nlohmann::ordered_json faults;
    faults["sfltool"] = {{"stdout", std::string(1 << 20, 'd')}};
    sim::StateFile::write(root, sim::ToolFaults::fileName, faults);
    const std::string longPath = "/" + std::string(1 << 20, 'p') + ".plist";

    std::chrono::milliseconds idle{0};
    auto other = connectBeforeIdle(idle);
    ASSERT_TRUE(other) << log();

    RawConnection stalled(socketPath());
    ASSERT_TRUE(stalled.write(requestFrame(1, "bootoutWithPlistPath:reply:", Json::array({longPath}))));
    for (std::uint64_t id = 2; id < 40; ++id) {
        ASSERT_TRUE(stalled.write(requestFrame(id, "dumpBTMWithReply:", Json::array())));
    }
    // Its refusal is on the way before the other client asks.
    ASSERT_TRUE(
        eventually([&] { return log().find("launchctl bootout abgelehnt: /ppp") != std::string::npos; }));
    // The operation queue goes on for everyone else.
    EXPECT_EQ(
        other->call("bootoutWithPlistPath:reply:", Json::array({"/Library/LaunchDaemons/none.plist"}), 10s),
        Json::array({"Pfad ist für diese Aktion nicht erlaubt: /Library/LaunchDaemons/none.plist"}));
    // Its replies pile up until the helper gives up on it.
    EXPECT_TRUE(stalled.isHungUpWithin(30s));
    EXPECT_EQ(other->call("enableFirewallWithReply:", Json::array(), 10s), Json::array({nullptr}));
    // Nothing is left to keep the helper busy once the other client has gone.
    other.reset();
    EXPECT_EQ(helper->waitForExit(30s), 0) << log();
}

TEST_F(HelperEndToEndTest, ConcurrentDumpsShareOneRunOfTheTool) {
    nlohmann::ordered_json faults;
    faults["sfltool"] = {{"hang", true}};
    sim::StateFile::write(root, sim::ToolFaults::fileName, faults);
    const fs::path toolCalls = sim::StateFile::path(root, sim::StandInTools::callLogFileName);
    startHelper();
    auto connection = connect();
    ASSERT_TRUE(connection);

    constexpr std::size_t callers = 100;
    std::mutex mutex;
    std::vector<std::optional<Json>> replies;
    for (std::size_t i = 0; i < callers; ++i) {
        connection->send("dumpBTMWithReply:", Json::array(), [&](std::optional<Json> values) {
            std::lock_guard lock(mutex);
            replies.push_back(std::move(values));
        });
    }
    // Requests are handed on in order: once this is answered, every dump has been asked for.
    ASSERT_EQ(call(*connection, "protocolVersionWithReply:"), Json::array({2}));
    ASSERT_TRUE(eventually([&] { return countOf(readText(toolCalls), "/usr/bin/sfltool") >= 1; }));
    const std::vector<pid_t> running = childrenOf(helper->pid());
    EXPECT_EQ(running.size(), 1u);
    for (const pid_t child : running) {
        ::kill(child, SIGKILL);
    }
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        return replies.size() == callers;
    })) << replies.size();
    const Json expected = Json::array({nullptr, "sfltool dumpbtm fehlgeschlagen (Exit 9)"});
    EXPECT_EQ(std::count(replies.begin(), replies.end(), std::optional<Json>(expected)),
              static_cast<std::ptrdiff_t>(callers));
    EXPECT_EQ(countOf(readText(toolCalls), "/usr/bin/sfltool"), 1u);

    // A dump asked for after that one ended runs the tool afresh.
    sim::StateFile::write(root, sim::ToolFaults::fileName, nlohmann::ordered_json::object());
    const Json fresh = call(*connection, "dumpBTMWithReply:").value_or(Json());
    EXPECT_TRUE(fresh.at(0).is_string()) << fresh;
    EXPECT_EQ(countOf(readText(toolCalls), "/usr/bin/sfltool"), 2u);
}

}  // namespace
}  // namespace velmora::helper
