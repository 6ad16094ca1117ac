/*
 * Checks that every reader of the simulated machine's JSON state refuses a document nested 90,000
 * levels deep instead of crashing on it. The fixture makes a fresh temporary folder with a
 * .simulator subfolder for each test and deletes it afterwards, and writeState drops a named file
 * into that subfolder. The test lists its cases in a table of lambdas, and each lambda returns
 * true only for its reader's own kind of refusal. Signature registry parsing must throw a JSON
 * library exception, SimulatorState::read must report a malformed error, consoleUser must throw
 * SystemRootError, and directory services must simply find no admin group.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "Platform/DirectoryServices.hpp"
#include "Platform/SignatureRegistryTables.hpp"
#include "Platform/SimulatorState.hpp"
#include "Platform/SystemRoot.hpp"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

// 90,000 opening brackets followed by 90,000 closing ones make well-formed JSON, an array nested
// 90,000 deep, so any refusal can only come from the depth and never from the syntax.
std::string deepValue() {
    return std::string(90'000, '[') + std::string(90'000, ']');
}

class DeepJsonReaders : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "velmora-deep-json-XXXXXX").string();
        // mkdtemp replaces the trailing XXXXXX in place in the string's buffer, so afterwards
        // pattern holds the name of the created folder. A null return means no folder was made,
        // and the assertion then ends SetUp.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        fs::create_directories(folder_ / ".simulator");
    }
    void TearDown() override { fs::remove_all(folder_); }

    void writeState(const std::string& name, const std::string& text) {
        // The temporary ofstream is flushed and closed at the end of this statement, so the file
        // is complete before any reader opens it.
        std::ofstream(folder_ / ".simulator" / name) << text;
    }

    fs::path folder_;
};

// The simulated Mac's state files are written by other processes (the stand-in tools, the simulator)
// and read by the platform layer: each refuses a deeply nested file as malformed.
TEST_F(DeepJsonReaders, simulatedMacStateNestedTooDeepIsMalformedNotACrash) {
    const std::string deep = deepValue();
    // Users, groups and console user are all well formed, and the current uid makes the user a
    // real one. Only the unread "extra" value is too deep, so a refusal shows that the whole
    // document goes through the depth check, not just the keys the reader uses.
    const std::string directory = R"({"consoleUser": "anna", "users": [{"name": "anna", "uid": )" +
                                  std::to_string(::getuid()) +
                                  R"(}], "groups": [{"name": "admin", "gid": 80}],
                                  "extra": )" +
                                  deep + "}";
    // The entry is valid apart from its entitlements value, which carries the deep nesting.
    const std::string registry =
        R"({"paths": {"/Applications/Notes.app": {"status": "valid", "identifier": "com.example.Notes",
                                                   "entitlements": {"x": )" +
        deep + "}}}}";
    struct Case {
        const char* name;
        // Returns true only for the expected refusal. Any other exception leaves the lambda and
        // fails the test.
        std::function<bool()> refused;
    };
    const Case cases[] = {
        {"signature registry read in records",
         [&] {
             try {
                 (void)SignatureRegistryTables::read(registry);
                 return false;
             } catch (const nlohmann::json::exception&) {
                 return true;
             }
         }},
        {"signature registry read whole",
         [&] {
             try {
                 (void)SignatureRegistryTables::readWhole(registry);
                 return false;
             } catch (const nlohmann::json::exception&) {
                 return true;
             }
         }},
        {"state file",
         [&] {
             // The file is written when the case runs, so each case reads its own content.
             writeState("services.json", R"({"services": )" + deep + "}");
             try {
                 (void)SimulatorState::read(SystemRoot(folder_), "services.json");
                 return false;
             } catch (const SimulatorStateError& error) {
                 return error.kind() == SimulatorStateError::Kind::malformed;
             }
         }},
        {"console user",
         [&] {
             writeState("directory.json", directory);
             try {
                 (void)SystemRoot(folder_).consoleUser();
                 return false;
             } catch (const SystemRootError&) {
                 return true;
             }
         }},
        {"directory services",
         [&] {
             writeState("directory.json", directory);
             // This reader does not throw: groupNamed gives an empty result when the file cannot
             // be read, even though the file lists an admin group with gid 80.
             return !SimulatedDirectoryServices(std::make_shared<const SystemRoot>(folder_))
                         .groupNamed("admin");
         }},
    };
    for (const Case& c : cases) {
        // EXPECT rather than ASSERT lets every case run even after one fails, and the case name is
        // attached to each failure.
        EXPECT_TRUE(c.refused()) << c.name;
    }
}

}  // namespace
}  // namespace velmora::platform
