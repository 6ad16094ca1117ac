/*
 * Parses code-requirement texts with CodeRequirement::parse and evaluates them against
 * SignatureRecord values built by the simulator's signatures helpers. The first table checks
 * whole-requirement outcomes, single clauses, operator precedence and free layout. The second
 * lists texts that must be refused, each with a syntax or unsupported error kind. The last test
 * checks the operator limit that ends parsing before deep input can recurse without bound. Every
 * row runs under a trace or a streamed name, so a failure reports which case broke.
 */
#include "Platform/CodeRequirement.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "Simulator/SignatureRegistry.hpp"

namespace velmora::platform {
namespace {

namespace signatures = sim::signatures;

// Team value shared by clientRequirement and every record built here. The "cert is short for
// certificate" case spells the same value out bare, so that case must be changed by hand if this
// one changes.
constexpr const char* team = "QV7L2M9R4D";

// What the helper demands of its clients, spelled out as the identity constants build it.
const std::string clientRequirement =
    std::string(
        "anchor apple generic and identifier \"de.quenlid.Velmora\" and certificate leaf[subject.OU] = \"") +
    team +
    "\" and certificate 1[field.1.2.840.113635.100.6.2.6] exists and certificate "
    "leaf[field.1.2.840.113635.100.6.1.13] exists and !(entitlement[\"com.apple.security.get-task-allow\"] "
    "exists)";

// Reference record that most cases start from. The last argument is true here. The "not notarized"
// case passes false in that position and the "notarized" clause then fails, so the flag decides
// the notarisation status.
SignatureRecord velmoraApp() {
    return signatures::developerID("de.quenlid.Velmora", team, "Quenlid GmbH", true);
}

// Takes the record by value, so each case changes its own copy and velmoraApp itself stays
// unchanged. Writing through operator[] sets the key whether or not it was already present.
SignatureRecord withEntitlement(SignatureRecord record, const std::string& key,
                                nlohmann::ordered_json value) {
    record.entitlements[key] = std::move(value);
    return record;
}

// Uses the same copy-and-change pattern to give an otherwise matching record a broken seal, so
// only the status decides the result.
SignatureRecord withStatus(SignatureRecord record, SignatureRecord::Status status) {
    record.status = status;
    return record;
}

// One evaluation row: a name for the trace, the requirement text, the record it is checked
// against, and the expected result.
struct Case {
    const char* name;
    std::string requirement;
    SignatureRecord record;
    bool satisfied;
};

TEST(CodeRequirementTests, EvaluatesClausesAgainstTheRecord) {
    // The get-task-allow clause is negated "exists", so the key's presence fails the check even
    // when its value is false. Slot -2 counts back from the root, just as root and anchor name the
    // root itself. Precedence traced: "identifier a or identifier X and notarized" reads as a or
    // (X and notarized), which is true for the notarised app. Adding parentheses turns "(X or a)
    // and b" into true and false, which is false.
    const std::vector<Case> cases = {
        {"our Developer ID app", clientRequirement, velmoraApp(), true},
        {"not notarised still passes (notarisation not asked)", clientRequirement,
         signatures::developerID("de.quenlid.Velmora", team, "Quenlid GmbH", false), true},
        {"another team", clientRequirement,
         signatures::developerID("de.quenlid.Velmora", "ZZZZZZZZZZ", "Andere GmbH", true), false},
        {"another identifier", clientRequirement,
         signatures::developerID("de.quenlid.Velmora.Helper", team, "Quenlid GmbH", true), false},
        {"debug build with get-task-allow", clientRequirement,
         withEntitlement(velmoraApp(), "com.apple.security.get-task-allow", true), false},
        {"get-task-allow false still exists", clientRequirement,
         withEntitlement(velmoraApp(), "com.apple.security.get-task-allow", false), false},
        {"development certificate, no Developer ID chain", clientRequirement,
         signatures::development("de.quenlid.Velmora", team, "Anna Beispiel"), false},
        {"App Store chain has no Developer ID markers", clientRequirement,
         signatures::appStore("de.quenlid.Velmora", team, "Quenlid GmbH"), false},
        {"ad hoc", clientRequirement, signatures::adHoc("de.quenlid.Velmora"), false},
        {"broken seal", clientRequirement, withStatus(velmoraApp(), SignatureRecord::Status::invalid), false},
        {"unsigned", "identifier \"\"", signatures::unsignedCode(), false},

        {"anchor apple: Apple's own code", "anchor apple", signatures::apple("com.apple.Safari"), true},
        {"anchor apple: a developer's code", "anchor apple", velmoraApp(), false},
        {"anchor apple generic: Apple's own code", "anchor apple generic",
         signatures::apple("com.apple.Safari"), true},
        {"anchor apple generic: Developer ID", "anchor apple generic", velmoraApp(), true},
        {"anchor apple generic: ad hoc", "anchor apple generic", signatures::adHoc("x"), false},

        {"bare identifier value", "identifier de.quenlid.Velmora", velmoraApp(), true},
        {"identifier with =", "identifier = \"de.quenlid.Velmora\"", velmoraApp(), true},
        {"identifier compares whole text", "identifier \"de.quenlid\"", velmoraApp(), false},
        {"escaped quote in a value", R"(identifier "a\"b")", signatures::adHoc("a\"b"), true},
        {"root by name", "certificate root[subject.CN] = \"Apple Root CA\"", velmoraApp(), true},
        {"anchor slot is the root", "certificate anchor[subject.O] = \"Apple Inc.\"", velmoraApp(), true},
        {"negative slot counts from the root", "certificate -2[field.1.2.840.113635.100.6.2.6] exists",
         velmoraApp(), true},
        {"slot beyond the chain", "certificate 7[subject.CN] exists", velmoraApp(), false},
        {"cert is short for certificate", "cert leaf[subject.OU] = QV7L2M9R4D", velmoraApp(), true},
        {"absent field", "certificate leaf[field.1.2.840.113635.100.6.1.9] absent", velmoraApp(), true},
        {"entitlement value", "entitlement[\"com.apple.security.app-sandbox\"] = true",
         signatures::appStore("x", team, "Quenlid GmbH"), true},
        {"notarized", "notarized", velmoraApp(), true},
        {"not notarized", "notarized", signatures::developerID("x", team, "Quenlid GmbH", false), false},

        // "!" binds tighter than "and", "and" tighter than "or".
        {"or of and", "identifier a or identifier de.quenlid.Velmora and notarized", velmoraApp(), true},
        {"and binds tighter than or", "identifier de.quenlid.Velmora or identifier a and identifier b",
         velmoraApp(), true},
        {"parentheses regroup", "(identifier de.quenlid.Velmora or identifier a) and identifier b",
         velmoraApp(), false},
        {"negation of one clause only", "!identifier a and identifier de.quenlid.Velmora", velmoraApp(),
         true},
        {"negation of a group", "!(identifier a or identifier de.quenlid.Velmora)", velmoraApp(), false},
        {"double negation", "!!notarized", velmoraApp(), true},
        {"layout does not matter", "  anchor   apple\ngeneric\tand(identifier\"de.quenlid.Velmora\")",
         velmoraApp(), true},
    };
    // Each row parses fresh. A throw from parse escapes the loop and fails the whole test, so
    // every text in this table must be valid.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CodeRequirement::parse(c.requirement).isSatisfiedBy(c.record), c.satisfied);
    }
}

// Checks that parse refuses each text and reports the expected error kind.
TEST(CodeRequirementTests, RefusesTextsOutsideTheLanguage) {
    struct Refusal {
        const char* text;
        CodeRequirementError::Kind kind;
    };
    // Unknown slot names, an unknown comparison word, unclosed brackets or quotes, a trailing
    // "and", two clauses with no operator and a "#" comment are all syntax errors. A lone "and",
    // an issuer field, "anchor trusted" and info[] clauses are reported as unsupported instead.
    const std::vector<Refusal> refusals = {
        {"", CodeRequirementError::Kind::syntax},
        {"and", CodeRequirementError::Kind::unsupported},
        {"identifier", CodeRequirementError::Kind::syntax},
        {"identifier \"open", CodeRequirementError::Kind::syntax},
        {"(identifier a", CodeRequirementError::Kind::syntax},
        {"identifier a)", CodeRequirementError::Kind::syntax},
        {"identifier a and", CodeRequirementError::Kind::syntax},
        {"identifier a identifier b", CodeRequirementError::Kind::syntax},
        {"identifier a # comment", CodeRequirementError::Kind::syntax},
        {"certificate leaf[subject.OU", CodeRequirementError::Kind::syntax},
        {"certificate leaf[subject.OU] is x", CodeRequirementError::Kind::syntax},
        {"certificate first[subject.OU] exists", CodeRequirementError::Kind::syntax},
        {"certificate leaf[issuer.CN] exists", CodeRequirementError::Kind::unsupported},
        {"entitlement[\"x\"]", CodeRequirementError::Kind::syntax},
        {"anchor trusted", CodeRequirementError::Kind::unsupported},
        {"info[CFBundleVersion] = 1", CodeRequirementError::Kind::unsupported},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.text);
        // Only CodeRequirementError is caught. Any other exception type propagates and fails the
        // test, instead of counting as a refusal.
        try {
            CodeRequirement::parse(refusal.text);
            // Reached only when parse returns normally, which counts as a failure for this row.
            ADD_FAILURE() << "accepted";
        } catch (const CodeRequirementError& error) {
            EXPECT_EQ(error.kind(), refusal.kind);
            // Besides the kind, each refusal message must contain the text "Stelle".
            EXPECT_TRUE(std::string(error.what()).find("Stelle") != std::string::npos) << error.what();
        }
    }
}

// Parsing, evaluating and freeing a requirement each recurse once per level; a text nested a hundred
// thousand levels deep used to overflow the stack. Operators are counted, so none gets that far.
TEST(CodeRequirementTests, RefusesMoreOperatorsThanTheLimitInsteadOfNestingWithoutEnd) {
    // Builds the long inputs by concatenating the same piece the given number of times.
    const auto repeated = [](std::string_view text, std::size_t times) {
        std::string out;
        for (std::size_t i = 0; i < times; ++i) {
            out += text;
        }
        return out;
    };
    const std::size_t limit = CodeRequirement::maxOperators;
    // Only the anchor is set, so "anchor apple" holds. An even number of negations around it also
    // evaluates true, which is why every accepted text here expects true.
    SignatureRecord record;
    record.anchor = SignatureRecord::Anchor::apple;
    struct Case {
        const char* name;
        std::string text;
        bool accepted;
    };
    // "!!" repeated limit / 2 times gives limit negations when the limit is even. For example, a
    // limit of 64 gives 32 pairs and 64 "!", and the next case then has 65. The 100,000-length
    // rows use parentheses, negations, "and" and "or" in turn, so each operator is counted.
    const std::vector<Case> cases = {
        {"100,000 parentheses", repeated("(", 100'000) + "anchor apple" + repeated(")", 100'000), false},
        {"100,000 negations", repeated("!", 100'000) + "anchor apple", false},
        {"100,000 clauses joined by and", "anchor apple" + repeated(" and anchor apple", 100'000), false},
        {"100,000 clauses joined by or", "notarized" + repeated(" or notarized", 100'000), false},
        {"as many operators as allowed", repeated("!!", limit / 2) + "anchor apple", true},
        {"one more", repeated("!!", limit / 2) + "!anchor apple", false},
    };
    for (const Case& c : cases) {
        try {
            // A refused text jumps straight to the catch, skipping the acceptance check. An
            // accepted text must both evaluate true and be marked accepted.
            EXPECT_EQ(CodeRequirement::parse(c.text).isSatisfiedBy(record), true) << c.name;
            EXPECT_TRUE(c.accepted) << c.name;
        } catch (const CodeRequirementError& error) {
            EXPECT_FALSE(c.accepted) << c.name;
            // Going over the limit is reported as a syntax error, not as unsupported, and its
            // message must contain "Verknüpfungen".
            EXPECT_EQ(error.kind(), CodeRequirementError::Kind::syntax) << c.name;
            EXPECT_NE(std::string(error.what()).find("Verknüpfungen"), std::string::npos) << error.what();
        }
    }
}

}  // namespace
}  // namespace velmora::platform
