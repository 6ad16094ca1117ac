/*
 * Tests UnsignedProgramRule on the programs of autostart items and InvalidSignatureRule on the
 * signatures of grant clients, item owners and installed apps. The program and script helpers
 * build items from a program path, its signing, an interpreter flag and an optional script
 * description. The expected text comes from describe, as in the other rule tests. Both rules take
 * an optional map from path to DeepSignatureVerdict. InvalidSignatureRule first lists subjects and
 * the distinct paths to verify, then reports only for verdicts keyed by exactly those paths.
 */
#include <gtest/gtest.h>

#include "Ostrakit/Monitoring/InvalidSignatureRule.hpp"
#include "Ostrakit/Monitoring/UnsignedProgramRule.hpp"
#include "tests/Ostrakit/Monitoring/RiskFixtures.hpp"

namespace ostrakit {
namespace {

using namespace ostrakit::testing;

// Empty subclass giving these tests their own suite name on the RiskRuleTest fixtures.
class ProgramSignatureRuleTest : public RiskRuleTest {};

// Starts from the fixture item for the label and property-list path, then overwrites only the
// program fields. A nullopt signing means no signing information is recorded.
AutostartItem program(std::string label, std::optional<std::string> plistPath,
                      std::optional<std::string> path, std::optional<SigningInfo> programSigning,
                      bool launchesInterpreter = false, std::optional<ProgramScript> script = std::nullopt) {
    AutostartItem result = item(std::move(label), std::move(plistPath));
    result.program = std::move(path);
    result.programSigning = std::move(programSigning);
    result.launchesInterpreter = launchesInterpreter;
    result.programScript = std::move(script);
    return result;
}

// The default arguments "-c run" are why messages below end in "/opt/sh -c run". resolved is the
// program an env-style interpreter leads to, with its own signing.
ProgramScript script(std::string interpreter, std::optional<SigningInfo> interpreterSigning,
                     std::vector<std::string> arguments = {"-c", "run"},
                     std::optional<ProgramScript::ResolvedProgram> resolved = std::nullopt) {
    return ProgramScript{std::move(interpreter), std::move(arguments), std::move(interpreterSigning),
                         std::move(resolved)};
}

// Owned items are skipped here. Apple-signed, system-located and developer ID programs are silent
// unless they launch an interpreter, which gives severity 1. Ad hoc gives 1 and unsigned gives 2.
// Scripts are graded by their interpreter: Apple gives 1, ad hoc 1, unsigned or none 2. A
// com.apple. label with a property list outside /System/Library raises the interpreter and script
// rows from 1 to 2 with "gibt sich als Apple-Komponente aus". The plain ad hoc and unsigned rows
// do not change.
TEST_F(ProgramSignatureRuleTest, ProgramsOfItemsWithoutOwner) {
    const std::string agents = "/Library/LaunchAgents/";
    // A com.apple. property list outside /System/Library, as opposed to the system path on the
    // next line.
    const std::string fake = "/Library/LaunchAgents/com.apple.fake.plist";
    const std::string system = "/System/Library/LaunchAgents/com.apple.agent.plist";
    const std::string tool = "/usr/local/bin/tool";
    const auto unsignedProgram = signing(Kind::unsigned_);
    const std::string prefix = "unsignedProgram ";

    // The program is unsigned too, so the empty result shows that the owner takes the item out of
    // this rule.
    AutostartItem owned = program("x.owned", agents + "x.plist", tool, signing(Kind::unsigned_));
    owned.owner = client("Owner", Kind::unsigned_);

    struct Case {
        const char* name;
        AutostartItem item;
        std::string expected;  // after "unsignedProgram ", empty for no finding
    };
    const std::vector<Case> cases{
        {"owned item", owned, ""},
        {"Apple-signed program", program("x.a", agents + "x.plist", tool, signing(Kind::apple)), ""},
        {"Apple-signed program through an interpreter",
         program("x.b", agents + "x.plist", tool, signing(Kind::apple), true),
         "1 launchAgent|user|x.b | Programm von x.b startet ein Skript über einen Systeminterpreter\n"},
        {"unsigned-looking program in a system location",
         program("x.c", agents + "x.plist", "/usr/libexec/sysd", std::nullopt), ""},
        {"system location through an interpreter",
         program("x.d", agents + "x.plist", "/usr/libexec/sysd", std::nullopt, true),
         "1 launchAgent|user|x.d | Programm von x.d startet ein Skript über einen Systeminterpreter\n"},
        {"developer ID program", program("x.e", agents + "x.plist", tool, signing(Kind::developerID)), ""},
        {"ad hoc", program("x.f", agents + "x.plist", tool, signing(Kind::adHoc)),
         "1 launchAgent|user|x.f | Programm von x.f ist nur ad hoc signiert\n"},
        {"ad hoc with an Apple label outside the system: no impersonation test",
         program("com.apple.f", fake, tool, signing(Kind::adHoc)),
         "1 launchAgent|user|com.apple.f | Programm von com.apple.f ist nur ad hoc signiert\n"},
        {"unsigned, no script", program("x.g", agents + "x.plist", tool, unsignedProgram),
         "2 launchAgent|user|x.g | Programm von x.g ist nicht signiert\n"},
        {"unsigned with an Apple label: no impersonation test",
         program("com.apple.g", fake, tool, unsignedProgram),
         "2 launchAgent|user|com.apple.g | Programm von com.apple.g ist nicht signiert\n"},
        {"script without interpreter",
         program("x.h", agents + "x.plist", tool, unsignedProgram, false, script("", std::nullopt)),
         "2 launchAgent|user|x.h | Programm von x.h ist ein Skript ohne Angabe des Interpreters\n"},
        {"script, verified interpreter",
         program("x.i", agents + "x.plist", tool, unsignedProgram, false,
                 script("/bin/sh", signing(Kind::apple))),
         "1 launchAgent|user|x.i | Programm von x.i ist ein Skript (ohne Signatur)\n"},
        {"script, ad hoc interpreter",
         program("x.j", agents + "x.plist", tool, unsignedProgram, false,
                 script("/opt/sh", signing(Kind::adHoc))),
         "1 launchAgent|user|x.j | Programm von x.j ist ein Skript mit nur ad hoc signiertem Interpreter "
         "/opt/sh -c run\n"},
        {"script, unknown interpreter",
         program("x.k", agents + "x.plist", tool, unsignedProgram, false,
                 script("/opt/sh", signing(Kind::unsigned_))),
         "2 launchAgent|user|x.k | Programm von x.k ist ein Skript mit unbekanntem Interpreter /opt/sh -c "
         "run\n"},
        {"env resolving to an ad hoc program",
         program("x.l", agents + "x.plist", tool, unsignedProgram, false,
                 script("/usr/bin/env", signing(Kind::apple), {"node", "x.js"},
                        ProgramScript::ResolvedProgram{"/usr/local/bin/node", signing(Kind::adHoc)})),
         "1 launchAgent|user|x.l | Programm von x.l ist ein Skript mit nur ad hoc signiertem Interpreter "
         "/usr/bin/env node x.js\n"},
        {"another env",
         program("x.m", agents + "x.plist", tool, unsignedProgram, false,
                 script("/opt/local/bin/env", signing(Kind::developerID), {"node"},
                        ProgramScript::ResolvedProgram{"/usr/local/bin/node", signing(Kind::apple)})),
         "2 launchAgent|user|x.m | Programm von x.m ist ein Skript mit unbekanntem Interpreter "
         "/opt/local/bin/env node\n"},
        {"a line feed in the command line is shown escaped",
         program("x.n", agents + "x.plist", tool, unsignedProgram, false,
                 script("/opt/sh", std::nullopt, {"a\nb"})),
         "2 launchAgent|user|x.n | Programm von x.n ist ein Skript mit unbekanntem Interpreter /opt/sh "
         "a\\nb\n"},
        {"unsigned script with an Apple label outside the system",
         program("com.apple.o", fake, tool, unsignedProgram, false, script("/bin/sh", signing(Kind::apple))),
         "2 launchAgent|user|com.apple.o | Programm von com.apple.o ist ein Skript (ohne Signatur) und gibt "
         "sich "
         "als Apple-Komponente aus\n"},
        {"interpreter and an Apple label on a relative property-list path",
         program("com.apple.p", "LaunchAgents/com.apple.p.plist", tool, std::nullopt, true),
         "2 launchAgent|user|com.apple.p | Programm von com.apple.p startet ein Skript über einen "
         "Systeminterpreter und gibt sich als Apple-Komponente aus\n"},
        {"Apple label in /System/Library", program("com.apple.q", system, tool, std::nullopt, true),
         "1 launchAgent|user|com.apple.q | Programm von com.apple.q startet ein Skript über einen "
         "Systeminterpreter\n"},
        {"property list linked into /System/Library",
         program("com.apple.r", agents + "linked.plist", tool, std::nullopt, true),
         "1 launchAgent|user|com.apple.r | Programm von com.apple.r startet ein Skript über einen "
         "Systeminterpreter\n"},
        {"Apple label without property list", program("com.apple.s", std::nullopt, tool, std::nullopt, true),
         "1 launchAgent|user|com.apple.s | Programm von com.apple.s startet ein Skript über einen "
         "Systeminterpreter\n"},
    };
    // Built from root(), which the "linked.plist" row depends on. That row gets the same result as
    // a list under /System/Library.
    const UnsignedProgramRule rule(root());
    for (const Case& c : cases) {
        Snapshot snapshot;
        snapshot.autostartItems = {c.item};
        const auto found = describe(rule.evaluate(snapshot));
        // The prefix is added only to non-empty expectations, so an empty string still means no
        // finding.
        EXPECT_EQ(found, c.expected.empty() ? "" : prefix + c.expected) << c.name;
        // An invalid deep verdict for the program path must not change any finding. So verdicts do
        // not feed into this rule for these items.
        EXPECT_EQ(rule.evaluate(snapshot, {{tool, DeepSignatureVerdict::invalid(-1)}}),
                  rule.evaluate(snapshot))
            << c.name;
    }
}

// Subjects come only from present, allowed, sensitive grants with a path and non-ad-hoc signing
// that is not App Store. They also come from items whose owner has an app path, and from installed
// apps that are signed and not symlinks. The Camera, ad hoc, missing, path-less, denied and App
// Store grants add none. So do the /usr/libexec owner, the linked app and the unsigned app.
TEST_F(ProgramSignatureRuleTest, SignatureSubjectsAndVerdicts) {
    const std::string shared = "/Applications/Shared.app";
    // Reused as a grant client, an item owner and, through app("Shared"), an installed app. One
    // path therefore feeds three subjects.
    const AppIdentity sharedIdentity{"de.example.Shared", shared, "Shared", signing(Kind::developerID),
                                     Presence::present};

    Snapshot snapshot;
    snapshot.grants = {
        grantTo(sharedIdentity),
        grantTo(sharedIdentity, "kTCCServiceCamera"),  // not sensitive: no subject
        grantTo(client("AdHoc", Kind::adHoc)),
        grantTo(client("Gone", Kind::developerID, Presence::missing)),
        grantTo(AppIdentity{"de.example.NoPath", std::nullopt, "NoPath", signing(Kind::developerID),
                            Presence::present}),
        grantTo(client("Denied", Kind::developerID), "kTCCServiceScreenCapture", AuthValue::Denied{}),
        grantTo(AppIdentity{"com.apple.Store", "/Applications/Pages.app", "Pages", signing(Kind::appStore),
                            Presence::present}),
        grantTo(client("Other", Kind::developerID), "kTCCServiceAccessibility"),
    };
    AutostartItem owned = item("de.example.helper");
    owned.owner = sharedIdentity;
    AutostartItem appleOwned = item("de.example.sys");
    appleOwned.owner =
        AppIdentity{std::nullopt, "/usr/libexec/sysd", "sysd", signing(Kind::unknown), Presence::present};
    snapshot.autostartItems = {owned, appleOwned};
    InstalledApp sharedApp = app("Shared");
    InstalledApp linked = app("Linked");
    linked.symlinkTarget = "/Volumes/X/Linked.app";
    InstalledApp unsignedApp = app("Bare", Kind::unsigned_);
    InstalledApp appStoreApp = app("Store", Kind::appStore);
    snapshot.installedApps = {sharedApp, linked, unsignedApp, appStoreApp};

    const InvalidSignatureRule rule(root());
    using Subject = InvalidSignatureRule::Subject;
    // Each subject carries a key, the path to verify, the name used in messages and a short label.
    // Subjects are ordered grants first, then items, then apps.
    EXPECT_EQ(
        rule.subjects(snapshot),
        (std::vector<Subject>{
            {"user|kTCCServiceScreenCapture|de.example.Shared", shared, "Signatur von Shared", "Shared"},
            {"user|kTCCServiceAccessibility|de.example.Other", "/Applications/Other.app",
             "Signatur von Other", "Other"},
            {"launchAgent|user|de.example.helper", shared,
             "Signatur der zugehörigen App von de.example.helper", "Zugehörige App von de.example.helper"},
            {shared, shared, "Signatur von Shared", "Shared"},
            {"/Applications/Store.app", "/Applications/Store.app", "Signatur von Store", "Store"},
        }));
    // Five subjects share three paths. Targets keep the first-seen order and list each path once.
    EXPECT_EQ(rule.verificationTargets(snapshot),
              (std::vector<std::string>{shared, "/Applications/Other.app", "/Applications/Store.app"}));

    // Without a verdict map, or with an empty one, nothing is reported.
    EXPECT_TRUE(rule.evaluate(snapshot).empty());
    EXPECT_TRUE(rule.evaluate(snapshot, {}).empty());
    // Every subject on an invalid path gets its own severity 3 finding with the error code in the
    // text, so Shared appears three times. Special files give severity 2 instead. The Linked
    // verdict is dropped because that app is not a subject.
    EXPECT_EQ(describe(rule.evaluate(
                  snapshot, {{shared, DeepSignatureVerdict::invalid(-67061)},
                             {"/Applications/Other.app", DeepSignatureVerdict::invalid(-1)},
                             {"/Applications/Store.app", DeepSignatureVerdict::containsSpecialFiles()},
                             {"/Applications/Linked.app", DeepSignatureVerdict::invalid(-67061)}})),
              "invalidSignature 3 user|kTCCServiceScreenCapture|de.example.Shared | Signatur von Shared ist "
              "ungültig "
              "oder verändert: Programm oder Signatur wurden verändert (Fehler -67061)\n"
              "invalidSignature 3 user|kTCCServiceAccessibility|de.example.Other | Signatur von Other ist "
              "ungültig oder "
              "verändert: unbekannter Fehler (Fehler -1)\n"
              "invalidSignature 3 launchAgent|user|de.example.helper | Signatur der zugehörigen App von "
              "de.example.helper ist ungültig oder verändert: Programm oder Signatur wurden verändert "
              "(Fehler -67061)\n"
              "invalidSignature 3 /Applications/Shared.app | Signatur von Shared ist ungültig oder "
              "verändert: Programm "
              "oder Signatur wurden verändert (Fehler -67061)\n"
              "specialFiles 2 /Applications/Store.app | Store enthält Sonderdateien (FIFO, Socket oder "
              "Gerät) \u2013 "
              "Signatur nicht prüfbar\n");
    // Valid and unverifiable verdicts, and verdicts under another spelling of the path, find nothing.
    EXPECT_TRUE(rule.evaluate(snapshot, {{shared, DeepSignatureVerdict::valid()},
                                         {"/Applications/Other.app", DeepSignatureVerdict::unverifiable()},
                                         {"/Applications//Store.app", DeepSignatureVerdict::invalid(-1)}})
                    .empty());
}

}  // namespace
}  // namespace ostrakit
