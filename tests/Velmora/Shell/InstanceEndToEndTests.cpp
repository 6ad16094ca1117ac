#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Platform/ActivationChannel.hpp"
#include "VelmoraProcess.hpp"
#include "Platform/SystemRoot.hpp"
#include "Simulator/MacBuilder.hpp"
#include "Simulator/RunningAppsState.hpp"
#include "Support/PlistValue.hpp"

namespace velmora::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testing::eventually;
using testing::readAll;
using testing::VelmoraProcess;

class InstanceEndToEndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "velmora-e2e-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        sim::MacBuilder::Options options;
        options.toolLinks = false;
        builder_ = std::make_unique<sim::MacBuilder>(folder_ / "root", options);
    }
    void TearDown() override {
        builder_.reset();
        std::error_code error;
        fs::remove_all(folder_, error);
    }

    fs::path root() const { return folder_ / "root"; }
    fs::path host(std::string_view macPath) const { return builder_->hostPath(macPath); }
    fs::path lockFile() const { return host("~/Library/Application Support/Velmora/Instance.lock"); }

    fs::path folder_;
    std::unique_ptr<sim::MacBuilder> builder_;
};

TEST_F(InstanceEndToEndTest, firstStartMigratesHoldsTheLockAndTakesTheSecondCopysActivation) {
    builder_->addFile("~/Library/Application Support/Tessaloure/History.store", "verlauf");
    builder_->addPreference(
        sim::PreferenceScope::user, "de.quenlid.Tessaloure",
        support::PlistValue(support::PlistValue::Dictionary{{"onboardingCompleted", true}}));

    VelmoraProcess first(root(), folder_ / "first.log");
    ASSERT_GT(first.pid(), 0);
    const std::string running = "running " + std::to_string(first.pid()) + "\n";
    ASSERT_TRUE(eventually([&] { return readAll(lockFile()) == running; })) << first.output();

    // The earlier product's folder became the storage directory, and its setting came along.
    EXPECT_FALSE(fs::exists(host("~/Library/Application Support/Tessaloure")));
    // The history came along; the app's store may already have set the (unreadable) file aside.
    const auto takenOver = [&] {
        for (const auto& entry : fs::directory_iterator(host("~/Library/Application Support/Velmora"))) {
            if (entry.path().filename().string().starts_with("History.store") && readAll(entry.path()) == "verlauf") {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(takenOver());
    const auto defaults =
        support::PlistValue::readFromFile(host("~/Library/Preferences/de.quenlid.Velmora.plist"), 1 << 20);
    ASSERT_NE(defaults.get("onboardingCompleted"), nullptr);
    EXPECT_EQ(*defaults.get("onboardingCompleted"), support::PlistValue(true));
    EXPECT_NE(first.output().find("übernommen"), std::string::npos) << first.output();

    struct stat status {};
    ASSERT_EQ(::stat(lockFile().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // The first copy listens for activations once its window runs.
    const auto socket = platform::ActivationChannel::socketPath(platform::SystemRoot(root()));
    ASSERT_TRUE(socket);
    ASSERT_TRUE(eventually([&] { return fs::exists(*socket); })) << first.output();

    VelmoraProcess second(root(), folder_ / "second.log");
    ASSERT_GT(second.pid(), 0);
    EXPECT_EQ(second.waitForExit(), std::optional<int>(0)) << second.output();
    EXPECT_TRUE(eventually([&] {
        return first.output().find("Von einer weiteren gestarteten Instanz aktiviert") != std::string::npos;
    })) << first.output();
    EXPECT_EQ(readAll(lockFile()), running);

    // A polite quit marks the record before the process goes; the file keeps the last word.
    ASSERT_EQ(::kill(first.pid(), SIGTERM), 0);
    EXPECT_EQ(first.waitForExit(), std::optional<int>(0)) << first.output();
    EXPECT_EQ(readAll(lockFile()), "terminating " + std::to_string(first.pid()) + "\n");
}

// The earlier product ignores the request to quit: the line saying so is out while its alert is still up
// (read from the running process's output file, not at exit), and a quit request closes the alert.
TEST_F(InstanceEndToEndTest, whileTheEarlierProductKeepsRunningItsLineIsOutAtOnceAndAQuitClosesTheAlert) {
    builder_->addFile("~/Library/Application Support/Tessaloure/History.store", "verlauf");
    sim::RunningAppsState::App tessaloure;
    tessaloure.bundleIdentifier = "de.quenlid.Tessaloure";
    tessaloure.path = "/Applications/Tessaloure.app";
    tessaloure.onQuit = sim::RunningAppsState::OnQuit::ignore;
    sim::RunningAppsState::add(root(), tessaloure);

    VelmoraProcess alerting(root(), folder_ / "alert.log");
    ASSERT_GT(alerting.pid(), 0);
    // The start waits the earlier product's quit time out before it gives up.
    ASSERT_TRUE(eventually(
        [&] {
            return alerting.output().find("Tessaloure hat sich nicht beendet – Daten nicht übernommen") !=
                   std::string::npos;
        },
        60s))
        << alerting.output();
    ASSERT_EQ(::waitpid(alerting.pid(), nullptr, WNOHANG), 0) << "the alert is up, the process still runs";

    ASSERT_EQ(::kill(alerting.pid(), SIGTERM), 0);
    EXPECT_EQ(alerting.waitForExit(), std::optional<int>(0)) << alerting.output();
    EXPECT_EQ(readAll(host("~/Library/Application Support/Tessaloure/History.store")), "verlauf");
    EXPECT_FALSE(fs::exists(lockFile()));
}

TEST_F(InstanceEndToEndTest, aCopyStartedAfterTheHolderQuitTakesTheLockOverTheStaleRecord) {
    builder_->addFile("~/Library/Application Support/Velmora/Instance.lock", "terminating 123\n");

    VelmoraProcess copy(root(), folder_ / "copy.log");
    ASSERT_GT(copy.pid(), 0);
    const std::string running = "running " + std::to_string(copy.pid()) + "\n";
    EXPECT_TRUE(eventually([&] { return readAll(lockFile()) == running; })) << copy.output();
    ASSERT_EQ(::kill(copy.pid(), SIGTERM), 0);
    EXPECT_EQ(copy.waitForExit(), std::optional<int>(0)) << copy.output();
}

TEST_F(InstanceEndToEndTest, copiesOfAUserWhoIsNotRootFindAndActivateEachOther) {
    // The app hides its /proc entries from other processes of its user where it can; its copies must
    // find each other all the same, also where that user has no right to look at other processes.
    constexpr uid_t nobody = 65534;
    const std::optional<uid_t> user = ::geteuid() == 0 ? std::optional<uid_t>(nobody) : std::nullopt;
    builder_->flush();
    if (user) {
        for (const auto& entry : fs::recursive_directory_iterator(folder_)) {
            ASSERT_EQ(::lchown(entry.path().c_str(), nobody, nobody), 0) << entry.path();
        }
        ASSERT_EQ(::chown(folder_.c_str(), nobody, nobody), 0);
    }

    VelmoraProcess first(root(), folder_ / "first.log", user);
    ASSERT_GT(first.pid(), 0);
    const std::string running = "running " + std::to_string(first.pid()) + "\n";
    ASSERT_TRUE(eventually([&] { return readAll(lockFile()) == running; })) << first.output();
    auto socket = platform::ActivationChannel::socketPath(platform::SystemRoot(root()));
    ASSERT_TRUE(socket);
    if (user) {
        // The channel's folder is the user's own.
        socket =
            socket->parent_path().parent_path() / ("velmora-" + std::to_string(*user)) / socket->filename();
    }
    ASSERT_TRUE(eventually([&] { return fs::exists(*socket); })) << first.output();

    VelmoraProcess second(root(), folder_ / "second.log", user);
    ASSERT_GT(second.pid(), 0);
    EXPECT_EQ(second.waitForExit(), std::optional<int>(0)) << second.output();
    EXPECT_TRUE(eventually([&] {
        return first.output().find("Von einer weiteren gestarteten Instanz aktiviert") != std::string::npos;
    })) << first.output();
    ASSERT_EQ(::kill(first.pid(), SIGTERM), 0);
    EXPECT_EQ(first.waitForExit(), std::optional<int>(0)) << first.output();
}

}  // namespace
}  // namespace velmora::app
