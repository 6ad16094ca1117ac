/*
 * Tests the pieces that turn a script file into a ProgramScript record: shebang-line parsing, the
 * env helpers, recognition of interpreter names, the record's derived interpreter origin, its
 * escaped command line and its JSON form. A fixture then builds a small simulated Mac under a
 * temporary folder and runs ProgramScriptReader against it, with a signing callback that logs
 * every path it is asked about, so the tests can check which interpreters are read, signed and
 * resolved through env.
 */
#include "Ostrakit/Records/ProgramScript.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "Ostrakit/Records/ProgramScriptReader.hpp"
#include "Ostrakit/Records/ScriptInterpreter.hpp"
#include "Ostrakit/Records/ShebangLine.hpp"
#include "Platform/SystemRoot.hpp"
#include "Simulator/MacBuilder.hpp"
#include "tests/Ostrakit/Records/RecordCodingSupport.hpp"

namespace ostrakit {
namespace {

using namespace ostrakit::testing;
using Kind = SigningInfo::Kind;
using Origin = ProgramScript::InterpreterOrigin;
namespace fs = std::filesystem;

// Only Apple-kind signing is marked notarised; no team or developer name is set.
SigningInfo signedAs(Kind kind) {
    return SigningInfo{kind, std::nullopt, kind == Kind::apple, std::nullopt};
}

TEST(ShebangLineTests, SplitsTheFirstLine) {
    using Words = std::vector<std::string>;
    struct Case {
        std::string bytes;
        std::optional<ShebangLine> expected;
    };
    // Only a first line beginning exactly with "#!" is a shebang. Words split on spaces and tabs,
    // and a '#' ends them ("-u# comment" gives "-u"). With no line feed found in time the line is
    // still a shebang but with an empty interpreter, and each byte that is not valid UTF-8 becomes
    // the same three-byte replacement.
    const std::vector<Case> cases{
        {"#!/bin/sh\necho", ShebangLine{"/bin/sh", {}}},
        {"#! /usr/bin/env  python3 \t\nprint()", ShebangLine{"/usr/bin/env", Words{"python3"}}},
        {"#!/bin/bash -e -u# comment\n", ShebangLine{"/bin/bash", Words{"-e", "-u"}}},
        // Carriage returns are no separators: they stay in the word, as the kernel keeps them.
        {"#!/bin/sh\r\n", ShebangLine{"/bin/sh\r", {}}},
        {"#!\n", ShebangLine{"", {}}},
        {"#!   \t\n", ShebangLine{"", {}}},
        {"#!/bin/sh", ShebangLine{"", {}}},
        {"#!" + std::string(600, 'a') + "\n", ShebangLine{"", {}}},
        // The line feed as byte 511, the last one looked at, and as byte 512, the first one not.
        {"#!/bin/sh " + std::string(501, 'a') + "\n", ShebangLine{"/bin/sh", Words{std::string(501, 'a')}}},
        {"#!/bin/sh " + std::string(502, 'a') + "\n", ShebangLine{"", {}}},
        {"#!/opt/\xE2\x82 x\xFFy\n", ShebangLine{"/opt/\xEF\xBF\xBD", Words{"x\xEF\xBF\xBDy"}}},
        {"# !/bin/sh\n", std::nullopt},
        {"\xEF\xBB\xBF#!/bin/sh\n", std::nullopt},
        {"", std::nullopt},
        {"#", std::nullopt},
    };
    // The first 40 bytes of the input label a failing row.
    for (const auto& c : cases) {
        EXPECT_EQ(shebangLine(c.bytes), c.expected) << c.bytes.substr(0, 40);
    }
}

TEST(ShebangLineTests, EnvHelpers) {
    // env is recognised by its last path component alone, with trailing slashes ignored and case
    // kept: "ENV", "envy" and a path ending in "x" do not count.
    for (const char* yes : {"env", "/usr/bin/env", "/usr/local/bin/env", "env/", "/usr/bin/env//"}) {
        EXPECT_TRUE(isEnvCommand(yes)) << yes;
    }
    for (const char* no : {"", "/", "/usr/bin/ENV", "/usr/bin/envy", "/env/x"}) {
        EXPECT_FALSE(isEnvCommand(no)) << no;
    }
    using Args = std::vector<std::string>;
    struct Case {
        std::string interpreter;
        Args arguments;
        std::optional<std::string> expected;
    };
    // A program name comes only from /usr/bin/env with a single plain name; options, assignments,
    // names with a slash, a missing argument, or env at another path all give none.
    const std::vector<Case> cases{
        {"/usr/bin/env", {"python3"}, "python3"},
        {"/usr/bin/env", {"-S", "python3"}, std::nullopt},
        {"/usr/bin/env", {"-i"}, std::nullopt},
        {"/usr/bin/env", {"PATH=/tmp"}, std::nullopt},
        {"/usr/bin/env", {"../bin/python"}, std::nullopt},
        {"/usr/bin/env", {}, std::nullopt},
        {"/usr/local/bin/env", {"python3"}, std::nullopt},
        {"/bin/sh", {"python3"}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(envProgramName(c.interpreter, c.arguments), c.expected) << c.interpreter;
    }
}

TEST(ScriptInterpreterTests, RecognisesInterpreters) {
    // The list of recognised interpreter names has 16 entries.
    EXPECT_EQ(ScriptInterpreter::knownNames().size(), 16u);
    // Matching uses the last path component, ignores case and a trailing slash, and allows a
    // trailing run of digits and dots (as in "python3.12" or "perl."), but no other suffix such as
    // "w" or "-config".
    for (const char* yes :
         {"/bin/bash", "/BIN/BASH", "osascript", "/usr/bin/env", "/usr/bin/curl", "python",
          "/usr/local/bin/python3.12", "Python3", "/usr/bin/perl5.30", "perl.", "bash/", "PERL"}) {
        EXPECT_TRUE(ScriptInterpreter::isInterpreter(yes)) << yes;
    }
    for (const char* no : {"", "/", "pythonw", "python3-config", "/usr/bin/awk", "node.exe",
                           "/usr/bin/python3/x", "py", "\xFF"}) {
        EXPECT_FALSE(ScriptInterpreter::isInterpreter(no)) << no;
    }
    // Lower-casing follows Unicode, not ASCII: the Kelvin sign K lower-cases to "k" and "ksh" matches.
    EXPECT_TRUE(ScriptInterpreter::isInterpreter("/bin/\u212ASH"));
}

TEST(ProgramScriptTests, InterpreterOrigin) {
    struct Case {
        const char* name;
        ProgramScript script;
        Origin expected;
    };
    // A resolved env target at an absolute path with the given signing.
    const auto resolved = [](Kind kind) {
        return ProgramScript::ResolvedProgram{"/usr/bin/python3", signedAs(kind)};
    };
    // A bare interpreter name gives unknown; Apple, development, App Store and developer ID
    // signing give verified; ad hoc gives adHoc; anything else unknown. Through /usr/bin/env the
    // origin follows the resolved program, and is unknown when env itself is not verified, lives
    // elsewhere, was not resolved or resolved to a relative path.
    const std::vector<Case> cases{
        {"bare name", {"sh", {}, signedAs(Kind::apple), std::nullopt}, Origin::unknown},
        {"apple", {"/bin/sh", {}, signedAs(Kind::apple), std::nullopt}, Origin::verified},
        {"development", {"/bin/sh", {}, signedAs(Kind::development), std::nullopt}, Origin::verified},
        {"app store", {"/bin/sh", {}, signedAs(Kind::appStore), std::nullopt}, Origin::verified},
        {"developer id", {"/bin/sh", {}, signedAs(Kind::developerID), std::nullopt}, Origin::verified},
        {"ad hoc", {"/bin/sh", {}, signedAs(Kind::adHoc), std::nullopt}, Origin::adHoc},
        {"unsigned", {"/bin/sh", {}, signedAs(Kind::unsigned_), std::nullopt}, Origin::unknown},
        {"unknown kind", {"/bin/sh", {}, signedAs(Kind::unknown), std::nullopt}, Origin::unknown},
        {"no signing", {"/bin/sh", {}, std::nullopt, std::nullopt}, Origin::unknown},
        {"env to developer id",
         {"/usr/bin/env", {"python3"}, signedAs(Kind::apple), resolved(Kind::developerID)},
         Origin::verified},
        {"env to ad hoc",
         {"/usr/bin/env", {"python3"}, signedAs(Kind::apple), resolved(Kind::adHoc)},
         Origin::adHoc},
        {"env not followed",
         {"/usr/bin/env", {"python3"}, signedAs(Kind::apple), std::nullopt},
         Origin::unknown},
        {"other env",
         {"/usr/local/bin/env", {"python3"}, signedAs(Kind::apple), resolved(Kind::apple)},
         Origin::unknown},
        {"ad hoc env",
         {"/usr/bin/env", {"python3"}, signedAs(Kind::adHoc), resolved(Kind::apple)},
         Origin::unknown},
        {"ENV is no env",
         {"/usr/bin/ENV", {"python3"}, signedAs(Kind::adHoc), resolved(Kind::apple)},
         Origin::adHoc},
        {"resolved relative",
         {"/usr/bin/env", {"x"}, signedAs(Kind::apple), {{"x", signedAs(Kind::apple)}}},
         Origin::unknown},
        {"unreadable line", {"", {}, std::nullopt, std::nullopt}, Origin::unknown},
    };
    // Each row's name labels a failing case.
    for (const auto& c : cases) {
        EXPECT_EQ(c.script.interpreterOrigin(), c.expected) << c.name;
    }
}

TEST(ProgramScriptTests, CommandLineEscapesControls) {
    struct Case {
        std::string interpreter;
        std::vector<std::string> arguments;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"/bin/sh", {"-c", "echo hi"}, "/bin/sh -c echo hi"},
        {"/bin/sh", {"a\nb"}, "/bin/sh a\\nb"},
        {"/bin/sh", {"\t\r"}, "/bin/sh \\t\\r"},
        {"/bin/sh", {std::string("a\0b", 3)}, "/bin/sh a\\0b"},
        {"/bin/sh", {"\x1B[31m", "\x7F"}, "/bin/sh \\u{1B}[31m \\u{7F}"},
        {"/bin/sh", {"\u0085", "\u009F"}, "/bin/sh \\u{0085} \\u{009F}"},
        {"/bin/sh", {"\u00A0é\u2028"}, "/bin/sh \u00A0é\u2028"},
        {"", {}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ((ProgramScript{c.interpreter, c.arguments, std::nullopt, std::nullopt}.commandLine()),
                  c.expected);
    }
}

TEST(ProgramScriptTests, StoredForm) {
    const ProgramScript full{"/usr/bin/env",
                             {"python3"},
                             signedAs(Kind::apple),
                             ProgramScript::ResolvedProgram{"/usr/bin/python3", signedAs(Kind::apple)}};
    EXPECT_EQ(roundTrip(full), full);
    // All four keys appear when every field is set.
    EXPECT_EQ(keysOf(velmora::support::encodeJson(full)),
              "interpreter,arguments,interpreterSigning,resolvedEnvProgram");

    const ProgramScript bare{"", {}, std::nullopt, std::nullopt};
    // The two absent optionals are left out, but arguments is always written, even when empty.
    EXPECT_EQ(velmora::support::encodeJson(bare).dump(), R"({"interpreter":"","arguments":[]})");
    // Missing or null arguments decode as empty, so both forms equal the bare record.
    EXPECT_EQ(decode<ProgramScript>(R"({"interpreter":""})"), bare);
    EXPECT_EQ(decode<ProgramScript>(R"({"interpreter":"","arguments":null,"resolvedEnvProgram":null})"),
              bare);
    // A resolved program needs only its path; its signing may be absent.
    EXPECT_EQ(decode<ProgramScript>(R"({"interpreter":"/x","resolvedEnvProgram":{"path":"/y"}})")
                  .resolvedEnvProgram,
              (ProgramScript::ResolvedProgram{"/y", std::nullopt}));

    // Rejected: no interpreter, interpreter not a string, arguments not an array, a resolved
    // program without a path, and a signing object with only a kind.
    for (const char* broken :
         {R"({"arguments":[]})", R"({"interpreter":5})", R"({"interpreter":"","arguments":"x"})",
          R"({"interpreter":"","resolvedEnvProgram":{"signing":null}})",
          R"({"interpreter":"","interpreterSigning":{"kind":"apple"}})"}) {
        EXPECT_TRUE(decodingError<ProgramScript>(broken).has_value()) << broken;
    }
}

// The reader on a small Mac: what it reads, what it signs, where env names lead.
class ProgramScriptReaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Process ID and test name make the folder unique per run and per test, and removing it
        // first clears anything left from an earlier run.
        base = fs::temp_directory_path() / ("scripts-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(base);
        velmora::sim::MacBuilder::Options options;
        options.toolLinks = false;
        velmora::sim::MacBuilder mac(base, options);
        // Executables only need a few header bytes and the execute bit; the reader does not run
        // them.
        mac.addFile("/bin/sh", "\xCF\xFA\xED\xFE", true);
        mac.addFile("/usr/bin/env", "\xCF\xFA\xED\xFE", true);
        mac.addFile("/bin/python3", "\xCF\xFA\xED\xFE", true);
        // A file with no execute bit, used to show env resolution skipping it.
        mac.addFile("/usr/bin/notexec", "data", false);
        // A folder in /usr/bin and an executable of the same name in /sbin, to show directories
        // are skipped during resolution.
        mac.addDirectory("/usr/bin/folder");
        mac.addFile("/sbin/folder", "\xCF\xFA\xED\xFE", true);
        mac.addFile("/Library/Scripts/plain.sh", "#!/bin/sh\necho hi\n", true);
        mac.addFile("/Library/Scripts/env.py", "#!/usr/bin/env python3\nprint()\n", true);
        mac.addFile("/Library/Scripts/missing.sh", "#!/opt/nothing/sh\n", true);
        mac.addFile("/Library/Scripts/relative.sh", "#!sh -e\n", true);
        // Executable content without "#!", so it is not a script.
        mac.addFile("/Library/Scripts/binary", "\xCF\xFA\xED\xFE\x0C\0\0\x01", true);
        mac.addFile("/Library/Scripts/empty", "", true);
        mac.addFile("/Library/Scripts/noexec.sh", "#!/usr/bin/env notexec\n", true);
        mac.addFile("/Library/Scripts/folder.sh", "#!/usr/bin/env folder\n", true);
        mac.addFile("/Library/Scripts/nowhere.sh", "#!/usr/bin/env nowhere\n", true);
        // A link to plain.sh, to show that the reader follows it.
        mac.addSymlink("/Library/Scripts/link.sh", "/Library/Scripts/plain.sh");
        mac.addDirectory("/Library/Scripts/dir.sh");
        // The root is set up only after the files exist.
        root.emplace(base);
    }
    // Removes the folder so the next test starts clean.
    void TearDown() override { fs::remove_all(base); }

    ProgramScriptReader reader() {
        // Every signing request is logged in asked and answered as Apple-signed, so tests can
        // check which paths were inspected and in what order.
        return ProgramScriptReader(*root, [this](const std::string& path) {
            asked.push_back(path);
            return signedAs(Kind::apple);
        });
    }

    fs::path base;
    std::optional<velmora::platform::SystemRoot> root;
    std::vector<std::string> asked;
};

TEST_F(ProgramScriptReaderTest, ReadsScriptsThroughTheRoot) {
    const auto r = reader();
    EXPECT_EQ(r.read("/Library/Scripts/plain.sh", false),
              (ProgramScript{"/bin/sh", {}, signedAs(Kind::apple), std::nullopt}));
    EXPECT_EQ(r.read("/Library/Scripts/link.sh", false),
              (ProgramScript{"/bin/sh", {}, signedAs(Kind::apple), std::nullopt}));
    EXPECT_EQ(r.read("/Library/Scripts/env.py", false),
              (ProgramScript{"/usr/bin/env",
                             {"python3"},
                             signedAs(Kind::apple),
                             ProgramScript::ResolvedProgram{"/bin/python3", signedAs(Kind::apple)}}));
    // Each read signs the interpreter; the env script also signs env and then its resolved
    // program, giving four requests in this order.
    EXPECT_EQ(asked, (std::vector<std::string>{"/bin/sh", "/bin/sh", "/usr/bin/env", "/bin/python3"}));

    // A job with its own PATH: env would search elsewhere, so the name is not followed.
    EXPECT_EQ(r.read("/Library/Scripts/env.py", true)->resolvedEnvProgram, std::nullopt);
    // Interpreters that are not on disk, or no absolute path, are not inspected.
    asked.clear();
    // An interpreter not on disk keeps its text but gets no signing and no request.
    EXPECT_EQ(r.read("/Library/Scripts/missing.sh", false),
              (ProgramScript{"/opt/nothing/sh", {}, std::nullopt, std::nullopt}));
    EXPECT_EQ(r.read("/Library/Scripts/relative.sh", false),
              (ProgramScript{"sh", {"-e"}, std::nullopt, std::nullopt}));
    EXPECT_TRUE(asked.empty());

    for (const char* noScript : {"/Library/Scripts/binary", "/Library/Scripts/empty",
                                 "/Library/Scripts/dir.sh", "/Library/Scripts/absent.sh", "relative.sh"}) {
        // Binaries, empty files, folders, absent files and relative script paths all give no
        // record.
        EXPECT_EQ(r.read(noScript, false), std::nullopt) << noScript;
    }
}

TEST_F(ProgramScriptReaderTest, EnvNamesResolveInTheStandardFolders) {
    const auto r = reader();
    // Resolution searches the standard folders and returns the first executable file it finds,
    // signed through the same callback.
    EXPECT_EQ(r.resolveEnvProgram("python3"),
              (ProgramScript::ResolvedProgram{"/bin/python3", signedAs(Kind::apple)}));
    EXPECT_EQ(r.resolveEnvProgram("sh"), (ProgramScript::ResolvedProgram{"/bin/sh", signedAs(Kind::apple)}));
    // A folder in /usr/bin is skipped for the file of that name in /sbin.
    EXPECT_EQ(r.resolveEnvProgram("folder"),
              (ProgramScript::ResolvedProgram{"/sbin/folder", signedAs(Kind::apple)}));
    // A name found in no folder stays unresolved, both directly and when a script names it.
    EXPECT_EQ(r.resolveEnvProgram("nowhere"), std::nullopt);
    EXPECT_EQ(r.read("/Library/Scripts/nowhere.sh", false)->resolvedEnvProgram, std::nullopt);
    // No execute bit at all: not even root may run it.
    EXPECT_EQ(r.resolveEnvProgram("notexec"), std::nullopt);
}

}  // namespace
}  // namespace ostrakit
