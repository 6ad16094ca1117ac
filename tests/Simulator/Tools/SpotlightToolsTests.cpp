#include <gtest/gtest.h>

#include <sstream>

#include "Platform/SpotlightIndex.hpp"
#include "Simulator/MacBuilder.hpp"
#include "Simulator/SystemTool.hpp"
#include "Simulator/Tools/MdfindTool.hpp"
#include "StandInToolFixture.hpp"

namespace velmora::sim {
namespace {

namespace fs = std::filesystem;

class SpotlightToolsTests : public StandInToolFixture {
  protected:
    SpotlightToolsTests() {
        MacBuilder::AppBundle app;
        app.path = "/Applications/Notizwerk.app";
        app.bundleIdentifier = "de.notizwerk.mac";
        app.name = "Notizwerk";
        app.lastUsed = support::Date{814'000'000};
        builder.addApp(app);
        app.path = "~/Applications/Zweitwerk.app";
        app.bundleIdentifier = "de.zweitwerk.mac";
        app.lastUsed.reset();
        builder.addApp(app);
    }
};

TEST(MdfindQueryTests, ReadsOneComparisonWithItsModifiers) {
    const auto query = MdfindTool::parseQuery("kMDItemCFBundleIdentifier == 'de.Foo'c");
    ASSERT_TRUE(query);
    EXPECT_EQ(query->attribute, "kMDItemCFBundleIdentifier");
    EXPECT_EQ(query->value, "de.Foo");
    EXPECT_TRUE(query->ignoresCase);
    EXPECT_FALSE(MdfindTool::parseQuery("kMDItemCFBundleIdentifier == \"x\"")->ignoresCase);
    for (const char* bad : {"", "de.foo", "a == b", "a == 'offen", "a == 'x'q", "== 'x'"}) {
        EXPECT_FALSE(MdfindTool::parseQuery(bad)) << bad;
    }
}

TEST_F(SpotlightToolsTests, MdfindFindsIndexedBundlesByIdentifier) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string out;
    };
    const std::vector<Case> cases = {
        {{"kMDItemCFBundleIdentifier == 'de.notizwerk.mac'"}, 0, "/Applications/Notizwerk.app\n"},
        {{"kMDItemCFBundleIdentifier == 'DE.NOTIZWERK.MAC'c"}, 0, "/Applications/Notizwerk.app\n"},
        {{"kMDItemCFBundleIdentifier == 'DE.NOTIZWERK.MAC'"}, 0, ""},
        {{"kMDItemCFBundleIdentifier == 'de.fehlt'c"}, 0, ""},
        {{"-onlyin", "/Users", "kMDItemCFBundleIdentifier == 'de.zweitwerk.mac'"},
         0,
         "/Users/anna/Applications/Zweitwerk.app\n"},
        {{"-onlyin", "/Users", "kMDItemCFBundleIdentifier == 'de.notizwerk.mac'"}, 0, ""},
        {{"kaputt"}, 1, ""},
        {{}, SystemTool::exitUsage, ""},
    };
    for (const Case& c : cases) {
        const Outcome outcome = run("/usr/bin/mdfind", c.arguments);
        EXPECT_EQ(outcome.status, c.status) << outcome.err;
        EXPECT_EQ(outcome.out, c.out);
    }
}

TEST_F(SpotlightToolsTests, MdutilReportsAndSwitchesIndexingWhichMdfindHonours) {
    Outcome outcome = run("/usr/bin/mdutil", {"-s", "/System/Volumes/Data"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "/System/Volumes/Data:\n\tIndexing enabled. \n");

    outcome = run("/usr/bin/mdutil", {"-i", "off", "/System/Volumes/Data"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "/System/Volumes/Data:\n\tIndexing disabled.\n");
    EXPECT_EQ(run("/usr/bin/mdutil", {"-s", "/System/Volumes/Data"}).out,
              "/System/Volumes/Data:\n\tIndexing disabled.\n");
    EXPECT_EQ(run("/usr/bin/mdfind", {"kMDItemCFBundleIdentifier == 'de.notizwerk.mac'"}).out, "");

    EXPECT_EQ(run("/usr/bin/mdutil", {"-x"}).status, SystemTool::exitUsage);
}

TEST_F(SpotlightToolsTests, LastUsedDatesComeFromTheSameIndex) {
    const auto root = std::make_shared<const platform::SystemRoot>(builder.root());
    const platform::SpotlightMetadata metadata(root);
    EXPECT_EQ(metadata.lastUsedDate("/Applications/Notizwerk.app"), support::Date{814'000'000});
    EXPECT_EQ(metadata.lastUsedDate("~/Applications/Zweitwerk.app"), std::nullopt);
    EXPECT_EQ(metadata.lastUsedDate("/Users/anna/Applications/Zweitwerk.app"), std::nullopt);
    EXPECT_EQ(metadata.lastUsedDate("/Applications/Gibtsnicht.app"), std::nullopt);
    builder.addSymlink("/Users/anna/Desktop/Notizwerk.app", "/Applications/Notizwerk.app");
    EXPECT_EQ(metadata.lastUsedDate("/Users/anna/Desktop/Notizwerk.app"), support::Date{814'000'000});
}

}  // namespace
}  // namespace velmora::sim
