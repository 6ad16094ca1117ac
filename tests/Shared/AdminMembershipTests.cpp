#include "Shared/AdminMembership.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "Simulator/MacBuilder.hpp"
#include "Simulator/StateFile.hpp"
#include "Simulator/UserDirectory.hpp"

namespace velmora::shared {
namespace {

namespace fs = std::filesystem;
using sim::UserDirectory;

class AdminMembershipTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("admin-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        sim::MacBuilder::Options options;
        options.toolLinks = false;
        sim::MacBuilder builder(root, options);
        builder.flush();
        directory = std::make_shared<platform::SimulatedDirectoryServices>(
            std::make_shared<platform::SystemRoot>(root));
    }
    void TearDown() override { fs::remove_all(root); }

    void writeDirectory(const UserDirectory& users) {
        sim::StateFile::write(root, UserDirectory::fileName, users.toJson());
    }

    fs::path root;
    std::shared_ptr<platform::SimulatedDirectoryServices> directory;
};

// anna (501) administers, bob (502) does not; carl (503) is an administrator through a nested group and
// dora (504) through her primary group. Real uids 4242 to 4246 act as them; 4244 names nobody.
UserDirectory sampleDirectory() {
    UserDirectory users = UserDirectory::standard("anna", 501, true, "Anna Beispiel");
    users.users.push_back({"bob", 502, 20, "/Users/bob", "Bob"});
    users.users.push_back({"carl", 503, 20, "/Users/carl", "Carl"});
    users.users.push_back({"dora", 504, 80, "/Users/dora", "Dora"});
    users.groups.push_back({"helpdesk", 900, {"carl"}});
    users.group("admin")->members.push_back("helpdesk");
    users.realUids = {{4242, "bob"}, {4243, "anna"}, {4244, "nobody-here"}, {4245, "carl"}, {4246, "dora"}};
    return users;
}

TEST_F(AdminMembershipTest, AnswersFromTheSimulatedDirectory) {
    writeDirectory(sampleDirectory());
    const std::vector<std::pair<uid_t, bool>> cases = {
        {4243, true},   // acting as anna, a listed member
        {4242, false},  // acting as bob, not a member
        {4245, true},   // acting as carl, member of a member group
        {4246, true},   // acting as dora, primary group admin
        {4244, false},  // mapped to a user that does not exist
        {777, false},   // unknown
        // A stranger whose real uid equals a simulated administrator's uid is still a stranger: the
        // simulated uids are numbers in a file, not this host's accounts.
        {501, false},
        {503, false},
        {0, false},
    };
    for (const auto& [uid, admin] : cases) {
        SCOPED_TRACE(uid);
        EXPECT_EQ(AdminMembership::isMember(*directory, uid), admin);
    }
}

TEST_F(AdminMembershipTest, ARealUidMappingWinsOverASimulatedUidOfTheSameNumber) {
    UserDirectory users = sampleDirectory();
    // As in CI: the tests run as root, and root acts as the non-administrator bob.
    users.realUids[0] = "bob";
    writeDirectory(users);
    EXPECT_FALSE(AdminMembership::isMember(*directory, 0));
}

TEST_F(AdminMembershipTest, EveryDirectoryFailureIsANo) {
    const std::vector<std::pair<const char*, std::function<void()>>> failures = {
        {"no admin group",
         [&] {
             UserDirectory users = sampleDirectory();
             std::erase_if(users.groups, [](const auto& group) { return group.name == "admin"; });
             writeDirectory(users);
         }},
        {"malformed directory",
         [&] { sim::writeHostFile(root / ".simulator/directory.json", "{\"users\": ["); }},
        {"no directory", [&] { fs::remove(root / ".simulator/directory.json"); }},
    };
    for (const auto& [name, prepare] : failures) {
        SCOPED_TRACE(name);
        prepare();
        EXPECT_FALSE(AdminMembership::isMember(*directory, 4243));
    }
}

}  // namespace
}  // namespace velmora::shared
