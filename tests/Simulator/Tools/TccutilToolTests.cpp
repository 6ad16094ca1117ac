/*
 * Tests the tccutil tool run through the fixture against TCC databases that the builder writes for
 * a user scope and a system scope. SetUp registers two applications and writes the same four
 * grants into both scopes. Each test calls run with the tool path and arguments, checks exit
 * status, stdout and stderr, and then reads the rows back with rows() to see what was deleted.
 * Other tests cover calls that must be refused without deleting anything, and a faults.json entry
 * that replaces the tool's own behaviour while the call is still logged.
 */
#include <SQLiteCpp/SQLiteCpp.h>

#include <fstream>
#include <set>
#include <tuple>

#include "Simulator/StateFile.hpp"
#include "StandInToolFixture.hpp"

namespace velmora::sim {
namespace {

class TccutilToolTests : public StandInToolFixture {
  protected:
    void SetUp() override {
        builder.registerApplication("de.example.recorder", "/Applications/Recorder.app");
        builder.registerApplication("de.example.other", "/Applications/Other.app");
        // Both scopes get identical grants, so each test can compare either database against one
        // expected set.
        for (const TCCScope scope : {TCCScope::user, TCCScope::system}) {
            for (const auto& [service, client, type] : std::vector<std::tuple<std::string, std::string, TCCGrant::ClientType>>{
                     {"kTCCServiceMicrophone", "de.example.recorder", TCCGrant::ClientType::bundleIdentifier},
                     {"kTCCServiceCamera", "de.example.recorder", TCCGrant::ClientType::bundleIdentifier},
                     {"kTCCServiceMicrophone", "de.example.other", TCCGrant::ClientType::bundleIdentifier},
                     // A client recorded by path is no bundle identifier, even when the text is one.
                     {"kTCCServiceMicrophone", "de.example.recorder", TCCGrant::ClientType::path},
                 }) {
                TCCGrant grant;
                grant.service = service;
                grant.client = client;
                grant.clientType = type;
                builder.addGrant(scope, grant);
            }
        }
        // Flushing comes after all grants are added; rows() opens the database file read-only, so
        // the grants have to be on disk before any test reads them.
        builder.flush();
    }

    // service|client|type of every row left in the scope's database.
    std::set<std::string> rows(TCCScope scope) {
        // The database is opened read-only, so reading the rows back cannot change what the test
        // checks.
        SQLite::Database db(builder.hostPath(builder.tccDatabasePath(scope)).string(), SQLite::OPEN_READONLY);
        SQLite::Statement query(db, "SELECT service, client, client_type FROM access");
        std::set<std::string> found;
        while (query.executeStep()) {
            // client_type is rendered as its integer; the expected sets show bundle-identifier
            // rows as 0 and path rows as 1. Because the result is a set, the four seeded rows stay
            // four entries only because each differs in service, client or type.
            found.insert(query.getColumn(0).getString() + "|" + query.getColumn(1).getString() + "|" +
                         std::to_string(query.getColumn(2).getInt()));
        }
        return found;
    }
};

// "Microphone" must select kTCCServiceMicrophone rows of de.example.recorder whose client type is
// bundle identifier. The path row with the same client text must survive, and so must the Camera
// row and the other bundle's row.
TEST_F(TccutilToolTests, ResetDeletesTheServiceRowsOfTheBundleIdentifierInBothDatabases) {
    const Outcome outcome = run("/usr/bin/tccutil", {"reset", "Microphone", "de.example.recorder"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "Successfully reset Microphone approval status for de.example.recorder\n");
    const std::set<std::string> left{
        "kTCCServiceCamera|de.example.recorder|0",
        "kTCCServiceMicrophone|de.example.other|0",
        "kTCCServiceMicrophone|de.example.recorder|1",
    };
    EXPECT_EQ(rows(TCCScope::user), left);
    EXPECT_EQ(rows(TCCScope::system), left);

    // "All" also removes the Camera row of that bundle and still leaves the path row. After this
    // call only the user scope is checked.
    EXPECT_EQ(run("/usr/bin/tccutil", {"reset", "All", "de.example.recorder"}).status, 0);
    const std::set<std::string> afterAll{
        "kTCCServiceMicrophone|de.example.other|0",
        "kTCCServiceMicrophone|de.example.recorder|1",
    };
    EXPECT_EQ(rows(TCCScope::user), afterAll);
}

// If the service text were spliced into the SQL, the quote and OR clause would match every row.
// Here the call succeeds and all four rows remain, so an unknown service deletes nothing.
TEST_F(TccutilToolTests, HostileTextIsAValueNotSql) {
    const Outcome outcome =
        run("/usr/bin/tccutil", {"reset", "Microphone' OR '1'='1", "de.example.recorder"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(rows(TCCScope::user).size(), 4u);
}

TEST_F(TccutilToolTests, RefusesOtherCallsAndUnknownBundlesWithoutDeleting) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string err;
    };
    const std::string usage = "Usage: tccutil reset SERVICE BUNDLE_ID\n";
    // Exit 64 with the usage line covers a missing argument, an extra argument, an empty service
    // and a subcommand in the wrong case. An unregistered bundle instead gives exit 1 and an error
    // naming it.
    const std::vector<Case> cases{
        {{}, 64, usage},
        {{"reset", "Microphone"}, 64, usage},
        {{"reset", "Microphone", "de.example.recorder", "extra"}, 64, usage},
        {{"reset", "", "de.example.recorder"}, 64, usage},
        {{"Reset", "Microphone", "de.example.recorder"}, 64, usage},
        {{"reset", "Microphone", "de.example.gone"},
         1,
         "tccutil: No such bundle identifier \"de.example.gone\": The operation couldn’t be completed. "
         "(OSStatus error -10814.)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const Outcome outcome = run("/usr/bin/tccutil", c.arguments);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.err, c.err);
        EXPECT_EQ(outcome.out, "");
    }
    // Checking after every case has run shows that none of the refused calls deleted a row in
    // either scope.
    EXPECT_EQ(rows(TCCScope::user).size(), 4u);
    EXPECT_EQ(rows(TCCScope::system).size(), 4u);
}

TEST_F(TccutilToolTests, AFaultSwitchTakesTheCallOverAndItIsLogged) {
    // The fault key names the tool and its subcommand. The call then returns exactly the
    // configured stderr and exit code, and the grants stay untouched.
    StateFile::write(builder.root(), "faults.json",
                     nlohmann::ordered_json{{"tccutil reset", {{"stderr", "kaputt"}, {"exitCode", 1}}}});
    const Outcome outcome = run("/usr/bin/tccutil", {"reset", "Microphone", "de.example.recorder"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "kaputt");
    EXPECT_EQ(rows(TCCScope::user).size(), 4u);
    // Even a faulted call is logged: the first JSON line holds the full tool path and the
    // arguments in order.
    std::ifstream log(StateFile::path(builder.root(), "tool-calls.jsonl"));
    std::string line;
    std::getline(log, line);
    EXPECT_EQ(line, R"({"tool":"/usr/bin/tccutil","arguments":["reset","Microphone","de.example.recorder"]})");
}

}  // namespace
}  // namespace velmora::sim
