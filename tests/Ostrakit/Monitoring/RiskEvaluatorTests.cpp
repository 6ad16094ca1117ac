/*
 * Tests how risk findings are identified, named and stored as JSON, and how the evaluator gathers
 * findings from its rules and orders them. FixedRule returns the same findings for any snapshot,
 * so the sort test sets the input order exactly and needs no real records. The default-rule test
 * uses the RiskRuleTest fixture's temporary Mac as the root for the nine default rules. It checks
 * that deep signature verdicts change the output only through the signature rule, and that
 * canFindFrom predicts whether a verdict changes anything.
 */
#include "Ostrakit/Monitoring/RiskEvaluator.hpp"

#include <gtest/gtest.h>

#include "Ostrakit/Monitoring/IntelOnlyRule.hpp"
#include "Ostrakit/Monitoring/InvalidSignatureRule.hpp"
#include "Ostrakit/Monitoring/UnsignedAppRule.hpp"
#include "tests/Ostrakit/Monitoring/RiskFixtures.hpp"
#include "tests/Ostrakit/Records/RecordCodingSupport.hpp"

namespace ostrakit {
namespace {

using namespace ostrakit::testing;
using velmora::support::DecodingError;

// Hands out fixed findings, whatever the snapshot.
class FixedRule final : public RiskRule {
  public:
    // The findings are held by value and a copy is returned on every call, so evaluating twice
    // gives the same list.
    explicit FixedRule(std::vector<RiskFinding> findings) : findings_(std::move(findings)) {}
    using RiskRule::evaluate;
    std::vector<RiskFinding> evaluate(const Snapshot&) const override { return findings_; }

  private:
    std::vector<RiskFinding> findings_;
};

// Every finding built here carries the message "m", which the sort test leaves out of its printed
// keys so that only differing messages show.
RiskFinding finding(Rule rule, Severity severity, std::string recordID) {
    return RiskFinding{rule, severity, std::move(recordID), "m"};
}

TEST(RiskFindingTests, IdentityRawValuesAndSeverityOrder) {
    const RiskFinding orphan{Rule::orphan, Severity::medium,
                             "system|kTCCServiceScreenCapture|/usr/local/bin/tool", "x"};
    // The id is the rule's raw value, a "|" and then the record ID unchanged, even when the record
    // ID itself contains "|".
    EXPECT_EQ(orphan.id(), "orphan|system|kTCCServiceScreenCapture|/usr/local/bin/tool");

    // Only raw values 1 to 3 map to a severity: 0 and 4 give nullopt, and 2 is medium.
    EXPECT_EQ(severityFromRawValue(2), Severity::medium);
    EXPECT_EQ(severityFromRawValue(0), std::nullopt);
    EXPECT_EQ(severityFromRawValue(4), std::nullopt);
    EXPECT_LT(Severity::low, Severity::medium);
    EXPECT_GT(Severity::high, Severity::medium);

    const std::vector<std::string> raw{"unsignedClient",  "orphan",           "sensitiveNonNotarized",
                                       "unsignedProgram", "invalidSignature", "teamIDChanged",
                                       "unsignedApp",     "intelOnly",        "symlinkedApp",
                                       "specialFiles"};
    // Each of the ten rule names must parse and print back to the same text.
    for (const std::string& text : raw) {
        const auto rule = velmora::support::parseRawValue<Rule>(text);
        ASSERT_TRUE(rule) << text;
        EXPECT_EQ(velmora::support::rawValue(*rule), text);
    }
    EXPECT_FALSE(velmora::support::parseRawValue<Rule>("IntelOnly"));
}

TEST(RiskFindingTests, StoredForm) {
    const RiskFinding high{Rule::teamIDChanged, Severity::high, "/Applications/A.app", "A: Entwickler-Team"};
    EXPECT_EQ(roundTrip(high), high);
    // The encoded form writes the keys in the order rule, severity, recordID, message, and stores
    // the severity as its number (3 for high).
    EXPECT_EQ(
        velmora::support::toJsonText(velmora::support::encodeJson(high)),
        R"({"rule":"teamIDChanged","severity":3,"recordID":"/Applications/A.app","message":"A: Entwickler-Team"})");
    // Decoding accepts the keys in any order and ignores unknown keys such as "extra".
    EXPECT_EQ(decode<RiskFinding>(
                  R"({"message":"m","recordID":"r","severity":3,"rule":"teamIDChanged","extra":1})"),
              (RiskFinding{Rule::teamIDChanged, Severity::high, "r", "m"}));

    struct Case {
        const char* json;
        DecodingError::Kind kind;
    };
    // A severity outside 1 to 3 and a rule in the wrong case ("teamIdChanged") are dataCorrupted;
    // a missing message is keyNotFound.
    const std::vector<Case> broken{
        {R"({"rule":"teamIDChanged","severity":0,"recordID":"r","message":"m"})",
         DecodingError::Kind::dataCorrupted},
        {R"({"rule":"teamIDChanged","severity":4,"recordID":"r","message":"m"})",
         DecodingError::Kind::dataCorrupted},
        {R"({"rule":"teamIdChanged","severity":3,"recordID":"r","message":"m"})",
         DecodingError::Kind::dataCorrupted},
        {R"({"rule":"teamIDChanged","severity":3,"recordID":"r"})", DecodingError::Kind::keyNotFound},
    };
    for (const Case& c : broken) {
        const auto error = decodingError<RiskFinding>(c.json);
        ASSERT_TRUE(error) << c.json;
        EXPECT_EQ(error->kind(), c.kind) << c.json;
    }
}

// The expected order is severity from high to low, then record ID ascending, then rule raw text
// ascending. For example, at severity 2 A.app comes before B.app, and within B.app "orphan" comes
// before "unsignedApp".
TEST(RiskEvaluatorTests, SortsBySeverityThenRecordThenRuleText) {
    // Rules in an order that the sort must undo; equal keys keep the rules' order.
    const RiskEvaluator evaluator{{
        std::make_shared<FixedRule>(std::vector<RiskFinding>{
            finding(Rule::unsignedApp, Severity::medium, "/Applications/B.app"),
            finding(Rule::unsignedApp, Severity::low, "/Applications/A.app"),
        }),
        std::make_shared<FixedRule>(std::vector<RiskFinding>{
            finding(Rule::teamIDChanged, Severity::high, "/Applications/Z.app"),
            finding(Rule::unsignedApp, Severity::medium, "/Applications/A.app"),
            finding(Rule::intelOnly, Severity::low, "/Applications/A.app"),
            // Byte order: upper case before lower case.
            finding(Rule::intelOnly, Severity::low, "/Applications/alpha.app"),
            finding(Rule::intelOnly, Severity::low, "/Applications/Zed.app"),
            RiskFinding{Rule::orphan, Severity::medium, "/Applications/B.app", "second"},
            RiskFinding{Rule::orphan, Severity::medium, "/Applications/B.app", "third"},
        }),
        std::make_shared<FixedRule>(std::vector<RiskFinding>{
            // A decomposed "é" sorts as the composed one: after "f" (U+00E9 > U+0066).
            finding(Rule::orphan, Severity::low, "/Applications/e\xcc\x81.app"),
            finding(Rule::orphan, Severity::low, "/Applications/f.app"),
        }),
    }};
    // An empty snapshot is enough because FixedRule ignores its input.
    const auto findings = evaluator.evaluate(Snapshot{});
    std::vector<std::string> order;
    // Each key reads "severity record rule", with the message added only when it is not the
    // default "m", so the two orphan findings can be told apart.
    for (const RiskFinding& f : findings) {
        order.push_back(std::to_string(static_cast<int>(f.severity)) + " " + f.recordID + " " +
                        std::string(velmora::support::rawValue(f.rule)) +
                        (f.message == "m" ? "" : " " + f.message));
    }
    // At severity 1, A.app's intelOnly precedes its unsignedApp on rule text, although the rules
    // gave them in the opposite order.
    EXPECT_EQ(order, (std::vector<std::string>{
                         "3 /Applications/Z.app teamIDChanged",
                         "2 /Applications/A.app unsignedApp",
                         "2 /Applications/B.app orphan second",
                         "2 /Applications/B.app orphan third",
                         "2 /Applications/B.app unsignedApp",
                         "1 /Applications/A.app intelOnly",
                         "1 /Applications/A.app unsignedApp",
                         "1 /Applications/Zed.app intelOnly",
                         "1 /Applications/alpha.app intelOnly",
                         "1 /Applications/f.app orphan",
                         "1 /Applications/e\xcc\x81.app orphan",
                     }));
}

// Gives the tests a temporary Mac whose root the default rules resolve paths against.
class DefaultRulesTest : public RiskRuleTest {};

TEST_F(DefaultRulesTest, RunsTheNineRulesAndOnlyTheSignatureRuleUsesVerdicts) {
    // A default-constructed evaluator has no rules and finds nothing.
    EXPECT_TRUE(RiskEvaluator{}.evaluate(Snapshot{}).empty());
    const RiskEvaluator evaluator{RiskEvaluator::defaultRules(root())};
    ASSERT_EQ(evaluator.rules.size(), 9u);
    EXPECT_TRUE(evaluator.evaluate(Snapshot{}).empty());
    // A verdict for a path that no app in the snapshot has finds nothing.
    EXPECT_TRUE(
        evaluator.evaluate(Snapshot{}, {{"/Applications/A.app", DeepSignatureVerdict::invalid(-67061)}})
            .empty());

    Snapshot snapshot;
    // Tampered keeps app()'s defaults (Developer ID with a team, universal), so no rule fires for
    // it without a verdict. Old is ad hoc signed and Intel-only, so it yields unsignedApp at 2 and
    // intelOnly at 1.
    InstalledApp tampered = app("Tampered");
    InstalledApp intel = app("Old");
    intel.architecture = AppArchitecture::intel;
    intel.signing = signing(Kind::adHoc);
    snapshot.installedApps = {intel, tampered};
    const SignatureVerdicts verdicts{{tampered.path, DeepSignatureVerdict::invalid(-67061)}};

    // Without verdicts, the tampered app produces no finding.
    EXPECT_EQ(describe(evaluator.evaluate(snapshot)),
              "unsignedApp 2 /Applications/Old.app | Old ist nur ad hoc signiert\n"
              "intelOnly 1 /Applications/Old.app | Old läuft nur über Rosetta (Intel)\n");
    // With the invalid verdict, the signature rule adds a severity 3 finding, which sorts before
    // Old's two.
    EXPECT_EQ(
        describe(evaluator.evaluate(snapshot, verdicts)),
        "invalidSignature 3 /Applications/Tampered.app | Signatur von Tampered ist ungültig oder verändert: "
        "Programm oder Signatur wurden verändert (Fehler -67061)\n"
        "unsignedApp 2 /Applications/Old.app | Old ist nur ad hoc signiert\n"
        "intelOnly 1 /Applications/Old.app | Old läuft nur über Rosetta (Intel)\n");

    // Rules that ignore verdicts answer the same with and without them.
    for (const auto& rule : evaluator.rules) {
        // The dynamic_cast picks out the one rule allowed to depend on verdicts.
        if (dynamic_cast<const InvalidSignatureRule*>(rule.get()) == nullptr) {
            EXPECT_EQ(rule->evaluate(snapshot), rule->evaluate(snapshot, verdicts));
        }
    }

    // A verdict said to find nothing finds the same as no verdict; the others are said to find something.
    const std::vector<std::pair<DeepSignatureVerdict, bool>> kinds = {
        {DeepSignatureVerdict::valid(), false},
        {DeepSignatureVerdict::unverifiable(), false},
        {DeepSignatureVerdict::invalid(-67061), true},
        {DeepSignatureVerdict::containsSpecialFiles(), true},
    };
    for (const auto& [verdict, findsSomething] : kinds) {
        // Labels any failure with the verdict's kind number, so a failing case can be identified.
        SCOPED_TRACE(static_cast<int>(verdict.kind()));
        // canFindFrom must agree with what evaluation actually does for that verdict on the
        // tampered app.
        EXPECT_EQ(evaluator.canFindFrom(verdict), findsSomething);
        EXPECT_EQ(evaluator.evaluate(snapshot, {{tampered.path, verdict}}) != evaluator.evaluate(snapshot),
                  findsSomething);
    }
}

}  // namespace
}  // namespace ostrakit
