/*
 * Checks the security-posture scan from tool output to finished checks: each SecurityParsers
 * function turns one tool's text into SecurityFacts or throws a SecurityParseError,
 * CommandSecurityProbe runs one tool and weighs its exit status against that parse,
 * SoftwareUpdatePreferences reads the update plist, and SecurityPostureSource gathers every probe
 * into one ordered list. Tools never run for real; a CommandTableRunner answers each command line
 * from a table and records it. Parsed facts are compared by their JSON encoding, so each
 * expectation shows both the chosen case and the field names.
 */
#include <gtest/gtest.h>

#include <thread>

#include "Ostrakit/Scanning/CommandSecurityProbe.hpp"
#include "Ostrakit/Scanning/SecurityParsers.hpp"
#include "Ostrakit/Scanning/SecurityPostureSource.hpp"
#include "Ostrakit/Scanning/SoftwareUpdatePreferences.hpp"
#include "ScanFakes.hpp"
#include "Support/PlistValue.hpp"

namespace ostrakit {
namespace {

using testing::CommandTableRunner;
using velmora::shared::SoftwareUpdateKey;
using velmora::support::Date;
using velmora::support::PlistFormat;
using velmora::support::PlistValue;

// The parser's answer, or the text of its error.
template <class Parse>
std::string outcome(Parse parse, const std::string& output) {
    // Only SecurityParseError is caught; any other exception leaves outcome and fails the test, so
    // a parser that throws the wrong type cannot pass a rejection case.
    try {
        const SecurityFacts facts = parse(output);
        // The expected strings show the encoding: a fact with a single value puts it under "_0",
        // for example FileVault on gives {"fileVault":{"_0":"on"}}, while facts with named fields
        // keep their names.
        return velmora::support::JsonCoding<SecurityFacts>::encode(facts).dump();
    } catch (const SecurityParseError& error) {
        return error.what();
    }
}

// Each parser gets its accepted forms and some near misses. A rejection reads "Unerwartete Ausgabe
// von" plus the tool's command, then the first non-blank line quoted in „…“, or "(leer)" for empty
// output; the case with a leading blank line shows that blank lines are skipped. CRLF endings are
// accepted, an "Apple Internal" suffix still means enabled, xprotect ignores unknown keys, a
// missing DEP line reads as false, and lowercase "no" or an unknown suffix is rejected.
TEST(SecurityParsersTests, ReadTheToolsOutputs) {
    struct Case {
        // A plain function pointer taking string_view, so the static parsers can be listed by
        // address.
        SecurityFacts (*parse)(std::string_view);
        std::string output;
        std::string expected;
    };
    const Case cases[] = {
        {&SecurityParsers::fileVault, "FileVault is On.\n", R"({"fileVault":{"_0":"on"}})"},
        {&SecurityParsers::fileVault, "FileVault is Off.\r\n", R"({"fileVault":{"_0":"off"}})"},
        {&SecurityParsers::fileVault, "FileVault is On.\nEncryption in progress: Percent completed = 42\n",
         R"({"fileVault":{"_0":"encrypting"}})"},
        {&SecurityParsers::fileVault, "FileVault is On.\nDecryption in progress: Percent completed = 3\n",
         R"({"fileVault":{"_0":"decrypting"}})"},
        {&SecurityParsers::fileVault, "FileVault is Off, but will be enabled after the next restart.\n",
         R"({"fileVault":{"_0":"pendingRestart"}})"},
        {&SecurityParsers::fileVault, "", "Unerwartete Ausgabe von fdesetup status: (leer)"},
        {&SecurityParsers::fileVault, "  \nFileVault ist an.\n", "Unerwartete Ausgabe von fdesetup status: „FileVault ist an.“"},
        {&SecurityParsers::firewall, "Firewall is enabled. (State = 2)\nFirewall stealth mode is on\n",
         R"({"firewall":{"enabled":true,"stealthMode":true}})"},
        {&SecurityParsers::firewall, "Firewall is disabled. (State = 0)\n",
         "Unerwartete Ausgabe von socketfilterfw --getglobalstate --getstealthmode: „Firewall is disabled. (State = 0)“"},
        {&SecurityParsers::systemIntegrity, "System Integrity Protection status: enabled.\n", R"({"sip":{"_0":"enabled"}})"},
        {&SecurityParsers::systemIntegrity, "System Integrity Protection status: Enabled (Apple Internal).\n",
         R"({"sip":{"_0":"enabled"}})"},
        {&SecurityParsers::systemIntegrity,
         "System Integrity Protection status: unknown (Custom Configuration).\n\nConfiguration:\n\tKext Signing: disabled\n",
         R"({"sip":{"_0":"customConfiguration"}})"},
        {&SecurityParsers::systemIntegrity, "System Integrity Protection status: disabled.\n", R"({"sip":{"_0":"disabled"}})"},
        {&SecurityParsers::systemIntegrity, "System Integrity Protection status: unknown.\n",
         "Unerwartete Ausgabe von csrutil status: „System Integrity Protection status: unknown.“"},
        {&SecurityParsers::gatekeeper, "assessments disabled\n", R"({"gatekeeper":{"enabled":false}})"},
        {&SecurityParsers::xprotect,
         R"({"xprotect_bundle_version":"5290","xprotect_bundle_install_date":"2026-08-30T02:00:00+02:00","x":1})",
         R"({"xprotect":{"version":"5290","installedAt":809740800}})"},
        {&SecurityParsers::xprotect, R"({"xprotect_bundle_version":"5290","xprotect_bundle_install_date":"gestern"})",
         R"(Unerwartete Ausgabe von xprotect version --json: „{"xprotect_bundle_version":"5290","xprotect_bundle_install_date":"gestern"}“)"},
        {&SecurityParsers::mdmEnrollment, "Enrolled via DEP: No\nMDM enrollment: No\n",
         R"({"mdmEnrollment":{"enrolled":false,"viaDEP":false}})"},
        {&SecurityParsers::mdmEnrollment, "Enrolled via DEP: Yes\nMDM enrollment: Yes (User Approved)\nMDM server: x\n",
         R"({"mdmEnrollment":{"enrolled":true,"viaDEP":true}})"},
        {&SecurityParsers::mdmEnrollment, "MDM enrollment: Yes\n", R"({"mdmEnrollment":{"enrolled":true,"viaDEP":false}})"},
        {&SecurityParsers::mdmEnrollment, "MDM enrollment: No (nie)\n",
         "Unerwartete Ausgabe von profiles status -type enrollment: „MDM enrollment: No (nie)“"},
        {&SecurityParsers::mdmEnrollment, "MDM enrollment: no\n",
         "Unerwartete Ausgabe von profiles status -type enrollment: „MDM enrollment: no“"},
    };
    // Streaming the output into the failure message names the case that went wrong.
    for (const Case& c : cases) {
        EXPECT_EQ(outcome(c.parse, c.output), c.expected) << c.output;
    }
    // The quote holds at most 80 characters, counted as a reader sees them.
    const std::string longOutput = std::string(100, 'a') + "ä";
    // The prefix é is two bytes in UTF-8 but counts as one character, so the quote keeps é and 79
    // of the 100 a's, 80 characters in all; a byte count would keep only 78, and the trailing ä is
    // cut off without any marker added.
    EXPECT_EQ(outcome(&SecurityParsers::gatekeeper, "é" + longOutput),
              "Unerwartete Ausgabe von spctl --status: „é" + std::string(79, 'a') + "“");
}

// iso8601Date gives seconds since the point where the value is 0 and needs a zone: Z, ±hhmm and
// ±hh:mm all work, and 01:00 at +0100 is the same instant as 00:00Z, so the offset is subtracted.
// A leap day parses, 307 days of 86400 s before zero, while the same day in a non-leap year, a
// blank instead of T, a missing zone or hour 24 give nullopt.
TEST(SecurityParsersTests, Iso8601Dates) {
    const std::pair<std::string, std::optional<double>> cases[] = {
        {"2001-01-01T00:00:00Z", 0.0},
        {"2001-01-01T01:00:00+0100", 0.0},
        {"2000-02-29T00:00:00-00:00", -86400.0 * 307},
        {"2001-02-29T00:00:00Z", std::nullopt},
        {"2001-01-01 00:00:00 +0000", std::nullopt},
        {"2001-01-01T00:00:00", std::nullopt},
        {"2001-01-01T24:00:00Z", std::nullopt},
    };
    for (const auto& [text, seconds] : cases) {
        const auto date = SecurityParsers::iso8601Date(text);
        // Both sides are optionals, so a date where none is expected fails as clearly as a missing
        // one.
        EXPECT_EQ(date ? std::optional(date->secondsSinceReferenceDate) : std::nullopt, seconds) << text;
    }
}

// The probe parses the output first. If that succeeds, the exit status is ignored, so exit 1 with
// a known SIP line is still good. If it fails with a non-zero exit, the detail is "<command>
// fehlgeschlagen (Exit n)", followed by ": " and trimmed standard error, or trimmed standard
// output when standard error is blank, or by nothing when both are empty. Only with exit 0 does
// the parse error text itself become the detail.
TEST(CommandSecurityProbeTests, ExitStatusMattersOnlyWhenTheOutputIsNotUnderstood) {
    struct Case {
        velmora::shared::CommandResult result;
        std::string expected;
    };
    const Case cases[] = {
        {{1, "System Integrity Protection status: enabled.\n", "Warnung"}, "enabled"},
        {{1, "", ""}, "csrutil status fehlgeschlagen (Exit 1)"},
        {{2, "kaputt\n", " \n"}, "csrutil status fehlgeschlagen (Exit 2): kaputt"},
        {{2, "kaputt\n", "csrutil: not permitted\n"}, "csrutil status fehlgeschlagen (Exit 2): csrutil: not permitted"},
        {{0, "kaputt\n", "egal"}, "Unerwartete Ausgabe von csrutil status: „kaputt“"},
    };
    for (const Case& c : cases) {
        auto runner = std::make_shared<CommandTableRunner>();
        // The key is the executable and its arguments joined with blanks, the form
        // CommandTableRunner builds in execute.
        runner->answer("/usr/bin/csrutil status", c.result);
        const CommandSecurityProbe probe(SecurityCheckKind::sip, "/usr/bin/csrutil", {"status"},
                                         &SecurityParsers::systemIntegrity, runner);
        // With the standard policy and no stop requested, one probe of one kind yields exactly one
        // check.
        const auto checks = SecurityPostureSource::checks(probe, SecurityPolicy::standard(), Date{0}, {});
        ASSERT_EQ(checks.size(), 1u);
        EXPECT_EQ(checks[0].kind(), SecurityCheckKind::sip);
        // Only the first case parses, so the table's expectation must say "enabled" whenever facts
        // are present; this keeps the table and the branch in step.
        if (checks[0].facts()) {
            EXPECT_EQ(c.expected, "enabled");
            EXPECT_EQ(checks[0].state, SecurityState::good);
        } else {
            EXPECT_EQ(checks[0].state, SecurityState::unknown);
            EXPECT_EQ(checks[0].detail, c.expected);
        }
    }
}

// Builds one RecommendedUpdates entry and leaves out each key passed as nullopt, so entries
// lacking an identifier, product key or name can be tested.
PlistValue::Dictionary updateEntry(std::optional<std::string> identifier, std::optional<std::string> productKey = {},
                                   std::optional<std::string> name = {}) {
    PlistValue::Dictionary entry;
    if (identifier) entry["Identifier"] = *identifier;
    if (productKey) entry["Product Key"] = *productKey;
    if (name) entry["Display Name"] = *name;
    return entry;
}

// From this file only AutomaticCheckEnabled counts as disabled: true is not, and a date under
// CriticalUpdateInstall is not false. The last check is 500, the full-check date, not 300, and the
// background key's text is not taken. Of four updates, the one without an identifier is dropped.
// id-1 takes its offer date 100 from product key PK1 over its own 50, id-2's unknown product key
// falls back to its identifier's 70 and its name to the identifier, and id-3's text date falls
// back to the given now of 1000.
TEST(SoftwareUpdatePreferencesTests, ReadsKeysUpdatesAndChecks) {
    PlistValue::Dictionary file{
        {"AutomaticCheckEnabled", false},
        {"AutomaticDownload", true},
        {"CriticalUpdateInstall", Date{0}},
        {"FirstOfferDateDictionary", PlistValue::Dictionary{{"PK1", Date{100}}, {"id-1", Date{50}}, {"id-2", Date{70}},
                                                            {"id-3", "gestern"}}},
        {"RecommendedUpdates", PlistValue::Array{updateEntry("id-1", "PK1", "macOS 15.7.2"),
                                                 updateEntry("id-2", "PK-unbekannt"), updateEntry(std::nullopt, "PK1"),
                                                 updateEntry("id-3")}},
        {"LastSuccessfulDate", Date{300}},
        {"LastFullSuccessfulDate", Date{500}},
        {"LastBackgroundSuccessfulDate", "morgen"},
    };
    // XML and binary encodings of the same dictionary must read the same.
    for (const PlistFormat format : {PlistFormat::xml, PlistFormat::binary}) {
        const auto preferences = SoftwareUpdatePreferences::parse(PlistValue(file).serialize(format), "/p");
        EXPECT_EQ(preferences.disabledKeys, std::set<SoftwareUpdateKey>{SoftwareUpdateKey::automaticCheckEnabled});
        EXPECT_EQ(preferences.lastSuccessfulCheck, Date{500});
        const auto pending = preferences.pendingUpdates(Date{1000});
        ASSERT_EQ(pending.size(), 3u);
        EXPECT_EQ(pending[0], (PendingUpdate{"id-1", "macOS 15.7.2", std::nullopt, Date{100}}));
        EXPECT_EQ(pending[1], (PendingUpdate{"id-2", "id-2", std::nullopt, Date{70}}));
        EXPECT_EQ(pending[2], (PendingUpdate{"id-3", "id-3", std::nullopt, Date{1000}}));
    }
    // One entry that is no dictionary spoils the list; the old text format is read too.
    const auto mixed = SoftwareUpdatePreferences::parse(
        "{ RecommendedUpdates = ( { Identifier = a; }, kaputt ); AutomaticDownload = x; }", "/p");
    // A single entry that is not a dictionary empties the whole list; "x" is no false word, so
    // AutomaticDownload stays enabled.
    EXPECT_TRUE(mixed.recommendedUpdates.empty());
    EXPECT_TRUE(mixed.disabledKeys.empty());
    // An empty dictionary reads as the default value, with no disabled keys and no updates.
    EXPECT_EQ(SoftwareUpdatePreferences::parse("{}", "/p"), SoftwareUpdatePreferences{});
    // Empty bytes, a top-level array in the text format and malformed XML all throw one message
    // naming the given path.
    for (const std::string bytes : {"", "(1, 2)", "<plist><integer>x</integer></plist>"}) {
        try {
            SoftwareUpdatePreferences::parse(bytes, "/Library/Preferences/com.apple.SoftwareUpdate.plist");
            // Reached only when parse returned instead of throwing.
            ADD_FAILURE() << bytes;
        } catch (const SecurityParseError& error) {
            EXPECT_STREQ(error.what(),
                         "/Library/Preferences/com.apple.SoftwareUpdate.plist ist nicht lesbar oder keine Property-Liste");
        }
    }
}

// Configuration tools write these keys as numbers and texts; the system reads them all as Booleans.
TEST(SoftwareUpdatePreferencesTests, ReadsEachKeyAsThePreferencesReadABoolean) {
    // Every key is disabled by false, by an integer or real zero, or by a text that is "0" or "no"
    // or "false" in any letter case. Any other text, including a padded " NO", an empty text and
    // "00", leaves it enabled, as do -1, an unsigned value above the signed range, dates, data,
    // arrays and dictionaries.
    struct Case {
        const char* name;
        PlistValue value;
        bool disabled;
    };
    const Case cases[] = {
        {"false", false, true},
        {"true", true, false},
        {"integer 0", 0, true},
        {"integer 1", 1, false},
        {"integer -1", -1, false},
        {"unsigned above the signed range", std::uint64_t{1} << 63, false},
        {"real 0", 0.0, true},
        {"real 0.5", 0.5, false},
        {"NO", "NO", true},
        {"no", "no", true},
        {"False", "False", true},
        {"FALSE", "FALSE", true},
        {"text 0", "0", true},
        {"YES", "YES", false},
        {"tRuE", "tRuE", false},
        {"text 1", "1", false},
        {"another word", "off", false},
        {"a padded word", " NO", false},
        {"empty text", "", false},
        {"text 00", "00", false},
        {"date", Date{0}, false},
        {"data", PlistValue::Data{0}, false},
        {"array", PlistValue::Array{false}, false},
        {"dictionary", PlistValue::Dictionary{}, false},
    };
    // Every automatic-update key gets the same value, so a value that disables must disable all of
    // them and one that doesn't must disable none.
    const std::set<SoftwareUpdateKey> all(velmora::shared::automaticUpdateKeys.begin(),
                                          velmora::shared::automaticUpdateKeys.end());
    for (const Case& c : cases) {
        PlistValue::Dictionary file;
        for (const auto key : velmora::shared::automaticUpdateKeys) {
            // The plist key is the key's raw string value.
            file.emplace(velmora::support::rawValue(key), c.value);
        }
        for (const PlistFormat format : {PlistFormat::xml, PlistFormat::binary}) {
            const auto read = SoftwareUpdatePreferences::parse(PlistValue(file).serialize(format), "/p");
            EXPECT_EQ(read.disabledKeys, c.disabled ? all : std::set<SoftwareUpdateKey>{}) << c.name;
        }
    }
    // The old text format knows only texts.
    EXPECT_EQ(SoftwareUpdatePreferences::parse("{ AutomaticDownload = NO; ConfigDataInstall = 0; "
                                               "AutomaticCheckEnabled = YES; }",
                                               "/p")
                  .disabledKeys,
              (std::set<SoftwareUpdateKey>{SoftwareUpdateKey::automaticDownload,
                                           SoftwareUpdateKey::configDataInstall}));
}

// A probe that answers after a pause, to mix up the order in which probes finish.
class SlowProbe final : public SecurityProbe {
  public:
    // Sleeps for the pause, then returns its fixed facts; its kinds are read from those facts, so
    // the two always agree.
    SlowProbe(std::vector<SecurityFacts> facts, std::chrono::milliseconds pause) : facts_(std::move(facts)), pause_(pause) {}
    std::vector<SecurityCheckKind> kinds() const override {
        std::vector<SecurityCheckKind> kinds;
        for (const auto& facts : facts_) kinds.push_back(facts.kind());
        return kinds;
    }
    // The date and stop token are ignored, and the sleep is not cut short by a stop request.
    std::vector<SecurityFacts> probe(Date, std::stop_token) const override {
        std::this_thread::sleep_for(pause_);
        return facts_;
    }

  private:
    std::vector<SecurityFacts> facts_;
    std::chrono::milliseconds pause_;
};

// With a runner that knows only spctl and fdesetup, every one of the eight kinds still gets a
// check, in allCases order. FileVault off is critical; Gatekeeper parses despite exit 1; the
// firewall tool meets the runner's default exit 1 with "unbekannt"; the preferences reader throws,
// and checks 5 and 6 both carry its message.
TEST(SecurityPostureSourceTests, AllEightChecksInKindOrderWhateverFinishesFirst) {
    auto runner = std::make_shared<CommandTableRunner>();
    runner->answer("/usr/sbin/spctl --status", {1, "assessments disabled\n", ""});
    runner->answer("/usr/bin/fdesetup status", {0, "FileVault is Off.\n", ""});
    // The second argument returns the preferences file's bytes; here it throws, and the third
    // fixes the clock at Date{0}.
    const SecurityPostureSource source(
        runner, [] () -> std::string { throw std::runtime_error("Datei fehlt"); }, [] { return Date{0}; });
    const auto checks = source.collect({}).securityChecks;
    ASSERT_EQ(checks.size(), 8u);
    for (std::size_t i = 0; i < checks.size(); ++i) {
        EXPECT_EQ(checks[i].kind(), velmora::support::allCases<SecurityCheckKind>()[i]);
    }
    EXPECT_EQ(checks[0].state, SecurityState::critical);
    EXPECT_EQ(checks[3].facts(), SecurityFacts(SecurityFacts::Gatekeeper{false}));
    EXPECT_EQ(checks[1].detail, "socketfilterfw --getglobalstate --getstealthmode fehlgeschlagen (Exit 1): unbekannt");
    EXPECT_EQ(checks[5].detail, "Datei fehlt");
    EXPECT_EQ(checks[6].detail, "Datei fehlt");
    // The commands the Mac is asked, each once.
    auto calls = runner->calls();
    // Probes may run in any order, so the recorded calls are sorted before comparing; six commands
    // cover the eight checks, since two checks come from the preferences file.
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, (std::vector<std::string>{"/usr/bin/csrutil status", "/usr/bin/fdesetup status",
                                               "/usr/bin/profiles status -type enrollment", "/usr/bin/xprotect version --json",
                                               "/usr/libexec/ApplicationFirewall/socketfilterfw --getglobalstate --getstealthmode",
                                               "/usr/sbin/spctl --status"}));

    using namespace std::chrono_literals;
    // The first probe finishes about 30 ms after the second, yet the result is ordered by kind,
    // FileVault before Gatekeeper, not by finishing order or list order.
    const SecurityPostureSource reordered(
        {std::make_shared<SlowProbe>(std::vector<SecurityFacts>{SecurityFacts::Gatekeeper{true}}, 30ms),
         std::make_shared<SlowProbe>(std::vector<SecurityFacts>{SecurityFacts::FileVault{FileVaultStatus::on}}, 0ms)},
        SecurityPolicy::standard(), [] { return Date{0}; });
    const auto two = reordered.collect({}).securityChecks;
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].kind(), SecurityCheckKind::fileVault);
    EXPECT_EQ(two[1].kind(), SecurityCheckKind::gatekeeper);
}

}  // namespace
}  // namespace ostrakit
