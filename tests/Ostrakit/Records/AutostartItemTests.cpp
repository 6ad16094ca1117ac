/*
 * Tests AutostartItem: its identifier and source, which field differences count as a change
 * between two readings of the same item, and its JSON stored form, including an older boolean key
 * for program presence. sampleItem fills every field, so each change case edits one field on a
 * fresh copy. The encoding tests check that empty optionals are left out, check the key order, and
 * check that round-trips give equal items. The decoding tests remove or corrupt one key at a time
 * in a valid encoding.
 */
#include "Ostrakit/Records/AutostartItem.hpp"

#include <gtest/gtest.h>

#include "Ostrakit/Records/InventoryRecord.hpp"
#include "tests/Ostrakit/Records/RecordCodingSupport.hpp"

namespace ostrakit {
namespace {

using namespace ostrakit::testing;

// Compile-time check that the item satisfies the InventoryRecord concept.
static_assert(InventoryRecord<AutostartItem>);

// Every optional field is set, so clearing one in a test is a real edit.
AutostartItem sampleItem() {
    return AutostartItem{
        .kind = AutostartKind::launchAgent,
        .domain = AutostartDomain::user,
        .label = "de.example.helper",
        .program = "/Users/anna/Library/Helper/run.sh",
        .programPresence = Presence::present,
        .isEnabled = true,
        .isLoaded = true,
        .plistPath = "/Users/anna/Library/LaunchAgents/de.example.helper.plist",
        .owner = AppIdentity{"de.example.App", "/Applications/App.app", "App", SigningInfo::unknown,
                             Presence::present},
        .source = SourceID::launchd(),
        .programSigning = SigningInfo{SigningInfo::Kind::adHoc, std::nullopt, false, std::nullopt},
        .sessionTypes = std::vector<std::string>{"Aqua"},
        .launchesInterpreter = false,
        .programScript = ProgramScript{"/bin/sh", {"-e"}, std::nullopt, std::nullopt},
    };
}

TEST(AutostartItemTests, IdentifierAndSource) {
    AutostartItem item = sampleItem();
    // The id joins kind, domain and label with "|" without escaping, so label "a|b" gives
    // "launchDaemon|system|a|b", and the source never enters it.
    EXPECT_EQ(item.id(), "launchAgent|user|de.example.helper");
    item.kind = AutostartKind::launchDaemon;
    item.domain = AutostartDomain::system;
    item.label = "a|b";
    EXPECT_EQ(item.id(), "launchDaemon|system|a|b");
    item.kind = AutostartKind::backgroundTask;
    item.source = SourceID::btm();
    EXPECT_EQ(item.id(), "backgroundTask|system|a|b");
    EXPECT_EQ(item.sourceID(), SourceID::btm());

    // The raw names of all kinds, in the order allCases returns them, must be exactly these four.
    const auto kinds = velmora::support::allCases<AutostartKind>();
    std::vector<std::string_view> names;
    for (auto kind : kinds) {
        names.push_back(velmora::support::rawValue(kind));
    }
    EXPECT_EQ(names,
              (std::vector<std::string_view>{"loginItem", "launchAgent", "launchDaemon", "backgroundTask"}));
    // Parsing raw values is case-sensitive: "System" is not the system domain.
    EXPECT_EQ(velmora::support::parseRawValue<AutostartDomain>("System"), std::nullopt);
}

TEST(AutostartItemTests, ChangeTest) {
    using Edit = std::function<void(AutostartItem&)>;
    struct Case {
        const char* name;
        Edit older;
        Edit newer;
        bool changed;
    };
    const Edit none = [](AutostartItem&) {};
    // Only the enabled flag, the program text including letter case, and loaded going from true to
    // false count as changes. Going to or from unknown loaded state does not count, and neither do
    // presence, signing, owner, plist path, session types, interpreter flag, script or source.
    const std::vector<Case> cases{
        {"identical", none, none, false},
        {"enabled", none, [](AutostartItem& i) { i.isEnabled = false; }, true},
        {"program removed", none, [](AutostartItem& i) { i.program.reset(); }, true},
        {"program letter case", none,
         [](AutostartItem& i) { i.program = "/Users/anna/Library/Helper/RUN.sh"; }, true},
        {"loaded true to false", none, [](AutostartItem& i) { i.isLoaded = false; }, true},
        {"loaded true to unknown", none, [](AutostartItem& i) { i.isLoaded.reset(); }, false},
        {"loaded unknown to false", [](AutostartItem& i) { i.isLoaded.reset(); },
         [](AutostartItem& i) { i.isLoaded = false; }, false},
        {"presence", none, [](AutostartItem& i) { i.programPresence = Presence::missing; }, false},
        {"signing", none, [](AutostartItem& i) { i.programSigning.reset(); }, false},
        {"owner", none, [](AutostartItem& i) { i.owner.reset(); }, false},
        {"plist path", none, [](AutostartItem& i) { i.plistPath = "/Library/LaunchAgents/x.plist"; }, false},
        {"session types", none, [](AutostartItem& i) { i.sessionTypes.reset(); }, false},
        {"interpreter flag", none, [](AutostartItem& i) { i.launchesInterpreter = true; }, false},
        {"script", none, [](AutostartItem& i) { i.programScript->arguments.clear(); }, false},
        {"source", none, [](AutostartItem& i) { i.source = SourceID::btm(); }, false},
    };
    for (const auto& c : cases) {
        AutostartItem older = sampleItem();
        AutostartItem newer = sampleItem();
        c.older(older);
        c.newer(newer);
        // Both change tests must give the same answer in every case.
        EXPECT_EQ(newer.hasChanged(older), c.changed) << c.name;
        EXPECT_EQ(newer.hasNotableChange(older), c.changed) << c.name;
        // Every edit except "identical" must break equality, including the ones that are not
        // changes.
        EXPECT_EQ(newer == older, std::string_view(c.name) == "identical") << c.name;
    }
}

TEST(AutostartItemTests, StoredForm) {
    const AutostartItem full = sampleItem();
    EXPECT_EQ(roundTrip(full), full);
    EXPECT_EQ(keysOf(velmora::support::encodeJson(full)),
              "kind,domain,label,program,programPresence,isEnabled,isLoaded,plistPath,owner,source,"
              "programSigning,sessionTypes,launchesInterpreter,programScript");

    // Every optional left empty and presence unknown, to show what the encoder drops.
    const AutostartItem bare{
        .kind = AutostartKind::backgroundTask,
        .domain = AutostartDomain::system,
        .label = "task",
        .program = std::nullopt,
        .programPresence = Presence::unknown,
        .isEnabled = false,
        .isLoaded = std::nullopt,
        .plistPath = std::nullopt,
        .owner = std::nullopt,
        .source = SourceID::btm(),
        .programSigning = std::nullopt,
        .sessionTypes = std::nullopt,
        .launchesInterpreter = false,
        .programScript = std::nullopt,
    };
    // Empty optionals are left out rather than written as null, so only the seven non-optional
    // keys remain, in declaration order.
    EXPECT_EQ(velmora::support::encodeJson(bare).dump(),
              R"({"kind":"backgroundTask","domain":"system","label":"task","programPresence":"unknown",)"
              R"("isEnabled":false,"source":"btm","launchesInterpreter":false})");
    EXPECT_EQ(roundTrip(bare), bare);
}

TEST(AutostartItemTests, DecodingLegacyAndMissingKeys) {
    const std::string head =
        R"({"kind":"launchAgent","domain":"user","label":"x","isEnabled":true,"source":"launchd")";
    struct Case {
        std::string tail;
        std::optional<Presence> expected;  // absent: decoding fails
    };
    // The legacy programExists gives missing or present only when a program is given, else
    // unknown. A non-null programPresence overrides it and a null one falls back to it. Neither
    // key, an unknown value or a non-boolean programExists fails.
    const std::vector<Case> cases{
        {R"(,"program":"/p","programExists":false})", Presence::missing},
        {R"(,"programExists":false})", Presence::unknown},
        {R"(,"program":"/p","programExists":true})", Presence::present},
        {R"(,"programExists":true})", Presence::unknown},
        {R"(,"program":"/p","programPresence":"missing","programExists":true})", Presence::missing},
        {R"(,"program":"/p","programPresence":null,"programExists":true})", Presence::present},
        {R"(,"program":"/p"})", std::nullopt},
        {R"(,"program":"/p","programPresence":"gone"})", std::nullopt},
        {R"(,"program":"/p","programExists":"yes"})", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::string text = head + c.tail;
        if (c.expected) {
            const AutostartItem item = decode<AutostartItem>(text);
            EXPECT_EQ(item.programPresence, *c.expected) << text;
            // Keys absent from the text decode to defaults: the interpreter flag false and the
            // optionals empty.
            EXPECT_FALSE(item.launchesInterpreter);
            EXPECT_EQ(item.isLoaded, std::nullopt);
            EXPECT_EQ(item.owner, std::nullopt);
            EXPECT_EQ(item.programScript, std::nullopt);
        } else {
            EXPECT_TRUE(decodingError<AutostartItem>(text).has_value()) << text;
        }
    }

    const Json valid = velmora::support::encodeJson(sampleItem());
    // Removing any one of these required keys from a valid encoding must make decoding fail.
    for (const char* key : {"kind", "domain", "label", "isEnabled", "source"}) {
        Json j = valid;
        j.erase(key);
        EXPECT_TRUE(decodingError<AutostartItem>(j.dump()).has_value()) << key;
    }
    // A wrong value in any one key fails decoding: raw values are case-sensitive, isLoaded must be
    // a boolean, sessionTypes a list, and a programScript holding only arguments is rejected.
    for (const auto& [key, value] :
         std::vector<std::pair<std::string, Json>>{{"kind", "LaunchAgent"},
                                                   {"domain", "global"},
                                                   {"isLoaded", "yes"},
                                                   {"sessionTypes", "Aqua"},
                                                   {"programScript", Json::parse(R"({"arguments":[]})")}}) {
        Json j = valid;
        j[key] = value;
        EXPECT_TRUE(decodingError<AutostartItem>(j.dump()).has_value()) << key;
    }
}

}  // namespace
}  // namespace ostrakit
