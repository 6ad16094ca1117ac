/*
 * Tests for SecurityCheck and its SecurityFacts: kind names, the pairing of each facts value with
 * its kind, severity ordering, how the effective state falls back, aborting on facts of the wrong
 * kind, which fact differences count, change detection between two checks, and the stored JSON
 * form with its decoding errors. The helper oneFactsPerKind supplies one facts value per kind, and
 * several tests rely on its order matching allCases.
 */
#include "Ostrakit/Records/SecurityCheck.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

#include "Ostrakit/Records/InventoryRecord.hpp"
#include "tests/Ostrakit/Records/RecordCodingSupport.hpp"

namespace ostrakit {
namespace {

using namespace ostrakit::testing;
using velmora::shared::SoftwareUpdateKey;
using velmora::support::Date;
using velmora::support::DecodingError;
using Facts = SecurityFacts;
using State = SecurityState;

// Compile-time check that SecurityCheck satisfies InventoryRecord; if it does not, the build
// fails.
static_assert(InventoryRecord<SecurityCheck>);

// One facts value of every kind, in the order of the kinds.
std::vector<Facts> oneFactsPerKind() {
    // The order must match allCases<SecurityCheckKind>, because KindsFactsAndStates pairs facts[i]
    // with kinds[i] by index. One pending update has no display version, so the round trip also
    // covers that absent field.
    return {
        Facts::FileVault{FileVaultStatus::pendingRestart},
        Facts::Firewall{true, false},
        Facts::SIP{SIPStatus::customConfiguration},
        Facts::Gatekeeper{true},
        Facts::XProtect{"5287", Date{700'000'000.25}},
        Facts::AutomaticUpdates{{SoftwareUpdateKey::automaticDownload, SoftwareUpdateKey::configDataInstall}},
        Facts::PendingUpdates{{PendingUpdate{"MSU_UPDATE_24A", "macOS Sequoia 15.1", "15.1", Date{600}},
                               PendingUpdate{"XP-1", "XProtect", std::nullopt, Date{60}}},
                              Date{900}},
        Facts::MDMEnrollment{true, false},
    };
}

TEST(SecurityCheckTests, KindsFactsAndStates) {
    const auto kinds = velmora::support::allCases<SecurityCheckKind>();
    const std::vector<std::string_view> names{"fileVault",      "firewall",     "sip",
                                              "gatekeeper",     "xprotect",     "automaticUpdates",
                                              "pendingUpdates", "mdmEnrollment"};
    // This is an ASSERT so that a length mismatch stops the test before the loop reads names past
    // its end.
    ASSERT_EQ(kinds.size(), names.size());
    const auto facts = oneFactsPerKind();
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        EXPECT_EQ(velmora::support::rawValue(kinds[i]), names[i]);
        // Each facts value reports the kind it belongs to, which is the pairing that construction
        // enforces.
        EXPECT_EQ(facts[i].kind(), kinds[i]) << names[i];
        // The identifier is the kind, whatever state and facts the check has.
        const SecurityCheck check(kinds[i], State::critical, facts[i], "x", State::good);
        // The id is the kind's raw name, even with state critical, detail "x" and last known state
        // good.
        EXPECT_EQ(check.id(), names[i]);
        // Every security check reports the securityPosture source, whatever its kind.
        EXPECT_EQ(check.sourceID(), SourceID::securityPosture());
    }

    struct SeverityCase {
        State state;
        State than;
        bool lessSevere;
    };
    // Equal states are never less severe than each other. In every case listed, unknown is not
    // less severe than another state, whether it is on the left or the right, even though its rank
    // of 1 lies between good and warning.
    const std::vector<SeverityCase> severities{
        {State::good, State::warning, true},       {State::warning, State::critical, true},
        {State::good, State::critical, true},      {State::warning, State::good, false},
        {State::critical, State::critical, false}, {State::unknown, State::critical, false},
        {State::good, State::unknown, false},      {State::unknown, State::unknown, false},
    };
    for (const auto& c : severities) {
        EXPECT_EQ(isLessSevere(c.state, c.than), c.lessSevere)
            << velmora::support::rawValue(c.state) << " < " << velmora::support::rawValue(c.than);
    }
    // Ranks run from good 0 through unknown 1 and warning 2 to critical 3.
    EXPECT_EQ(severityRank(State::good), 0);
    EXPECT_EQ(severityRank(State::unknown), 1);
    EXPECT_EQ(severityRank(State::warning), 2);
    EXPECT_EQ(severityRank(State::critical), 3);

    EXPECT_EQ(velmora::support::parseRawValue<FileVaultStatus>("pendingRestart"),
              FileVaultStatus::pendingRestart);
    // "Enabled" with a capital letter does not match, so raw values are compared case-sensitively.
    EXPECT_EQ(velmora::support::parseRawValue<SIPStatus>("Enabled"), std::nullopt);
}

TEST(SecurityCheckTests, UnknownCheckAndEffectiveState) {
    // The unknown factory sets state unknown, leaves the facts empty and keeps the given text as
    // detail.
    SecurityCheck check = SecurityCheck::unknown(SecurityCheckKind::sip, "csrutil antwortet nicht");
    EXPECT_EQ(check.state, State::unknown);
    EXPECT_EQ(check.facts(), std::nullopt);
    EXPECT_EQ(check.detail, "csrutil antwortet nicht");
    // With state unknown and no last known state, nothing is known, so the effective state is
    // empty.
    EXPECT_EQ(check.effectiveState(), std::nullopt);
    check.lastKnownState = State::warning;
    // While the state is unknown, the effective state falls back to the remembered warning.
    EXPECT_EQ(check.effectiveState(), State::warning);
    check.state = State::good;
    // Once the state is known, it is used instead of the remembered one.
    EXPECT_EQ(check.effectiveState(), State::good);
    // Facts of the check's own kind are accepted by setFacts.
    check.setFacts(Facts{Facts::SIP{SIPStatus::enabled}});
    EXPECT_TRUE(check.facts().has_value());
}

// Each EXPECT_DEATH runs its statement in a child process and matches the given pattern against
// what that process writes to stderr. The constructor's message names the facts' kind; setFacts
// names the check's kind.
TEST(SecurityCheckDeathTest, FactsOfAnotherKindStopTheProgram) {
    EXPECT_DEATH(SecurityCheck(SecurityCheckKind::firewall, State::good, Facts{Facts::Gatekeeper{true}}),
                 "gatekeeper");
    SecurityCheck check(SecurityCheckKind::firewall, State::good);
    EXPECT_DEATH(check.setFacts(Facts{Facts::SIP{SIPStatus::enabled}}), "firewall");
}

// Only certain parts of facts take part in this comparison. Pending updates are compared as a set
// of identifiers, and XProtect by version alone. Facts of different kinds always differ in the
// cases below, while the flags of Firewall and MDMEnrollment all count.
TEST(SecurityFactsTests, MeaningfulDifference) {
    const PendingUpdate a{"A", "Update A", "1", Date{10}};
    const PendingUpdate b{"B", "Update B", std::nullopt, Date{20}};
    const auto pending = [](std::vector<PendingUpdate> updates, std::optional<Date> lastCheck) {
        return Facts{Facts::PendingUpdates{std::move(updates), lastCheck}};
    };
    // renamedA keeps the identifier "A" but changes every other field, so it still counts as the
    // same pending update.
    PendingUpdate renamedA = a;
    renamedA.displayName = "Anderer Name";
    renamedA.displayVersion = "2";
    renamedA.firstSeenAt = Date{99};
    struct Case {
        const char* name;
        Facts one;
        Facts other;
        bool differs;
    };
    const std::vector<Case> cases{
        {"same pending ids, other names, dates, order, last check", pending({a, b}, Date{1}),
         pending({b, renamedA}, std::nullopt), false},
        {"repeated pending id", pending({a, a, b}, Date{1}), pending({a, b}, Date{1}), false},
        {"one pending id more", pending({a, b}, Date{1}), pending({a}, Date{1}), true},
        {"no pending updates on both", pending({}, std::nullopt), pending({}, Date{5}), false},
        {"pending against other kind", pending({}, std::nullopt), Facts::Gatekeeper{true}, true},
        {"xprotect same version other date", Facts::XProtect{"5287", Date{1}},
         Facts::XProtect{"5287", Date{2}}, false},
        {"xprotect other version", Facts::XProtect{"5287", Date{1}}, Facts::XProtect{"5288", Date{1}}, true},
        {"xprotect against other kind", Facts::XProtect{"1", Date{1}}, Facts::Gatekeeper{true}, true},
        {"firewall stealth mode only", Facts::Firewall{true, true}, Facts::Firewall{true, false}, true},
        {"equal firewall", Facts::Firewall{true, true}, Facts::Firewall{true, true}, false},
        {"automatic updates as sets",
         Facts::AutomaticUpdates{
             {SoftwareUpdateKey::automaticDownload, SoftwareUpdateKey::configDataInstall}},
         Facts::AutomaticUpdates{
             {SoftwareUpdateKey::configDataInstall, SoftwareUpdateKey::automaticDownload}},
         false},
        {"mdm via DEP", Facts::MDMEnrollment{true, true}, Facts::MDMEnrollment{true, false}, true},
        {"file vault against sip", Facts::FileVault{FileVaultStatus::on}, Facts::SIP{SIPStatus::enabled},
         true},
    };
    // Each case is checked in both directions, so the comparison must be symmetric.
    for (const auto& c : cases) {
        EXPECT_EQ(c.one.differsMeaningfully(c.other), c.differs) << c.name;
        EXPECT_EQ(c.other.differsMeaningfully(c.one), c.differs) << c.name << " (exchanged)";
    }
}

// Checks use their effective state, so an unknown check that remembers good compares as good.
// Facts that are missing on either side cause no change. Losing all knowledge is a change but not
// a notable one, whereas gaining a state, changing facts or worsening the state is notable. The
// detail text never counts.
TEST(SecurityCheckTests, ChangeTests) {
    const Facts gatekeeperOn = Facts::Gatekeeper{true};
    const Facts gatekeeperOff = Facts::Gatekeeper{false};
    const auto check = [](State state, std::optional<Facts> facts,
                          std::optional<State> lastKnown = std::nullopt,
                          std::optional<std::string> detail = std::nullopt) {
        // The lambda takes lastKnown before detail, while the constructor takes detail before the
        // last known state; the call reorders them.
        return SecurityCheck(SecurityCheckKind::gatekeeper, state, std::move(facts), std::move(detail),
                             lastKnown);
    };
    struct Case {
        const char* name;
        SecurityCheck newer;
        SecurityCheck older;
        bool changed;
        bool notable;
    };
    const std::vector<Case> cases{
        {"unknown remembering good, equal facts", check(State::unknown, gatekeeperOn, State::good),
         check(State::good, gatekeeperOn), false, false},
        {"unknown remembering good, newer without facts", check(State::unknown, std::nullopt, State::good),
         check(State::good, gatekeeperOn), false, false},
        {"unknown remembering good, older without facts", check(State::unknown, gatekeeperOn, State::good),
         check(State::good, std::nullopt), false, false},
        {"unknown with nothing known, older critical", check(State::unknown, std::nullopt),
         check(State::critical, gatekeeperOff), true, false},
        {"both warning, newer without facts", check(State::warning, std::nullopt),
         check(State::warning, gatekeeperOff), false, false},
        {"good after unknown with nothing known", check(State::good, gatekeeperOn),
         check(State::unknown, std::nullopt), true, true},
        {"same state, facts differ", check(State::good, gatekeeperOn), check(State::good, gatekeeperOff),
         true, true},
        {"state worse", check(State::critical, gatekeeperOn), check(State::good, gatekeeperOn), true, true},
        {"only detail differs", check(State::unknown, std::nullopt, State::good, "neu"),
         check(State::unknown, std::nullopt, State::good, "alt"), false, false},
        {"both unknown with nothing known", check(State::unknown, std::nullopt),
         check(State::unknown, std::nullopt), false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.newer.hasChanged(c.older), c.changed) << c.name;
        EXPECT_EQ(c.newer.hasNotableChange(c.older), c.notable) << c.name;
    }
    const SecurityCheck withDetail = check(State::unknown, std::nullopt, State::good, "neu");
    const SecurityCheck otherDetail = check(State::unknown, std::nullopt, State::good, "alt");
    // These two checks do not count as changed, yet they are unequal, because operator== also
    // compares detail.
    EXPECT_NE(withDetail, otherDetail);
}

TEST(SecurityCheckTests, StoredForm) {
    // Every kind with its facts, and an unknown one, round-trip; equal checks hash alike.
    std::vector<SecurityCheck> checks;
    for (const Facts& facts : oneFactsPerKind()) {
        // Each kind is built at warning with its own facts, so the facts' kind always matches the
        // check's.
        checks.emplace_back(facts.kind(), State::warning, facts);
    }
    // An unknown check that still has facts, a detail and a last known state covers all the
    // optional fields at once.
    checks.push_back(SecurityCheck(SecurityCheckKind::xprotect, State::unknown,
                                   Facts{Facts::XProtect{"1", Date{3}}}, "Zeitüberschreitung",
                                   State::critical));
    for (const SecurityCheck& check : checks) {
        EXPECT_EQ(roundTrip(check), check) << check.id();
        // The decoded copy must hash the same as the original, not only compare equal to it.
        EXPECT_EQ(std::hash<SecurityCheck>{}(roundTrip(check)), std::hash<SecurityCheck>{}(check));
    }

    // Keys are written in the order kind, state, facts. A single unlabeled associated value is
    // stored under "_0", and detail and last known state are left out when they are empty.
    EXPECT_EQ(velmora::support::encodeJson(checks[0]).dump(),
              R"({"kind":"fileVault","state":"warning","facts":{"fileVault":{"_0":"pendingRestart"}}})");
    EXPECT_EQ(velmora::support::encodeJson(Facts{Facts::Firewall{true, false}}).dump(),
              R"({"firewall":{"enabled":true,"stealthMode":false}})");
    // A missing last check is left out, while an empty update list is still written as [].
    EXPECT_EQ(velmora::support::encodeJson(Facts{Facts::PendingUpdates{{}, std::nullopt}}).dump(),
              R"({"pendingUpdates":{"updates":[]}})");
    // The missing display version is left out, and firstSeenAt is written as the number 60.
    EXPECT_EQ(velmora::support::encodeJson(PendingUpdate{"A", "Name", std::nullopt, Date{60}}).dump(),
              R"({"identifier":"A","displayName":"Name","firstSeenAt":60})");

    // Without detail and last known state: both absent, and written again without them.
    const auto plain =
        decode<SecurityCheck>(R"({"kind":"sip","state":"good","facts":{"sip":{"_0":"enabled"}}})");
    EXPECT_EQ(plain,
              SecurityCheck(SecurityCheckKind::sip, State::good, Facts{Facts::SIP{SIPStatus::enabled}}));
    // keysOf lists the keys in the order they were written, which confirms that no null
    // placeholders appear for the absent fields.
    EXPECT_EQ(keysOf(velmora::support::encodeJson(plain)), "kind,state,facts");
    // An explicit null for facts or detail decodes the same as the key being absent.
    EXPECT_EQ(decode<SecurityCheck>(R"({"kind":"sip","state":"unknown","facts":null,"detail":null})"),
              SecurityCheck(SecurityCheckKind::sip, State::unknown));
    // Disabled keys are stored under their capitalized preference names, in any order, and
    // collected into a set.
    EXPECT_EQ(decode<Facts>(R"({"automaticUpdates":{"disabled":["ConfigDataInstall","AutomaticDownload"]}})"),
              (Facts{Facts::AutomaticUpdates{
                  {SoftwareUpdateKey::automaticDownload, SoftwareUpdateKey::configDataInstall}}}));
}

TEST(SecurityCheckTests, DecodingFailures) {
    // Facts of another kind: the check's own error, located at "facts".
    const auto mismatch = decodingError<SecurityCheck>(
        R"({"kind":"firewall","state":"good","facts":{"gatekeeper":{"enabled":true}}})");
    ASSERT_TRUE(mismatch.has_value());
    // Facts of the wrong kind produce a dataCorrupted error with the check's own German
    // description, located at the facts key, instead of aborting as the constructor does.
    EXPECT_EQ(mismatch->kind(), DecodingError::Kind::dataCorrupted);
    EXPECT_EQ(mismatch->debugDescription(), "Fakten passen nicht zur Prüfung firewall");
    EXPECT_EQ(mismatch->codingPath(), (velmora::support::CodingPath{"facts"}));
    // A check in state good may have no facts at all and still decodes.
    EXPECT_FALSE(decodingError<SecurityCheck>(R"({"kind":"firewall","state":"good"})").has_value());

    struct Case {
        const char* name;
        const char* json;
        std::optional<std::string_view> description;
    };
    // The same description as the one-key enumeration error. It is compared only in the three
    // facts cases below whose key count is wrong.
    const std::string_view oneKey = velmora::support::invalidEnumCaseCountDescription;
    const std::vector<Case> cases{
        {"no kind", R"({"state":"good"})", std::nullopt},
        {"no state", R"({"kind":"sip"})", std::nullopt},
        {"unknown kind", R"({"kind":"antivirus","state":"good"})", std::nullopt},
        {"unknown state", R"({"kind":"sip","state":"fine"})", std::nullopt},
        {"facts with two cases",
         R"({"kind":"sip","state":"good","facts":{"sip":{"_0":"enabled"},"gatekeeper":{}}})", oneKey},
        {"facts with no case", R"({"kind":"sip","state":"good","facts":{}})", oneKey},
        {"facts of an unknown case", R"({"kind":"sip","state":"good","facts":{"antivirus":{}}})", oneKey},
        {"inner key missing", R"({"kind":"firewall","state":"good","facts":{"firewall":{"enabled":true}}})",
         std::nullopt},
        {"unknown status", R"({"kind":"sip","state":"good","facts":{"sip":{"_0":"on"}}})", std::nullopt},
        {"pending update without name",
         R"({"kind":"pendingUpdates","state":"good","facts":{"pendingUpdates":{"updates":[{"identifier":"A","firstSeenAt":1}]}}})",
         std::nullopt},
        {"unknown preference key",
         R"({"kind":"automaticUpdates","state":"good","facts":{"automaticUpdates":{"disabled":["Other"]}}})",
         std::nullopt},
    };
    // Every case must fail. The description is compared only where the case gives one; the other
    // cases check the failure alone.
    for (const auto& c : cases) {
        const auto error = decodingError<SecurityCheck>(c.json);
        ASSERT_TRUE(error.has_value()) << c.name;
        if (c.description) {
            EXPECT_EQ(error->debugDescription(), *c.description) << c.name;
        }
    }
}

}  // namespace
}  // namespace ostrakit
