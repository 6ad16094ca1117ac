// The autostart actions on the demo Mac, with the real stand-in tools and the real helper: this test
// program plays the signed app, known to the helper by the content hash of its executable.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "Ostrakit/Actions/AutostartActions.hpp"
#include "Ostrakit/Actions/ReceiptStore.hpp"
#include "Ostrakit/Foundation/StorageLocation.hpp"
#include "Ostrakit/HelperClient/HelperClient.hpp"
#include "Ostrakit/HelperClient/HelperManager.hpp"
#include "Ostrakit/HelperClient/HelperSocketConnection.hpp"
#include "Platform/DaemonRegistry.hpp"
#include "Platform/DirectoryServices.hpp"
#include "Platform/ServiceManager.hpp"
#include "Shared/ProcessCommandRunner.hpp"
#include "Shared/VelmoraIdentity.hpp"
#include "Simulator/DaemonApproval.hpp"
#include "Simulator/LaunchdRuntimeState.hpp"
#include "Simulator/MacPreset.hpp"
#include "Simulator/StateFile.hpp"
#include "Simulator/VelmoraInstaller.hpp"
#include "Support/FileIO.hpp"
#include "Support/Sha256.hpp"
#include "tests/Ostrakit/HelperClient/InstalledVelmora.hpp"

namespace ostrakit {
namespace {

namespace fs = std::filesystem;
using velmora::platform::DaemonRegistry;
using velmora::shared::VelmoraIdentity;
using Calls = std::vector<std::vector<std::string>>;

// Items on the demo Mac preset; their plists are read before removal so the restore can be
// compared byte for byte.
constexpr const char* agentLabel = "de.wolkenfahrt.sync.agent";
constexpr const char* agentPlist = "/Users/anna/Library/LaunchAgents/de.wolkenfahrt.sync.agent.plist";
constexpr const char* daemonLabel = "de.funkturm.vpn.daemon";
constexpr const char* daemonPlist = "/Library/LaunchDaemons/de.funkturm.vpn.daemon.plist";

class ActionsEndToEndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A directory per process id, so concurrent test processes do not share a Mac; anything
        // left from an earlier run is cleared first.
        base = fs::temp_directory_path() / ("actions-e2e-" + std::to_string(::getpid()));
        fs::remove_all(base);
        root = base / "mac";
        velmora::sim::MacBuilder::Options options;
        options.systool = fs::path(VELMORA_BINARY_DIR) / "Simulator" / "velmora-systool";
        velmora::sim::MacPresets::create(root, velmora::sim::MacPreset::demo,
                                         velmora::sim::MacPresets::defaultSeed, options);
        installVelmora();
        const auto hashStart = std::chrono::steady_clock::now();
        // The helper identifies this test program by the hash of its executable; the time the hash
        // took is passed to allowForPeerCheck.
        const std::string ownHash = velmora::support::Sha256::hexOfFile("/proc/self/exe");
        const auto ownHashDuration = std::chrono::steady_clock::now() - hashStart;
        {
            auto builder = velmora::sim::MacBuilder::open(root);
            // Maps the real effective uid to the demo user, so files the test creates belong to
            // that user on the simulated Mac.
            builder.mapRealUid(::geteuid(), "anna");
            // Registers a developer signature with the product's team identifier for this
            // executable's hash, so the helper treats the test program as the app.
            builder.addSignatureForHash(
                ownHash,
                velmora::sim::signatures::developerID("de.quenlid.Velmora",
                                                      std::string(VelmoraIdentity::teamIdentifier),
                                                      "Quenlid GmbH", true));
            builder.flush();
        }
        // With approval off, the helper daemon can start without a simulated user approval.
        velmora::sim::DaemonApproval::setDaemonsRequireApproval(root, false);

        macRoot = std::make_shared<const velmora::platform::SystemRoot>(root);
        serviceManager = std::make_shared<velmora::platform::SimulatedServiceManager>(
            macRoot, "de.quenlid.Velmora", "/Applications/Velmora.app");
        auto configuration = HelperClient::Configuration::standard(
            [root = macRoot] { return HelperSocketConnection::toHelper(root); });
        testing::allowForPeerCheck(configuration, ownHashDuration);
        client = HelperClient::make(std::move(configuration));
        HelperManager::Environment environment;
        environment.serviceManager = serviceManager;
        environment.directory =
            std::make_shared<const velmora::platform::SimulatedDirectoryServices>(macRoot);
        environment.realUid = ::getuid();
        environment.root = macRoot;
        environment.mainBundlePath = "/Applications/Velmora.app";
        manager.emplace(HelperManager::make(client, std::nullopt, environment));
        // Every privileged action below goes through this helper, so it must be ready first.
        ASSERT_EQ(manager->registerHelper(), HelperState::ready());
    }

    void TearDown() override {
        // Releases the manager and client before terminating the helpers they started, then
        // deletes the temporary Mac.
        manager.reset();
        client.reset();
        testing::terminateStartedHelpers(*macRoot);
        fs::remove_all(base);
    }

    void installVelmora() { testing::installVelmoraWithRealHelper(base, root); }

    std::string bytes(const std::string& macPath) const {
        // resolve() maps a path on the simulated Mac to the temporary directory; files are read up
        // to 1 MiB.
        return velmora::support::readFile(*macRoot->resolve(macPath), 1 << 20);
    }

    // True only if the domain exists, lists the label, and marks it loaded.
    bool isLoaded(const std::string& domain, const std::string& label) const {
        const auto state = velmora::sim::LaunchdRuntimeState::fromJson(
            velmora::sim::StateFile::read(root, velmora::sim::LaunchdRuntimeState::fileName));
        const auto found = state.domains.find(domain);
        return found != state.domains.end() && found->second.contains(label) &&
               found->second.at(label).loaded;
    }

    // Deletes the log after reading it, so each call returns only the launchctl calls made since
    // the previous one.
    Calls launchctlCalls() const {
        Calls calls;
        std::ifstream log(velmora::sim::StateFile::path(root, "tool-calls.jsonl"));
        for (std::string line; std::getline(log, line);) {
            const auto entry = nlohmann::json::parse(line);
            if (entry.at("tool") == "/bin/launchctl") {
                calls.push_back(entry.at("arguments").get<std::vector<std::string>>());
            }
        }
        fs::remove(velmora::sim::StateFile::path(root, "tool-calls.jsonl"));
        return calls;
    }

    fs::path base, root;
    std::shared_ptr<const velmora::platform::SystemRoot> macRoot;
    std::shared_ptr<velmora::platform::SimulatedServiceManager> serviceManager;
    std::shared_ptr<HelperClient> client;
    std::optional<HelperManager> manager;
};

// Every item starts enabled and loaded, as the demo preset has them.
AutostartItem item(AutostartKind kind, AutostartDomain domain, const std::string& label,
                   const std::string& plist) {
    AutostartItem item;
    item.kind = kind;
    item.domain = domain;
    item.label = label;
    item.isEnabled = true;
    item.isLoaded = true;
    item.plistPath = plist;
    item.source = SourceID::launchd();
    return item;
}

TEST_F(ActionsEndToEndTest, AUserAgentAndALaunchDaemonAreSwitchedRemovedAndRestoredByteForByte) {
    const StorageLocation storage = StorageLocation::defaultLocation(*macRoot);
    auto runner = std::make_shared<velmora::shared::ProcessCommandRunner>(macRoot);
    // uid 501 gives the gui/501 domain that appears in the agent's expected calls.
    AutostartActions actions({
        .runner = runner,
        .privileged = client,
        .userBackups =
            std::make_shared<const velmora::shared::PlistBackupStore>(storage.backupStore(macRoot)),
        .probe = std::make_shared<LaunchctlLoadProbe>(runner, macRoot),
        .root = macRoot,
        .uid = 501,
    });
    AutostartItem agent = item(AutostartKind::launchAgent, AutostartDomain::user, agentLabel, agentPlist);
    AutostartItem daemon =
        item(AutostartKind::launchDaemon, AutostartDomain::system, daemonLabel, daemonPlist);
    const std::string agentBytes = bytes(agentPlist);
    const std::string daemonBytes = bytes(daemonPlist);
    const std::string agentTarget = std::string("gui/501/") + agentLabel;
    const std::string daemonTarget = std::string("system/") + daemonLabel;
    // Discards the calls made during setup.
    launchctlCalls();

    // Switching: the agent as the user, the daemon by the helper.
    actions.setEnabled(agent, false);
    // isLoaded is updated after each switch to match the new state, since the item is passed again
    // for the next action.
    agent.isLoaded = false;
    actions.setEnabled(agent, true);
    agent.isLoaded = true;
    actions.setEnabled(daemon, false);
    daemon.isLoaded = false;
    actions.setEnabled(daemon, true);
    daemon.isLoaded = true;
    // Only the user agent is looked up with "print" before it is changed; the daemon's calls go
    // through the helper without one.
    EXPECT_EQ(launchctlCalls(), (Calls{
                                    {"print", agentTarget},
                                    {"disable", agentTarget},
                                    {"bootout", "gui/501", agentPlist},
                                    {"print", agentTarget},
                                    {"enable", agentTarget},
                                    {"bootstrap", "gui/501", agentPlist},
                                    {"disable", daemonTarget},
                                    {"bootout", daemonTarget},
                                    {"enable", daemonTarget},
                                    {"bootstrap", "system", daemonPlist},
                                }));
    EXPECT_TRUE(isLoaded("gui/501", agentLabel));
    EXPECT_TRUE(isLoaded("system", daemonLabel));

    // Removal: each leaves a receipt in the store.
    {
        // The scope closes this store before it is reopened below, so the entries are read back
        // from the file.
        ReceiptStore receipts(macRoot, storage.receiptsFile());
        receipts.add(actions.remove(agent), agentLabel, velmora::support::Date{1000});
        receipts.add(actions.remove(daemon), daemonLabel, velmora::support::Date{1001});
    }
    EXPECT_EQ(launchctlCalls(), (Calls{
                                    {"print", agentTarget},
                                    {"bootout", "gui/501", agentPlist},
                                    {"bootout", daemonTarget},
                                }));
    EXPECT_FALSE(fs::exists(*macRoot->resolve(agentPlist)));
    EXPECT_FALSE(fs::exists(*macRoot->resolve(daemonPlist)));
    EXPECT_FALSE(isLoaded("gui/501", agentLabel));
    EXPECT_FALSE(isLoaded("system", daemonLabel));

    // Restore from the receipts as a later launch reads them.
    ReceiptStore receipts(macRoot, storage.receiptsFile());
    const auto entries = receipts.allEntries();
    ASSERT_EQ(entries.size(), 2u);
    // allEntries lists the daemon's receipt (added with the later date) first, so the daemon is
    // restored before the agent, as the expected calls show.
    EXPECT_TRUE(entries[0].receipt.isPrivileged);
    EXPECT_FALSE(entries[1].receipt.isPrivileged);
    for (const ReceiptEntry& entry : entries) {
        actions.restore(entry.receipt);
        receipts.remove(entry.id);
    }
    EXPECT_EQ(launchctlCalls(), (Calls{
                                    {"bootstrap", "system", daemonPlist},
                                    {"bootstrap", "gui/501", agentPlist},
                                }));
    // The restored plists must match the originals byte for byte.
    EXPECT_EQ(bytes(agentPlist), agentBytes);
    EXPECT_EQ(bytes(daemonPlist), daemonBytes);
    EXPECT_TRUE(isLoaded("gui/501", agentLabel));
    EXPECT_TRUE(isLoaded("system", daemonLabel));
    // Each entry was removed right after its restore, so the store ends empty.
    EXPECT_TRUE(receipts.allEntries().empty());
}

}  // namespace
}  // namespace ostrakit
