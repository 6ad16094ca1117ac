// The app's side of the helper against the real velmora-helper on a simulated Mac: registration with the
// simulated service manager, approval, the on-demand start through the helper's socket, the helper's idle
// exit and its next start. This test program plays the signed app: the helper knows it by the content
// hash of its executable.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "Ostrakit/HelperClient/HelperClient.hpp"
#include "Ostrakit/HelperClient/HelperManager.hpp"
#include "Ostrakit/HelperClient/HelperSocketConnection.hpp"
#include "Platform/DaemonRegistry.hpp"
#include "Platform/DirectoryServices.hpp"
#include "Platform/HelperListener.hpp"
#include "Platform/ServiceManager.hpp"
#include "Shared/HelperEndpoint.hpp"
#include "Shared/HelperXPCExport.hpp"
#include "Shared/VelmoraIdentity.hpp"
#include "Simulator/DaemonApproval.hpp"
#include "Simulator/LaunchdRuntimeState.hpp"
#include "Simulator/MacBuilder.hpp"
#include "Simulator/StateFile.hpp"
#include "Simulator/VelmoraInstaller.hpp"
#include "Support/Sha256.hpp"
#include "tests/Ostrakit/HelperClient/InstalledVelmora.hpp"

namespace ostrakit {

// Readable failures: the case and its values.
inline void PrintTo(const HelperState& state, std::ostream* out) {
    *out << state.description();
}

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velmora::platform::DaemonRegistry;
using velmora::shared::VelmoraIdentity;

// Given to the simulated service manager and the manager as the app's main bundle.
constexpr const char* bundle = "/Applications/Velmora.app";
// The label under which registration() looks up the helper's daemon record.
constexpr const char* helperLabel = "de.quenlid.Velmora.Helper";
// Plist of the example daemon set up as loaded in SetUp, which the test boots out through the
// helper.
constexpr const char* daemonPlist = "/Library/LaunchDaemons/de.example.daemon.plist";

// Polls every 10 ms until the condition holds or the limit passes, then checks once more, so a
// condition that turned true right at the deadline still counts.
template <class F>
bool eventually(F condition, std::chrono::milliseconds limit = 20s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    return condition();
}

std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    // Reads the whole file as bytes; a file that cannot be opened gives an empty string.
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class HelperClientEndToEndTest : public ::testing::Test {
  protected:
    // Hashes this test program once per suite: the hash is what the simulated helper recognises it
    // by, and the measured time scales the idle timeout and the allowance for the peer check.
    static void SetUpTestSuite() {
        const auto start = std::chrono::steady_clock::now();
        ownHash = velmora::support::Sha256::hexOfFile("/proc/self/exe");
        ownHashSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    void SetUp() override {
        // One directory per process and test name, cleared first so leftovers of an earlier run
        // cannot leak in.
        base = fs::temp_directory_path() / ("hce-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(base);
        root = base / "mac";
        velmora::sim::MacBuilder::Options options;
        options.systool = fs::path(VELMORA_BINARY_DIR) / "Simulator" / "velmora-systool";
        // Builds the simulated machine: a mapped user, a system daemon plist and its loaded
        // launchd record, all flushed to disk before the installer runs.
        builder.emplace(root, options);
        builder->mapRealUid(::geteuid(), "anna");
        velmora::sim::MacBuilder::LaunchdPlist plist;
        plist.folder = velmora::sim::LaunchdFolder::systemDaemons;
        plist.label = "de.example.daemon";
        plist.program = "/usr/local/bin/example";
        builder->addLaunchdPlist(plist);
        velmora::sim::LaunchdRuntimeState::Service service;
        service.loaded = true;
        service.plist = daemonPlist;
        builder->setLaunchdService("system", "de.example.daemon", service);
        builder->flush();
        installVelmora();
        // The install wrote its own records (and dropped those of earlier Velmora binaries): read them.
        builder.reset();
        builder.emplace(velmora::sim::MacBuilder::open(root));
        signOwnProgram("de.quenlid.Velmora");

        macRoot = std::make_shared<const velmora::platform::SystemRoot>(root);
        serviceManager = std::make_shared<velmora::platform::SimulatedServiceManager>(
            macRoot, "de.quenlid.Velmora", bundle);
        // The client closes its idle connection soon, so that the helper can go idle within the test.
        auto configuration = HelperClient::Configuration::standard(
            [root = macRoot] { return HelperSocketConnection::toHelper(root); });
        // Idle connections close after 200 ms on the configuration's own clock.
        configuration.makeIdleMonitor = [clock = configuration.clock](std::function<void()> onIdle) {
            return std::make_shared<velmora::shared::IdleMonitor>(200ms, clock, std::move(onIdle));
        };
        // The measured hashing time, as nanoseconds, is handed to allowForPeerCheck.
        testing::allowForPeerCheck(configuration, std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                      std::chrono::duration<double>(ownHashSeconds)));
        client = HelperClient::make(std::move(configuration));
        HelperManager::Environment environment;
        environment.serviceManager = serviceManager;
        environment.directory =
            std::make_shared<const velmora::platform::SimulatedDirectoryServices>(macRoot);
        environment.realUid = ::getuid();
        environment.root = macRoot;
        environment.mainBundlePath = bundle;
        // The manager works through the same client, so its state reflects what the client
        // reaches.
        manager = HelperManager::make(client, std::nullopt, environment);
    }

    void TearDown() override {
        client.reset();
        // A helper still running (a failed test) must not outlive the test.
        testing::terminateStartedHelpers(*macRoot);
        builder.reset();
        fs::remove_all(base);
    }

    void installVelmora() { testing::installVelmoraWithRealHelper(base, root); }

    // Records a developer signature for this program's hash under the given identifier and the
    // team identifier, and writes it to disk, so that the simulated code signing sees this process
    // as signed that way.
    void signOwnProgram(const std::string& identifier) {
        builder->addSignatureForHash(
            ownHash, velmora::sim::signatures::developerID(
                         identifier, std::string(VelmoraIdentity::teamIdentifier), "Quenlid GmbH", true));
        builder->flush();
    }

    // Empty when no daemon with the helper's label is registered; the test expects pid to be set
    // only while a copy runs.
    std::optional<velmora::platform::DaemonRegistration> registration() const {
        return DaemonRegistry::withLabel(*macRoot, helperLabel);
    }

    // Reads the simulated launchd state file afresh on each call, so it sees changes the helper
    // made; at() throws if there is no "system" domain.
    bool daemonIsLoaded() const {
        const auto state = velmora::sim::LaunchdRuntimeState::fromJson(
            velmora::sim::StateFile::read(root, velmora::sim::LaunchdRuntimeState::fileName));
        const auto& system = state.domains.at("system");
        auto found = system.find("de.example.daemon");
        return found != system.end() && found->second.loaded;
    }

    std::string daemonLog() const { return readText(root / ".simulator" / "daemons.log"); }

    // Counts the helper's idle-exit lines in the daemon log; each search resumes after the
    // previous match, so two exits count as 2.
    std::size_t idleExitCount() const {
        const std::string log = daemonLog();
        const std::string line = "Leerlauf – Helper beendet sich";
        std::size_t count = 0;
        for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + line.size())) {
            ++count;
        }
        return count;
    }

    static inline std::string ownHash;
    // The helper hashes this program before it accepts its connection, and its idle timer runs meanwhile.
    static inline double ownHashSeconds = 0;
    fs::path base, root;
    std::optional<velmora::sim::MacBuilder> builder;
    std::shared_ptr<const velmora::platform::SystemRoot> macRoot;
    std::shared_ptr<velmora::platform::SimulatedServiceManager> serviceManager;
    std::shared_ptr<HelperClient> client;
    HelperManager manager;
};

TEST_F(HelperClientEndToEndTest, RegisteredApprovedHelperStartsOnDemandServesAndStartsAgainAfterItsIdleExit) {
    // The idle timeout starts at one second plus four times the hashing time, e.g. 1.5 s when
    // hashing took 0.125 s.
    double idleSeconds = 1.0 + 4 * ownHashSeconds;
    velmora::sim::DaemonApproval::setDaemonIdleTimeout(root, idleSeconds);
    // The helper hashes this program before it accepts the connection, while its idle timer already
    // runs; on a loaded machine the hashing may outlast the idle time and the helper rightly ends
    // unasked. Such a round shows nothing, so it is repeated with twice the idle time.
    const auto versionOfStartedHelper = [&]() -> std::int64_t {
        // Gives up after round 5 (six tries in all), or at once when a failure came without a new
        // idle exit, since only an early idle exit is worth another round. Each retry doubles the
        // timeout (1.5 s, 3 s, 6 s, …) and ends the client's cooldown.
        for (int round = 0;; ++round) {
            const std::size_t idleExits = idleExitCount();
            try {
                return client->protocolVersion();
            } catch (const HelperClientError&) {
                if (round == 5 || idleExitCount() == idleExits) {
                    throw;
                }
                idleSeconds *= 2;
                velmora::sim::DaemonApproval::setDaemonIdleTimeout(root, idleSeconds);
                client->endCooldown();
            }
        }
    };
    // Before any registration the manager reports not installed.
    EXPECT_EQ(manager.state(), HelperState::notInstalled());

    // Registered but not approved: awaiting approval, and nothing is started.
    EXPECT_EQ(manager.registerHelper(), HelperState::awaitingApproval());
    // The probe must fail with the service manager's awaiting-approval reason, passed on as
    // unavailable.
    try {
        client->probe();
        ADD_FAILURE() << "the helper answered before its approval";
    } catch (const HelperClientError& error) {
        EXPECT_EQ(error,
                  HelperClientError::unavailable("Dienst de.quenlid.Velmora.Helper wartet auf Genehmigung"));
    }
    ASSERT_TRUE(registration());
    // No process was started for the unapproved helper.
    EXPECT_FALSE(registration()->pid);

    velmora::sim::DaemonApproval::approveDaemon(root, helperLabel);
    // After approval the first call starts the helper on demand through its socket and gets
    // protocol version 2.
    EXPECT_EQ(versionOfStartedHelper(), 2) << daemonLog();
    EXPECT_EQ(manager.state(), HelperState::ready()) << daemonLog();
    const auto first = registration();
    ASSERT_TRUE(first && first->pid) << daemonLog();
    // The recorded pid belongs to a process that has a start time, i.e. one that runs.
    EXPECT_TRUE(DaemonRegistry::processStartOf(*first->pid));

    ASSERT_TRUE(daemonIsLoaded());
    // The helper boots out the example daemon, and the state file shows it unloaded afterwards.
    client->bootout(daemonPlist);
    EXPECT_FALSE(daemonIsLoaded());

    // The client lets go of its idle connection, then the helper ends itself.
    // Bounded by the idle time itself, which grows with the hashing time on a slow machine.
    const auto idleExitLimit = 20s + std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::duration<double>(idleSeconds));
    // Once the first copy has exited, its pid no longer has a process start.
    EXPECT_TRUE(eventually([&] { return !DaemonRegistry::processStartOf(*first->pid); }, idleExitLimit))
        << daemonLog();
    EXPECT_NE(daemonLog().find("Leerlauf – Helper beendet sich"), std::string::npos) << daemonLog();

    // The next call starts a fresh copy, and its different process start shows it is not the old
    // one.
    EXPECT_EQ(versionOfStartedHelper(), 2) << daemonLog();
    const auto second = registration();
    ASSERT_TRUE(second && second->pid);
    EXPECT_NE(second->processStart, first->processStart);

    // Unregistering ends the running copy.
    serviceManager->unregisterDaemon(std::string(VelmoraIdentity::helperPlistName));
    EXPECT_TRUE(eventually([&] { return !DaemonRegistry::processStartOf(*second->pid); }));
    // After unregistering, the manager is back to not installed.
    EXPECT_EQ(manager.state(), HelperState::notInstalled());
}

// A listener in this very process stands in for a helper of another build or for a stranger.
class InProcessHelper final : public velmora::shared::VelmoraHelperXPC {
  public:
    // Reports the version it is built with and refuses every other operation with "nicht hier".
    explicit InProcessHelper(std::int64_t version) : version_(version) {}
    void protocolVersion(VersionReply reply) override { reply(version_); }
    void dumpBTM(ResultReply reply) override { reply(std::nullopt, "nicht hier"); }
    void setEnabled(const std::string&, bool, ErrorReply reply) override { reply("nicht hier"); }
    void bootout(const std::string&, ErrorReply reply) override { reply("nicht hier"); }
    void bootstrap(const std::string&, ErrorReply reply) override { reply("nicht hier"); }
    void removePlist(const std::string&, ResultReply reply) override { reply(std::nullopt, "nicht hier"); }
    void restorePlist(const std::string&, ResultReply reply) override { reply(std::nullopt, "nicht hier"); }
    void enableFirewall(ErrorReply reply) override { reply("nicht hier"); }
    void enableStealthMode(ErrorReply reply) override { reply("nicht hier"); }
    void enableGatekeeper(ErrorReply reply) override { reply("nicht hier"); }
    void enableAutomaticUpdates(ErrorReply reply) override { reply("nicht hier"); }
    void updateXProtect(ErrorReply reply) override { reply("nicht hier"); }

  private:
    std::int64_t version_;
};

class AcceptEveryone final : public velmora::platform::HelperListenerDelegate {
  public:
    explicit AcceptEveryone(std::int64_t version) : version_(version) {}
    // Accepts every connection it is asked about: it exports an InProcessHelper of the given
    // version and resumes the connection before it answers.
    bool shouldAcceptNewConnection(velmora::platform::HelperListenerConnection& connection) override {
        connection.setExportedObject(std::make_shared<velmora::shared::HelperXPCExport>(
            velmora::shared::HelperXPC::makeInterface(), std::make_shared<InProcessHelper>(version_)));
        connection.resume();
        return true;
    }

  private:
    std::int64_t version_;
};

TEST_F(HelperClientEndToEndTest, AHelperOfAnotherProtocolIsOutdatedAndAStrangerIsUnreachable) {
    // With approval switched off, registration needs no approve step, so each case's outcome comes
    // from the listener alone.
    velmora::sim::DaemonApproval::setDaemonsRequireApproval(root, false);
    // The helper's socket path resolved inside the simulated root, where the client connects.
    const fs::path socketPath = *macRoot->resolve(velmora::shared::HelperEndpoint::socketPath());
    struct Case {
        const char* signedAs;
        HelperState expected;
    };
    // The listener runs in this process, which is signed as signedAs. Signed with the helper's
    // label, it answers version 1 against the expected 2, so the helper is outdated. Signed as a
    // stranger, the client refuses the peer and the helper is unreachable.
    const std::vector<Case> cases{
        {helperLabel, HelperState::outdated(1, 2)},
        {"de.example.stranger",
         HelperState::unreachable("Helper nicht erreichbar: Gegenstelle ist nicht der signierte Helper")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signedAs);
        signOwnProgram(c.signedAs);
        {
            // Something listens already, so the service manager starts nothing.
            velmora::platform::HelperListener listener(
                velmora::platform::HelperListener::bindSocket(socketPath),
                std::make_shared<velmora::platform::CodeSigning>(macRoot));
            listener.setConnectionCodeSigningRequirement(
                VelmoraIdentity::codeRequirement(c.signedAs, VelmoraIdentity::teamIdentifier));
            listener.setDelegate(std::make_shared<AcceptEveryone>(1));
            listener.resume();
            EXPECT_EQ(manager.registerHelper(), c.expected);
            // The listener answered, so no helper process was started.
            EXPECT_FALSE(registration()->pid);
        }
        // The client must let go of the connection to this listener, which ends with the block,
        // before the next case binds the same socket path.
        ASSERT_TRUE(eventually([&] { return !client->hasConnection(); }));
        // Unregisters, so the next case registers afresh.
        serviceManager->unregisterDaemon(std::string(VelmoraIdentity::helperPlistName));
    }
}

}  // namespace
}  // namespace ostrakit
