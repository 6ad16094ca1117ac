/*
 * Checks how BTMSource reads the text of a background-item dump and how it turns the records into
 * autostart items. FixedDump feeds in a canned dump, and FailingDump throws the helper-unavailable
 * error. The section and record helpers build dumps in the layout the parser expects. Each test
 * goes through either the static parsers (parseDump, dispositionFlags, programPath) or the
 * fixture's collect, which builds a BTMSource with 501 as the preferred user and a
 * RecordingResolver that logs each owner lookup.
 */
#include <gtest/gtest.h>

#include "Ostrakit/Foundation/TempMac.hpp"
#include "Ostrakit/HelperClient/BTMDumpProviding.hpp"
#include "Ostrakit/HelperClient/BTMSourceError.hpp"
#include "Ostrakit/Scanning/BTMSource.hpp"
#include "ScanFakes.hpp"
#include "ScanFixtures.hpp"

namespace ostrakit {
namespace {

using testing::RecordingResolver;
using testing::TempMac;

// Dump provider that returns the same text on every call and ignores the stop token, so one test
// can feed any dump straight to BTMSource.
class FixedDump final : public BTMDumpProviding {
  public:
    explicit FixedDump(std::string text) : text_(std::move(text)) {}
    std::string dumpBTM(std::stop_token) override { return text_; }

  private:
    std::string text_;
};

class FailingDump final : public BTMDumpProviding {
  public:
    // Always throws instead of returning text, so collect has no dump to parse and the error has
    // to reach the caller.
    std::string dumpBTM(std::stop_token) override { throw BTMSourceError::helperUnavailable(); }
};

// Builds one user's section: a separator line, a "Records for UID n : <uuid>" line, another
// separator, an "Items:" heading, then the given records. For example, section(501, "") gives a
// section with a header and no records.
std::string section(int uid, const std::string& records) {
    return "========================\n Records for UID " + std::to_string(uid) +
           " : 00000000-0000-0000-0000-000000000000\n========================\n\n Items:\n\n" + records;
}

// Builds " #n:" followed by one "key: value" line per field, each indented by 17 spaces, and a
// closing blank line. The tests also write records by hand with two-space indents, so the parser
// must not depend on the indent width.
std::string record(int number, const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string text = " #" + std::to_string(number) + ":\n";
    for (const auto& [key, value] : fields) {
        text += "                 " + key + ": " + value + "\n";
    }
    return text + "\n";
}

class BTMSourceTests : public ::testing::Test {
  protected:
    // Each call builds a fresh BTMSource over the given text, with UID 501 as the user whose
    // records win duplicates, and collects with an empty argument.
    InventoryContribution collect(const std::string& dump) {
        return BTMSource(std::make_shared<FixedDump>(dump), resolver, 501, mac.sharedRoot()).collect({});
    }
    TempMac mac;
    // Shared by every collect call in a test, so `asked` gathers all owner lookups made during
    // that test.
    std::shared_ptr<RecordingResolver> resolver = std::make_shared<RecordingResolver>();
};

// The leading "Name: vor allem" line sits outside any section and record, so it must add no
// record. "#2: " with a trailing space still counts as a header.
TEST_F(BTMSourceTests, ParsesRecordsFieldsAndSections) {
    const std::string dump = "Name: vor allem\n" +
                             section(-2, record(1, {{"Name", "Alt"}, {"Type", "legacy daemon (0x10010)"}})) +
                             section(501, " #1:\n  Name: (null)\n  Identifier: 8.de.x\n  Identifier: 9.de.y\n"
                                          "  Type: agent (0x8)\n  URL: file:///A/B.app/\n  Disposition: "
                                          "[enabled, allowed] (0x3)\n #2: \n  Type: app\n #x:\n  Name: kein Kopf\n"
                                          " #3:\n  Name: (null)\n  Type: weird (0x4) (0x9)\n  Disposition: enabled\n");
    const auto records = BTMSource::parseDump(dump);
    // One record from UID -2 and three from UID 501. The stray top-level field, the "#x:" line and
    // header-only entries add nothing.
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].name, "Alt");
    EXPECT_EQ(records[0].uid, -2);
    EXPECT_EQ(records[0].type.kind, BTMRecord::ItemType::Kind::legacyDaemon);
    EXPECT_EQ(records[1].name, "8.de.x");  // "(null)" falls back to the first identifier
    EXPECT_EQ(records[1].url, "file:///A/B.app/");
    EXPECT_TRUE(records[1].isEnabled);
    EXPECT_EQ(records[1].uid, 501);
    // "#x:" is no record header, so the name after it still belongs to record #2.
    EXPECT_EQ(records[2].name, "kein Kopf");
    EXPECT_EQ(records[2].type.kind, BTMRecord::ItemType::Kind::app);
    // "(null)" is kept as the name when the record has no identifier to fall back to.
    EXPECT_EQ(records[3].name, "(null)");
    // Only the last parenthesised code is cut from an unknown type, so "weird (0x4) (0x9)" keeps
    // "weird (0x4)" as its text.
    EXPECT_EQ(records[3].type, (BTMRecord::ItemType{BTMRecord::ItemType::Kind::other, "weird (0x4)"}));
    // A disposition without brackets yields no flags, so even a plain "enabled" does not enable
    // the record.
    EXPECT_FALSE(records[3].isEnabled);
    // A header without a name gives no record.
    EXPECT_TRUE(BTMSource::parseDump(section(1, " #1:\n  Type: app\n")).empty());

    // Flags count only inside a complete "[...]" list. Items are trimmed, empty items are dropped,
    // anything after "]" is ignored, and an unclosed "[" or a bare comma list gives no flags.
    const std::pair<std::string, std::vector<std::string>> dispositions[] = {
        {"[enabled, allowed, visible, notified] (0xb)", {"enabled", "allowed", "visible", "notified"}},
        {"[ , enabled ,, ] ", {"enabled"}},
        {"enabled, allowed", {}},
        {"[enabled", {}},
    };
    for (const auto& [text, flags] : dispositions) {
        EXPECT_EQ(BTMRecord::dispositionFlags(text), flags) << text;
    }
}

// programPath percent-decodes file URLs, with an empty or "localhost" host, and rejects NUL bytes,
// invalid UTF-8, broken escapes, unescaped spaces and other schemes. It drops a trailing slash
// except on "/", and joins a relative path to its base with exactly one slash. A relative path
// without a base, an empty text or no text gives no path.
TEST_F(BTMSourceTests, ProgramPaths) {
    const std::optional<std::string> none;
    struct Case {
        std::optional<std::string> text;
        std::optional<std::string> base;
        std::optional<std::string> path;
    };
    const Case cases[] = {
        {"file:///Applications/Tastenb%C3%A4r.app/", none, "/Applications/Tastenbär.app"},
        {"file://localhost/Library/x.plist", none, "/Library/x.plist"},
        {"file:///a%00b", none, none},          // a NUL byte is no path
        {"file:///a%FFb", none, none},          // no UTF-8
        {"file:///a%2", none, none},            // a broken escape
        {"file:///a b", none, none},            // no URL
        {"https://example.com/x", none, none},  // not a file URL
        {"/usr/bin/", none, "/usr/bin"},
        {"/", none, "/"},
        {"Contents/MacOS/x", none, none},
        {"Contents/MacOS/x", "/A.app/", "/A.app/Contents/MacOS/x"},
        {"Contents/MacOS/x", "/A.app", "/A.app/Contents/MacOS/x"},
        {"", "/A.app", none},
        {none, "/A.app", none},
    };
    for (const Case& c : cases) {
        // Missing text is printed as "-" so a failing case can still be told apart.
        EXPECT_EQ(BTMSource::programPath(c.text, c.base), c.path) << c.text.value_or("-");
    }
}

TEST_F(BTMSourceTests, TurnsTheDemoDumpIntoItems) {
    // Creates the helper's executable inside the simulated Mac, so the login item's program is
    // found present. No file is created for the helper checked in items[2], so that one must be
    // missing.
    mac.build().addFile("/Applications/Tastenbär.app/Contents/Library/LoginItems/TastenbärHelper.app/Contents/MacOS/"
                        "TastenbärHelper",
                        "x", true);
    // scanFixture loads the stored dump text, and collect parses it and resolves each item against
    // the simulated root.
    const auto contribution = collect(testing::scanFixture("sfltool-dumpbtm.txt"));
    std::vector<std::string> ids;
    for (const AutostartItem& item : contribution.autostartItems) {
        ids.push_back(item.id());
        EXPECT_EQ(item.source, SourceID::btm());
        // Items from this source never carry a plist path.
        EXPECT_FALSE(item.plistPath);
    }
    // Item ids have the form kind|scope|label. Records of one user come out as "user" items and
    // system records as "system" items, in order of first appearance.
    EXPECT_EQ(ids, (std::vector<std::string>{"backgroundTask|user|de.wolkenfahrt.sync.agent",
                                             "loginItem|user|de.tastenbaer.helper",
                                             "backgroundTask|user|de.altlast.helper",
                                             "backgroundTask|system|de.funkturm.vpn.daemon"}));
    const auto& items = contribution.autostartItems;
    // The console user's record (disabled) replaced the other user's at the first one's place.
    EXPECT_FALSE(items[0].isEnabled);
    EXPECT_EQ(items[0].program, "/Applications/Wolkenfahrt.app/Contents/MacOS/Wolkenfahrt");
    EXPECT_EQ(items[0].owner->bundleID, "de.wolkenfahrt.sync");
    // A relative path inside the parent app's folder, decoded from its URL.
    EXPECT_EQ(items[1].program,
              "/Applications/Tastenbär.app/Contents/Library/LoginItems/TastenbärHelper.app/Contents/MacOS/"
              "TastenbärHelper");
    EXPECT_EQ(items[1].programPresence, Presence::present);
    EXPECT_EQ(items[1].kind, AutostartKind::loginItem);
    // The app of this helper is gone.
    EXPECT_EQ(items[2].programPresence, Presence::missing);
    // "disallowed" wins over "enabled".
    EXPECT_FALSE(items[3].isEnabled);
    EXPECT_EQ(items[3].program, "/Library/PrivilegedHelperTools/de.funkturm.vpn.daemon");
    // Each owner once.
    EXPECT_EQ(resolver->asked, (std::vector<std::string>{"id:de.wolkenfahrt.sync", "id:de.tastenbaer.app",
                                                         "id:de.altlast.app", "id:de.funkturm.vpn"}));
}

TEST_F(BTMSourceTests, DuplicatesKeepThePreferredUsersRecord) {
    // Three fields are enough to make one agent item labelled "de.x.agent", so two such records in
    // different sections collide as duplicates.
    const auto agent = [](int number, const std::string& disposition) {
        return record(number, {{"Name", "de.x.agent"}, {"Type", "agent (0x8)"}, {"Disposition", disposition}});
    };
    const auto enabledOf = [&](const std::string& dump) {
        std::vector<bool> flags;
        for (const auto& item : collect(dump).autostartItems) {
            flags.push_back(item.isEnabled);
        }
        return flags;
    };
    // Preferred second: it replaces. Preferred first: the second is dropped. Two others: the first stays.
    EXPECT_EQ(enabledOf(section(502, agent(1, "[enabled]")) + section(501, agent(1, "[disabled]"))),
              std::vector<bool>{false});
    // The 501 record comes first and is disabled, and the later enabled duplicate from 502 must
    // not replace it.
    EXPECT_EQ(enabledOf(section(501, agent(1, "[disabled]")) + section(502, agent(1, "[enabled]"))),
              std::vector<bool>{false});
    // Neither 502 nor 503 is the preferred user, so the first record seen (enabled) is kept.
    EXPECT_EQ(enabledOf(section(502, agent(1, "[enabled]")) + section(503, agent(1, "[disabled]"))),
              std::vector<bool>{true});
    // Labels: bundle identifier, else the identifier without its number, else the name.
    const auto labels = collect(section(501, record(1, {{"Name", "N1"}, {"Type", "daemon"}, {"Identifier", "16.de.a"}}) +
                                                 record(2, {{"Name", "N2"}, {"Type", "daemon"}, {"Identifier", "ohne-punkt"}}) +
                                                 record(3, {{"Name", "N3"}, {"Type", "login item"}, {"Bundle Identifier", "de.b"}}) +
                                                 record(4, {{"Name", "N4"}, {"Type", "developer"}})))
                            .autostartItems;
    // Four records give three items, so the "developer" record (N4) produces no autostart item.
    ASSERT_EQ(labels.size(), 3u);
    // The number and its dot are cut from "16.de.a". "ohne-punkt" has no dot, so N2 falls back to
    // its name.
    EXPECT_EQ(labels[0].label, "de.a");
    EXPECT_EQ(labels[1].label, "N2");
    EXPECT_EQ(labels[2].label, "de.b");
}

TEST_F(BTMSourceTests, Failures) {
    // A section with no records is a valid empty dump and gives no items, not an error.
    EXPECT_TRUE(collect(section(501, "")).autostartItems.empty());
    try {
        // Records with no section header before them make the dump unreadable, and collect throws
        // BTMSourceError with a fixed message.
        collect(record(1, {{"Name", "x"}, {"Type", "agent"}}));
        ADD_FAILURE();
    } catch (const BTMSourceError& error) {
        EXPECT_STREQ(error.what(), "Hintergrund-Items nicht lesbar: unerwartetes Ausgabeformat von sfltool dumpbtm");
    }
    // The provider's own BTMSourceError passes through collect unchanged in type.
    EXPECT_THROW(BTMSource(std::make_shared<FailingDump>(), resolver, 501, mac.sharedRoot()).collect({}),
                 BTMSourceError);
}

}  // namespace
}  // namespace ostrakit
