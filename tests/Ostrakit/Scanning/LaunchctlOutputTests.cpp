/*
 * Tests the parsers LaunchdServiceProbe applies to launchctl output. disabledServices reads the
 * "disabled services" block into label-to-disabled flags, loadedServices collects labels from the
 * services block, servicePath finds the path line of a single-service print, and section cuts out
 * a named brace block. A missing block gives nullopt, which is kept apart from an empty one. The
 * file also checks that a very long listing parses and pins the wording of LaunchdSourceError
 * messages.
 */
#include <gtest/gtest.h>

#include "Ostrakit/Scanning/LaunchdServiceProbe.hpp"
#include "Ostrakit/Scanning/LaunchdSourceError.hpp"
#include "ScanFixtures.hpp"

namespace ostrakit {
namespace {

using testing::scanFixture;
using Probe = LaunchdServiceProbe;

// In the map, true means disabled, so lines that say enabled map to false.
TEST(LaunchctlOutputTests, ReadsTheDisabledServicesOfBothToolGenerations) {
    EXPECT_EQ(Probe::disabledServices(scanFixture("launchctl-print-disabled-system.txt")),
              (std::map<std::string, bool>{{"de.altlast.helper", true},
                                           {"de.kodeschmiede.updater", true},
                                           {"de.verwaist.daemon", false}}));
    // Older systems print true/false; CR LF line ends; "Disabled" (capital) is no value word, so the
    // later line for the same label decides; lines without a label or value are ignored.
    EXPECT_EQ(Probe::disabledServices(scanFixture("launchctl-print-disabled-old.txt")),
              (std::map<std::string, bool>{{"com.apple.ScreenReaderUIServer", true},
                                           {"com.openssh.sshd", false},
                                           {"de.alt.agent", true}}));
}

TEST(LaunchctlOutputTests, SectionsAndTheirAbsence) {
    struct Case {
        std::string output;
        std::optional<std::map<std::string, bool>> disabled;
    };
    // An empty block gives an empty map and no block at all gives nullopt; blanks before the
    // header and extra quotes around a label are tolerated.
    const Case cases[] = {
        {"disabled services = {\n}\n", std::map<std::string, bool>{}},
        {"", std::nullopt},
        {"login item associations = {\n}\n", std::nullopt},
        // No closing brace: the section runs to the end.
        {"disabled services = {\n\t\"a\" => disabled", std::map<std::string, bool>{{"a", true}}},
        // Unicode line separators and blanks count like newlines and spaces.
        {"disabled services = {\u2028\u00A0\"a\"\u2003=>\u2003enabled\u2029}", std::map<std::string, bool>{{"a", false}}},
        {"  disabled services = {  \n\t\"\"\"b\"\" => disabled\n\t}\n", std::map<std::string, bool>{{"b", true}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Probe::disabledServices(c.output), c.disabled) << c.output;
    }
    // A block with no lines between its header and closing brace gives an empty vector, not
    // nullopt.
    EXPECT_EQ(Probe::section("services = {", "services = {\n}\n"), std::vector<std::string>{});
}

TEST(LaunchctlOutputTests, ReadsLoadedLabelsAndStopsAtTheEndOfTheServicesSection) {
    const auto loaded = Probe::loadedServices(scanFixture("launchctl-print-gui.txt"));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->size(), 12u);
    EXPECT_TRUE(loaded->contains("de.notizwerk.sync"));
    EXPECT_TRUE(loaded->contains("de.wolkenfahrt.sync.agent"));
    // The endpoints section after it names the same labels in quotes; none of that may count.
    for (const std::string& label : *loaded) {
        EXPECT_EQ(label.find('"'), std::string::npos) << label;
    }
    // A label is the text after any leading numeric or dash columns, whether they are separated by
    // spaces or tabs; runs of spaces inside a label are kept, and "-9" counts as a column.
    EXPECT_EQ(Probe::loadedServices("services = {\n\t\tnur.ein.label\n\t\t123 - Label mit  Leerzeichen\n"
                                    "\t\t0\t-9\tde.tab.getrennt\n\t}\n"),
              (std::set<std::string>{"nur.ein.label", "Label mit  Leerzeichen", "de.tab.getrennt"}));
    // Without a services header the result is nullopt.
    EXPECT_EQ(Probe::loadedServices("gui/501 = {\n}\n"), std::nullopt);
}

// Only a line indented by exactly one tab is the service's own path line. Deeper or space-indented
// lines do not count, an empty value is no path, trailing blanks and CR are trimmed, and the first
// match wins.
TEST(LaunchctlOutputTests, ServicePathNeedsExactlyOneTab) {
    EXPECT_EQ(Probe::servicePath(scanFixture("launchctl-print-service.txt")),
              "/Library/LaunchAgents/de.notizwerk.sync.plist");
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"x = {\n\t\tpath = /nested\n}\n", std::nullopt},
        {"x = {\n    path = /spaces\n}\n", std::nullopt},
        {"x = {\n\tpath = \n}\n", std::nullopt},
        {"x = {\n\tpath = /a b.plist  \r\n\tpath = /second\n}", "/a b.plist"},
    };
    for (const auto& [output, path] : cases) {
        EXPECT_EQ(Probe::servicePath(output), path) << output;
    }
}

TEST(LaunchctlOutputTests, LongOutputsStayLinear) {
    std::string output = "gui/501 = {\n\tservices = {\n";
    // 200000 service lines; the test checks only the count, and it finishes in reasonable time
    // only if parsing does not rescan earlier lines for each new one.
    for (int i = 0; i < 200000; ++i) {
        output += "\t\t" + std::to_string(i) + "\t-\tde.label." + std::to_string(i) + "\n";
    }
    output += "\t}\n}\n";
    const auto loaded = Probe::loadedServices(output);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->size(), 200000u);
}

// The message lists the launchctl arguments, the exit code when one is known and the detail when
// it is not empty; the first argument, the domain, is not printed on its own.
TEST(LaunchctlOutputTests, ErrorTexts) {
    EXPECT_STREQ(LaunchdSourceError::launchctlFailed("gui/501", {"print-disabled", "gui/501"}, 0,
                                                     "unerwartetes Ausgabeformat")
                     .what(),
                 "launchctl print-disabled gui/501 fehlgeschlagen (Exit 0): unerwartetes Ausgabeformat");
    EXPECT_STREQ(
        LaunchdSourceError::launchctlFailed("system", {"print", "system/x"}, std::nullopt, "").what(),
        "launchctl print system/x fehlgeschlagen");
}

}  // namespace
}  // namespace ostrakit
