/*
 * Tests LaunchdSource, which reads launchd plists from the standard agent and daemon folders of a
 * temporary Mac and asks launchctl, answered here from a command table, for the disabled and
 * loaded services of each domain. It probes single services for their path and builds autostart
 * items with owner, program facts and script details. The fixture builds each test's source fresh
 * over its runner, resolver and inspector, so tests may replace answers before collecting.
 * quietLaunchctl supplies the four domain commands a scan with plists runs, and tests override
 * single answers to make a domain fail or to mark labels. Further tests cover plist decoding,
 * links, rereading changed files and cancellation.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "Ostrakit/Foundation/TempMac.hpp"
#include "Ostrakit/Scanning/LaunchdSource.hpp"
#include "Ostrakit/Scanning/LaunchdServiceProbe.hpp"
#include "Ostrakit/Scanning/LaunchdSourceError.hpp"
#include "ScanFakes.hpp"
#include "Shared/CommandRunning.hpp"
#include "Support/CancellationError.hpp"
#include "Support/FileIO.hpp"

namespace ostrakit {
namespace {

using testing::NamingInspector;
using testing::RecordingResolver;
using testing::CommandTableRunner;
using testing::TempMac;
using velmora::sim::LaunchdFolder;
using velmora::sim::MacBuilder;
using velmora::support::PlistFormat;
using velmora::support::PlistValue;

// The shortest print-disabled output that holds the block; output without it fails the source.
constexpr const char* emptyDisabled = "disabled services = {\n}\n";

// Builds launchctl print output for a domain whose services block lists each label behind two
// numeric columns, e.g. "\t\t     123      0     de.x"; the parser keeps only the label.
std::string servicesOutput(const std::string& domain, const std::vector<std::string>& labels) {
    std::string text = domain + " = {\n\tservices = {\n";
    for (const std::string& label : labels) {
        text += "\t\t     123      0     " + label + "\n";
    }
    return text + "\t}\n}\n";
}

// launchctl on a Mac where nothing is loaded or overridden.
std::shared_ptr<CommandTableRunner> quietLaunchctl() {
    auto runner = std::make_shared<CommandTableRunner>();
    runner->answer("/bin/launchctl print-disabled gui/501", {0, emptyDisabled, ""});
    runner->answer("/bin/launchctl print-disabled system", {0, emptyDisabled, ""});
    runner->answer("/bin/launchctl print gui/501", {0, servicesOutput("gui/501", {}), ""});
    runner->answer("/bin/launchctl print system", {0, servicesOutput("system", {}), ""});
    return runner;
}

class LaunchdSourceTests : public ::testing::Test {
  protected:

    // A new source on each call, so every collect uses the runner's answers as set up to then; the
    // tests of rereading keep a single source instead.
    LaunchdSource source() const {
        return LaunchdSource(LaunchdDirectory::standard(501, "/Users/anna"), runner, resolver, inspector,
                             mac.sharedRoot());
    }

    // Lets edit set the plist's keys, writes it into folder through the builder and returns the
    // path the builder reports, the same form that items' plistPath is compared with.
    std::string plist(LaunchdFolder folder, const std::string& label, std::function<void(MacBuilder::LaunchdPlist&)> edit) {
        MacBuilder::LaunchdPlist item;
        item.folder = folder;
        item.label = label;
        edit(item);
        return mac.build().addLaunchdPlist(item);
    }

    // Throws if no item has this plist path, so a missing item fails the test; the returned
    // reference points into contribution, which must outlive it.
    const AutostartItem& item(const InventoryContribution& contribution, const std::string& plistPath) {
        for (const AutostartItem& candidate : contribution.autostartItems) {
            if (candidate.plistPath == plistPath) {
                return candidate;
            }
        }
        throw std::runtime_error("kein Eintrag für " + plistPath);
    }

    TempMac mac;
    // Each test starts with launchctl reporting nothing loaded and nothing overridden.
    std::shared_ptr<CommandTableRunner> runner = quietLaunchctl();
    std::shared_ptr<RecordingResolver> resolver = std::make_shared<RecordingResolver>();
    std::shared_ptr<NamingInspector> inspector = std::make_shared<NamingInspector>();
};

// One scan over six plists checks item order, load state from the services list and from probes,
// override precedence, owner lookup, program facts and #! scripts.
TEST_F(LaunchdSourceTests, BuildsItemsWithStateOwnerProgramAndScript) {
    // The literal is split after "\x7f" because a hex escape runs on through hex digits, and
    // "\x7fELF" would swallow the E; the last argument makes the file executable.
    mac.build().addFile("/bin/sh", "\x7f" "ELF", true);
    mac.build().addFile("/usr/bin/python3", "\x7f" "ELF", true);
    // A script run through env: the interpreter is /usr/bin/env, and python3 must be looked up
    // along a PATH.
    mac.build().addFile("/Applications/Tool.app/Contents/MacOS/tool", "#!/usr/bin/env python3\nprint(1)\n", true);
    mac.build().addFile("/Library/Scripts/job.sh", "#!/bin/sh -e # Kommentar\n", true);

    // The same content in both the user and the system agent folder, so one label appears in two
    // files.
    const auto shared = [](MacBuilder::LaunchdPlist& p) { p.program = "/usr/libexec/x"; };
    const std::string userShared = plist(LaunchdFolder::userAgents, "de.shared", shared);
    const std::string systemShared = plist(LaunchdFolder::systemAgents, "de.shared", shared);
    const std::string tool = plist(LaunchdFolder::userAgents, "de.tool", [](auto& p) {
        p.program = "/Applications/Tool.app/Contents/MacOS/tool";
        p.disabled = true;
        // An extra LimitLoadToSessionType key ends up in the item's sessionTypes.
        p.extraKeys["LimitLoadToSessionType"] = "Aqua";
    });
    const std::string toolWithPath = plist(LaunchdFolder::userAgents, "de.tool.path", [](auto& p) {
        p.program = "/Applications/Tool.app/Contents/MacOS/tool";
        p.environment = std::map<std::string, std::string>{{"PATH", "/opt/bin"}};
        p.associatedBundleIdentifiers = {"de.other.owner"};
    });
    const std::string shell = plist(LaunchdFolder::systemDaemons, "com.apple.fake", [](auto& p) {
        p.programArguments = std::vector<std::string>{"/bin/sh", "-c", "/Library/Scripts/job.sh"};
    });
    const std::string bare = plist(LaunchdFolder::systemDaemons, "de.bare", [](auto& p) {
        p.program = "job";
        p.disabled = true;
    });

    // The gui override enables de.tool although its file sets Disabled; the system override
    // disables com.apple.fake.
    runner->answer("/bin/launchctl print-disabled gui/501",
                   {0, "disabled services = {\n\t\"de.tool\" => enabled\n}\n", ""});
    runner->answer("/bin/launchctl print-disabled system",
                   {0, "disabled services = {\n\t\"com.apple.fake\" => disabled\n}\n", ""});
    runner->answer("/bin/launchctl print gui/501", {0, servicesOutput("gui/501", {"de.shared", "de.tool"}), ""});
    runner->answer("/bin/launchctl print system", {0, servicesOutput("system", {"com.apple.fake"}), ""});
    // launchctl names the file by another spelling, through a link.
    mac.build().addSymlink("/private/var/agents", "/Library/LaunchAgents");
    runner->answer("/bin/launchctl print gui/501/de.shared",
                   {0, "gui/501/de.shared = {\n\tpath = /private/./var/x/../agents/de.shared.plist\n}\n", ""});
    // A service print without a path line leaves com.apple.fake unloaded.
    runner->answer("/bin/launchctl print system/com.apple.fake", {0, "system/com.apple.fake = {\n}\n", ""});

    const auto contribution = source().collect({});

    // Folder order, then file names.
    std::vector<std::string> order;
    for (const AutostartItem& entry : contribution.autostartItems) {
        order.push_back(*entry.plistPath);
    }
    // User agents come first, then system agents, then system daemons, each sorted by file name:
    // "de.tool.path.plist" sorts before "de.tool.plist" because 'a' < 'l'.
    EXPECT_EQ(order, (std::vector<std::string>{userShared, toolWithPath, tool, systemShared, shell, bare}));

    // The shared label is probed for each file; only the file launchctl names is loaded.
    EXPECT_EQ(item(contribution, userShared).isLoaded, false);
    EXPECT_EQ(item(contribution, systemShared).isLoaded, true);
    // Apple's label is probed although it occurs once; a probe without a path line is not loaded.
    EXPECT_EQ(item(contribution, shell).isLoaded, false);
    // de.tool occurs in one file only and is not an Apple label, so its place in the services list
    // is enough and no probe runs for it.
    EXPECT_EQ(item(contribution, tool).isLoaded, true);
    // de.bare is not in the system services list, so it is not loaded.
    EXPECT_EQ(item(contribution, bare).isLoaded, false);

    const AutostartItem& toolItem = item(contribution, tool);
    EXPECT_TRUE(toolItem.isEnabled);  // the override beats "Disabled" in the file
    EXPECT_EQ(toolItem.kind, AutostartKind::launchAgent);
    EXPECT_EQ(toolItem.domain, AutostartDomain::user);
    EXPECT_EQ(toolItem.sessionTypes, std::vector<std::string>{"Aqua"});
    // Without associated identifiers, the owner is the .app bundle that holds the program.
    EXPECT_EQ(toolItem.owner->path, "/Applications/Tool.app");
    EXPECT_EQ(toolItem.programPresence, Presence::present);
    // The inspector used here puts the inspected path into developerName, which shows which path
    // was inspected.
    EXPECT_EQ(toolItem.programSigning->developerName, "/Applications/Tool.app/Contents/MacOS/tool");
    ASSERT_TRUE(toolItem.programScript);
    EXPECT_EQ(toolItem.programScript->interpreter, "/usr/bin/env");
    ASSERT_TRUE(toolItem.programScript->resolvedEnvProgram);
    EXPECT_EQ(toolItem.programScript->resolvedEnvProgram->path, "/usr/bin/python3");

    // Its own PATH stops the env lookup; its associated identifier decides the owner.
    const AutostartItem& pathItem = item(contribution, toolWithPath);
    // The plist sets its own PATH, so the program env would start is not resolved.
    EXPECT_FALSE(pathItem.programScript->resolvedEnvProgram);
    EXPECT_EQ(pathItem.owner->bundleID, "de.other.owner");

    const AutostartItem& shellItem = item(contribution, shell);
    EXPECT_FALSE(shellItem.isEnabled);
    EXPECT_EQ(shellItem.program, "/bin/sh");
    EXPECT_TRUE(shellItem.launchesInterpreter);
    EXPECT_FALSE(shellItem.programScript);  // /bin/sh itself is no script
    EXPECT_EQ(shellItem.kind, AutostartKind::launchDaemon);

    const AutostartItem& bareItem = item(contribution, bare);
    // A bare program name cannot be located, so its presence is unknown rather than missing, and
    // no signature is taken.
    EXPECT_EQ(bareItem.programPresence, Presence::unknown);
    EXPECT_FALSE(bareItem.programSigning);
    EXPECT_FALSE(bareItem.isEnabled);
    EXPECT_FALSE(bareItem.owner);

    // Each owner once; two launchctl runs per domain plus one per probe.
    EXPECT_EQ(resolver->asked, (std::vector<std::string>{"id:de.other.owner", "path:/Applications/Tool.app"}));
    // Four domain commands, plus probes for the two de.shared files and for com.apple.fake.
    EXPECT_EQ(runner->calls().size(), 4u + 3u);
}

// A program's presence, signature and script are the same whether it is reached with no link on the
// way (one open answers all three) or through a link, and a missing one or a folder is told as before.
TEST_F(LaunchdSourceTests, ProgramFactsDoNotDependOnTheWayToTheProgram) {
    mac.build().addFile("/bin/sh",
                        "\x7f"
                        "ELF",
                        true);
    // A script whose #! line is followed by a long body.
    mac.build().addFile("/Library/Tools/job.sh", "#!/bin/sh -e\n" + std::string(600, '#'), true);
    // An empty executable is present and inspected, but without a #! line it is no script.
    mac.build().addFile("/Library/Tools/leer", "", true);
    // A folder as program still counts as present and is inspected.
    mac.build().addDirectory("/Library/Tools/Ordner");
    // Programs below /Library/Verweis reach the same files through a linked folder.
    mac.build().addSymlink("/Library/Verweis", "/Library/Tools");
    // signedCode says whether programSigning is set; a missing program gets neither a signature
    // nor a script.
    const struct {
        const char* label;
        const char* program;
        Presence presence;
        bool signedCode;
        bool script;
    } cases[] = {
        {"de.direkt", "/Library/Tools/job.sh", Presence::present, true, true},
        {"de.verweis", "/Library/Verweis/job.sh", Presence::present, true, true},
        {"de.leer", "/Library/Tools/leer", Presence::present, true, false},
        {"de.ordner", "/Library/Tools/Ordner", Presence::present, true, false},
        {"de.fehlt", "/Library/Tools/fehlt", Presence::missing, false, false},
        {"de.fehlt.verweis", "/Library/Verweis/fehlt", Presence::missing, false, false},
    };
    std::map<std::string, std::string> plists;
    for (const auto& c : cases) {
        plists[c.label] =
            plist(LaunchdFolder::systemDaemons, c.label, [&](auto& p) { p.program = c.program; });
    }
    const auto contribution = source().collect({});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const AutostartItem& entry = item(contribution, plists[c.label]);
        EXPECT_EQ(entry.programPresence, c.presence);
        EXPECT_EQ(entry.programSigning.has_value(), c.signedCode);
        if (c.signedCode) {
            // The inspection is asked for the program as the job names it.
            EXPECT_EQ(entry.programSigning->developerName, c.program);
        }
        ASSERT_EQ(entry.programScript.has_value(), c.script);
        if (c.script) {
            EXPECT_EQ(entry.programScript->interpreter, "/bin/sh");
            EXPECT_EQ(entry.programScript->arguments, std::vector<std::string>{"-e"});
            EXPECT_EQ(entry.programScript->interpreterSigning->developerName, "/bin/sh");
        }
    }
}

// Runs the rest of a scope in another working folder.
class WorkingFolder {
  public:
    // current_path is process-wide, so the change affects every thread until the destructor
    // restores the saved folder.
    explicit WorkingFolder(const std::filesystem::path& folder) : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    // Runs even when an ASSERT leaves the scope early, so a failed case does not leave the process
    // in the wrong folder.
    ~WorkingFolder() { std::filesystem::current_path(previous_); }

  private:
    std::filesystem::path previous_;
};

// launchctl names a file by the path it was loaded with, relative ones included; both sides count from
// the working folder.
TEST_F(LaunchdSourceTests, ARelativeServicePathIsTakenFromTheWorkingFolder) {
    // expandTilde gives the absolute Mac path of the agent, which is used as the printed or the
    // asked path below.
    const std::string agent = mac.root().expandTilde(
        plist(LaunchdFolder::userAgents, "de.werkbank.agent", [](auto& p) { p.program = "/x"; }));
    plist(LaunchdFolder::userAgents, "de.other.agent", [](auto& p) { p.program = "/x"; });
    mac.build().addDirectory("/Users/anna/Library/Elsewhere");
    // The files are written out before the cases change into these folders.
    mac.build().flush();
    // The probe is used directly, without a source, so all three outcomes of isLoaded can be seen.
    const LaunchdServiceProbe probe(runner, mac.sharedRoot());

    struct Case {
        const char* name;
        std::string workingFolder;  // a Mac path; empty for a folder outside the system root
        std::string servicePath;
        std::string plistPath;
        std::optional<bool> loaded;
    };
    const std::string agents = "/Users/anna/Library/LaunchAgents";
    const std::string elsewhere = "/Users/anna/Library/Elsewhere";
    // A relative path is resolved against the working folder mapped back into the root. When a
    // relative service path leads to some other file, or cannot be placed, the result is nullopt
    // rather than false.
    const Case cases[] = {
        {"relative, the same file", agents, "de.werkbank.agent.plist", agent, true},
        {"relative with dots", elsewhere, "./../LaunchAgents/de.werkbank.agent.plist", agent, true},
        {"relative, another file", agents, "de.other.agent.plist", agent, std::nullopt},
        {"relative from another folder", elsewhere, "de.werkbank.agent.plist", agent, std::nullopt},
        {"the asked path relative", "/Users/anna/Library", agent, "LaunchAgents/de.werkbank.agent.plist",
         true},
        {"absolute, the same file", "/Users/anna", agent, agent, true},
        {"relative, working outside the root", "", "de.werkbank.agent.plist", agent, std::nullopt},
    };
    for (const Case& c : cases) {
        // Each round replaces the answer for the same command before probing.
        runner->answer("/bin/launchctl print gui/501/de.werkbank.agent",
                       {0, "gui/501/de.werkbank.agent = {\n\tpath = " + c.servicePath + "\n}\n", ""});
        // An empty workingFolder means the host's /, which lies outside the root, so a relative
        // service path cannot be placed there.
        const WorkingFolder folder(c.workingFolder.empty() ? std::filesystem::path("/")
                                                           : mac.host(c.workingFolder));
        EXPECT_EQ(probe.isLoaded("de.werkbank.agent", "gui/501", c.plistPath), c.loaded) << c.name;
    }
}

TEST_F(LaunchdSourceTests, SkipsWhatIsNoReadableLaunchdPlist) {
    // Captures log lines so the reason for each skipped file can be compared.
    velmora::support::LogCapture capture;
    const std::string folder = "/Library/LaunchAgents/";
    mac.build().addFile(folder + "b-template.plist",
                        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Label</key><string>b</string>"
                        "<key>StartInterval</key><integer>${START_INTERVAL}</integer></dict></plist>");
    mac.build().addFile(folder + "c-nolabel.plist", PlistValue(PlistValue::Dictionary{{"Program", "/x"}}).serialize(PlistFormat::xml));
    // 1 MiB plus one byte, one byte over the limit the log message names.
    mac.build().addFile(folder + "d-huge.plist", std::string(1'048'577, ' '));
    // An OpenStep text plist is decoded, and the non-string element in ProgramArguments does not
    // drop the whole file.
    mac.build().addFile(folder + "e-openstep.plist", "{ Label = de.openstep; ProgramArguments = (\"/bin/sh\", \"-c\", true); }");
    mac.build().addFile(folder + "f-binary.plist", PlistValue(PlistValue::Dictionary{{"Label", "de.binary"}}).serialize(PlistFormat::binary));
    // Not named .plist, so it is ignored without a log line.
    mac.build().addFile(folder + "g-not-a-plist.txt", "egal");
    mac.build().addDirectory(folder + "h-folder.plist");
    // A named pipe must be reported as no regular file; reading one that has no writer would
    // block.
    ASSERT_EQ(::mkfifo(mac.host(folder + "a-fifo.plist").c_str(), 0644), 0);

    const auto contribution = source().collect({});

    std::vector<std::string> labels;
    for (const AutostartItem& entry : contribution.autostartItems) {
        labels.push_back(entry.label);
    }
    // Binary plists decode as well as XML and OpenStep text.
    EXPECT_EQ(labels, (std::vector<std::string>{"de.openstep", "de.binary"}));
    // Files are visited in name order; e, f and the .txt file log nothing.
    EXPECT_EQ(testing::logLines(capture, "launchd"),
              (std::vector<std::string>{
                  "Plist /Library/LaunchAgents/a-fifo.plist übersprungen: keine gewöhnliche Datei",
                  "Plist /Library/LaunchAgents/b-template.plist übersprungen: keine gültige Property-Liste",
                  "Plist /Library/LaunchAgents/c-nolabel.plist übersprungen: kein Label angegeben",
                  "Plist /Library/LaunchAgents/d-huge.plist übersprungen: Datei ist größer als 1 MiB",
                  "Plist /Library/LaunchAgents/h-folder.plist übersprungen: keine gewöhnliche Datei",
              }));
}

// Plists reached through links are read where the link leads inside the root, whether the link is the
// plist or the folder that holds it; a link out of the root or to nothing reads no file.
TEST_F(LaunchdSourceTests, ReadsPlistsThroughLinksOnlyInsideTheRoot) {
    velmora::support::LogCapture capture;
    const auto labelled = [](const std::string& label) {
        return PlistValue(PlistValue::Dictionary{{"Label", label}}).serialize(PlistFormat::xml);
    };
    mac.build().addFile("/Library/Elsewhere/target.plist", labelled("de.absolut"));
    mac.build().addFile("/Library/LaunchAgents/a-plain.plist", labelled("de.plain"));
    mac.build().addSymlink("/Library/LaunchAgents/b-absolute.plist", "/Library/Elsewhere/target.plist");
    mac.build().addSymlink("/Library/LaunchAgents/c-relative.plist", "a-plain.plist");
    // Five levels up from /Library/LaunchAgents leaves the root.
    mac.build().addSymlink("/Library/LaunchAgents/d-escape.plist", "../../../../../outside.plist");
    mac.build().addSymlink("/Library/LaunchAgents/e-dangling.plist", "/Library/Elsewhere/fehlt.plist");
    // outside.plist is written next to the host root, so a link that escaped would find a real
    // file there.
    velmora::support::writeFileAtomically(mac.root().hostRoot().parent_path() / "outside.plist",
                                          labelled("de.host"), 0644);
    mac.build().addFile("/Library/Agents/f-in-linked-folder.plist", labelled("de.linkedfolder"));
    // LaunchDaemons becomes a link to /Library/Agents, so the whole folder is reached through a
    // link.
    std::filesystem::remove_all(mac.host("/Library/LaunchDaemons"));
    mac.build().addSymlink("/Library/LaunchDaemons", "/Library/Agents");

    const auto contribution = source().collect({});

    std::vector<std::pair<std::string, std::string>> found;
    for (const AutostartItem& entry : contribution.autostartItems) {
        found.emplace_back(entry.plistPath.value_or(""), entry.label);
    }
    // Items keep the path as the link names it: b-absolute carries its own name with the target's
    // label, and f appears under LaunchDaemons.
    EXPECT_EQ(found, (std::vector<std::pair<std::string, std::string>>{
                         {"/Library/LaunchAgents/a-plain.plist", "de.plain"},
                         {"/Library/LaunchAgents/b-absolute.plist", "de.absolut"},
                         {"/Library/LaunchAgents/c-relative.plist", "de.plain"},
                         {"/Library/LaunchDaemons/f-in-linked-folder.plist", "de.linkedfolder"},
                     }));
    // An escaping link is logged the same way as a dangling one.
    EXPECT_EQ(testing::logLines(capture, "launchd"),
              (std::vector<std::string>{
                  "Plist /Library/LaunchAgents/d-escape.plist übersprungen: Datei existiert nicht mehr",
                  "Plist /Library/LaunchAgents/e-dangling.plist übersprungen: Datei existiert nicht mehr",
              }));
}

// Both domains are asked side by side; a failing one still fails the source, whichever it is.
TEST_F(LaunchdSourceTests, EitherDomainFailingFailsTheSource) {
    plist(LaunchdFolder::userAgents, "de.example.agent", [](auto& p) { p.program = "/x"; });
    plist(LaunchdFolder::systemDaemons, "de.example.daemon", [](auto& p) { p.program = "/y"; });
    // One system-domain command and one user-domain command fail in turn.
    for (const char* command : {"/bin/launchctl print system", "/bin/launchctl print-disabled gui/501"}) {
        auto brokenRunner = quietLaunchctl();
        brokenRunner->answer(command, {5, "", "kaputt\n"});
        const LaunchdSource failing(LaunchdDirectory::standard(501, "/Users/anna"), brokenRunner, resolver,
                                    inspector, mac.sharedRoot());
        try {
            failing.collect({});
            ADD_FAILURE() << command;
        } catch (const LaunchdSourceError& error) {
            // The message is the command without /bin/, then the exit code and stderr without its
            // trailing newline, e.g. "launchctl print system fehlgeschlagen (Exit 5): kaputt".
            EXPECT_EQ(error.what(), std::string(command).substr(std::string("/bin/").size()) +
                                        " fehlgeschlagen (Exit 5): kaputt");
        }
    }
}

// A plist is decoded again whenever its file changed since the last scan, whether rewritten in place,
// replaced, or still too fresh to tell apart from a rewrite; a file that decodes no more drops out.
TEST_F(LaunchdSourceTests, PlistsAreReadAgainWheneverTheirFileChanged) {
    namespace fs = std::filesystem;
    // Waits so the file's modification time is no longer recent when the next scan looks at it.
    const auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(150)); };
    const std::string path = plist(LaunchdFolder::userAgents, "de.eins", [](auto& p) { p.program = "/x"; });
    // One source for all cases, so anything it keeps from one collect carries over to the next.
    const LaunchdSource launchd = source();
    const auto programOf = [&]() -> std::optional<std::string> {
        const auto items = launchd.collect({}).autostartItems;
        return items.empty() ? std::nullopt : items.front().program;
    };
    settle();
    EXPECT_EQ(programOf(), "/x");
    // In the first case "/x" becomes "/y" at the same size, so only something other than the size
    // can show the change. In the second the scan runs at once, and the last case leaves no
    // decodable plist and so no item.
    const struct {
        const char* what;
        std::function<void()> change;
        bool settled;
        std::optional<std::string> program;
    } cases[] = {
        {"in place, same size",
         [&] { plist(LaunchdFolder::userAgents, "de.eins", [](auto& p) { p.program = "/y"; }); }, true, "/y"},
        {"too fresh to keep",
         [&] { plist(LaunchdFolder::userAgents, "de.eins", [](auto& p) { p.program = "/z"; }); }, false,
         "/z"},
        {"replaced",
         [&] {
             const fs::path host = mac.host(path);
             // A copy renamed over the file gives the path a new file before it is rewritten with
             // "/w".
             fs::copy_file(host, host.string() + ".neu");
             fs::rename(host.string() + ".neu", host);
             plist(LaunchdFolder::userAgents, "de.eins", [](auto& p) { p.program = "/w"; });
         },
         true, "/w"},
        {"no plist any more", [&] { mac.build().addFile(path, "kaputt"); }, true, std::nullopt},
    };
    for (const auto& c : cases) {
        c.change();
        if (c.settled) {
            settle();
        }
        EXPECT_EQ(programOf(), c.program) << c.what;
        // Asked again without a change, the answer stays.
        EXPECT_EQ(programOf(), c.program) << c.what;
    }
}

// A program's presence, signature and "#!" line follow every change of the file, kept line or not.
TEST_F(LaunchdSourceTests, AProgramIsLookedAtAgainWheneverItChanges) {
    namespace fs = std::filesystem;
    const auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(150)); };
    const std::string program = "/Library/Scripts/job.sh";
    // "\177" is the octal form of the same byte; an octal escape stops after three digits, so
    // "ELF" needs no split here.
    mac.build().addFile("/bin/sh", "\177ELF", true);
    mac.build().addFile("/bin/zsh", "\177ELF", true);
    mac.build().addFile("/bin/bash", "\177ELF", true);
    mac.build().addFile(program, "#!/bin/sh\n", true);
    plist(LaunchdFolder::systemDaemons, "de.job", [&](auto& p) { p.program = program; });
    const LaunchdSource launchd = source();
    // at(0) throws if the item disappears, so every case keeps the plist in place.
    const auto itemNow = [&] { return launchd.collect({}).autostartItems.at(0); };
    settle();
    EXPECT_EQ(itemNow().programScript->interpreter, "/bin/sh");
    // signedAs is the program path the inspector saw, or nullopt when nothing was inspected.
    const struct {
        const char* what;
        std::function<void()> change;
        bool settled;
        Presence presence;
        std::optional<std::string> interpreter;
        std::optional<std::string> signedAs;
    } cases[] = {
        {"in place, same size", [&] { mac.build().addFile(program, "#!/bin/zs\n", true); }, true,
         Presence::present, "/bin/zs", program},
        {"too fresh to keep", [&] { mac.build().addFile(program, "#!/bin/zsh\n", true); }, false,
         Presence::present, "/bin/zsh", program},
        {"replaced by a program",
         [&] {
             const fs::path host = mac.host(program);
             // The path now holds an ELF file: present and inspected, but no script.
             mac.build().addFile(program + ".neu", "\177ELF", true);
             fs::rename(host.string() + ".neu", host);
         },
         true, Presence::present, std::nullopt, program},
        {"a link to a script",
         [&] {
             mac.build().addFile("/Library/Scripts/other.sh", "#!/bin/bash\n", true);
             fs::remove(mac.host(program));
             // The program path becomes a link; the #! line is read from its target, while the
             // signature still names the path as the job gives it.
             mac.build().addSymlink(program, "/Library/Scripts/other.sh");
         },
         true, Presence::present, "/bin/bash", program},
        {"a script again",
         [&] {
             fs::remove(mac.host(program));
             mac.build().addFile(program, "#!/bin/sh\n", true);
         },
         true, Presence::present, "/bin/sh", program},
        {"gone", [&] { fs::remove(mac.host(program)); }, true, Presence::missing, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        c.change();
        if (c.settled) {
            settle();
        }
        // Two rounds check that the second answer, given without a change, matches the first.
        for (int round = 0; round < 2; ++round) {
            // Asked again without a change, the answer stays.
            const AutostartItem found = itemNow();
            EXPECT_EQ(found.programPresence, c.presence) << c.what << round;
            EXPECT_EQ(found.programScript ? std::optional(found.programScript->interpreter) : std::nullopt,
                      c.interpreter)
                << c.what << round;
            EXPECT_EQ(found.programSigning ? found.programSigning->developerName : std::nullopt, c.signedAs)
                << c.what << round;
        }
    }
}

// Owners are asked for in entry order, and only for the entries the source reaches before a failed
// domain ends it.
TEST_F(LaunchdSourceTests, OwnersAreAskedOnlyUpToTheFirstFailedDomain) {
    plist(LaunchdFolder::userAgents, "de.example.agent", [](auto& p) {
        p.program = "/Applications/Agent.app/Contents/MacOS/agent";
    });
    plist(LaunchdFolder::systemDaemons, "de.example.daemon", [](auto& p) {
        p.program = "/y";
        p.associatedBundleIdentifiers = {"de.daemon.owner"};
    });
    const struct {
        const char* command;
        std::vector<std::string> asked;
    } cases[] = {
        {"/bin/launchctl print system", {"path:/Applications/Agent.app"}},
        {"/bin/launchctl print gui/501", {}},
    };
    for (const auto& c : cases) {
        auto brokenRunner = quietLaunchctl();
        brokenRunner->answer(c.command, {5, "", "kaputt\n"});
        // A fresh resolver per case, so asked holds only this case's lookups.
        const auto asking = std::make_shared<RecordingResolver>();
        const LaunchdSource failing(LaunchdDirectory::standard(501, "/Users/anna"), brokenRunner, asking, inspector,
                                    mac.sharedRoot());
        EXPECT_THROW(failing.collect({}), LaunchdSourceError) << c.command;
        EXPECT_EQ(asking->asked, c.asked) << c.command;
    }
}

TEST_F(LaunchdSourceTests, FailedDomainReadsFailTheSourceAndFailedProbesOnlyTheirItem) {
    // A com.apple label is probed even though it occurs in one file only.
    plist(LaunchdFolder::userAgents, "com.apple.probe", [](auto& p) { p.program = "/x"; });
    struct Case {
        std::string command;
        velmora::shared::CommandResult result;
        std::string message;
    };
    // A non-zero exit, and exit 0 with the wrong block or with empty output, all fail the source.
    // Exit 0 failures carry the detail "unerwartetes Ausgabeformat", and stderr keeps its inner
    // newline but loses the trailing one.
    const Case cases[] = {
        {"/bin/launchctl print-disabled gui/501", {112, "", "Bad request.\nCould not find domain for user gui: 501\n"},
         "launchctl print-disabled gui/501 fehlgeschlagen (Exit 112): Bad request.\nCould not find domain for user gui: 501"},
        {"/bin/launchctl print-disabled gui/501", {0, "login item associations = {\n}\n", ""},
         "launchctl print-disabled gui/501 fehlgeschlagen (Exit 0): unerwartetes Ausgabeformat"},
        {"/bin/launchctl print gui/501", {0, "", ""},
         "launchctl print gui/501 fehlgeschlagen (Exit 0): unerwartetes Ausgabeformat"},
    };
    for (const Case& c : cases) {
        auto brokenRunner = quietLaunchctl();
        brokenRunner->answer(c.command, c.result);
        const LaunchdSource failing(LaunchdDirectory::standard(501, "/Users/anna"), brokenRunner, resolver, inspector,
                                    mac.sharedRoot());
        try {
            failing.collect({});
            ADD_FAILURE() << c.command;
        } catch (const LaunchdSourceError& error) {
            EXPECT_EQ(error.what(), c.message);
        }
    }

    // The runner's own failure during a domain read passes unchanged.
    auto timingOut = std::make_shared<CommandTableRunner>();
    // The answer is a function that throws, as the runner itself does on a timeout.
    timingOut->answer("/bin/launchctl print-disabled gui/501", [] () -> velmora::shared::CommandResult {
        throw velmora::shared::CommandError::timedOut("/bin/launchctl", 30);
    });
    // The CommandError reaches the caller as it is, not wrapped in a LaunchdSourceError.
    EXPECT_THROW(LaunchdSource(LaunchdDirectory::standard(501, "/Users/anna"), timingOut, resolver, inspector,
                               mac.sharedRoot())
                     .collect({}),
                 velmora::shared::CommandError);

    // A probe whose tool fails leaves that item's load state unknown, logged with the reason.
    velmora::support::LogCapture capture;
    // Back on the fixture's runner: the label is listed in gui/501, and its probe throws.
    runner->answer("/bin/launchctl print gui/501", {0, servicesOutput("gui/501", {"com.apple.probe"}), ""});
    runner->answer("/bin/launchctl print gui/501/com.apple.probe", [] () -> velmora::shared::CommandResult {
        throw velmora::shared::CommandError::launchFailed("/bin/launchctl", "Datei fehlt");
    });
    const auto contribution = source().collect({});
    ASSERT_EQ(contribution.autostartItems.size(), 1u);
    // A nullopt load state means unknown; the item is still reported.
    EXPECT_EQ(contribution.autostartItems[0].isLoaded, std::nullopt);
    // The log line names the plist with ~ and joins the command with the runner's own message.
    EXPECT_EQ(testing::logLines(capture, "launchd"),
              std::vector<std::string>{"Ladezustand von ~/Library/LaunchAgents/com.apple.probe.plist unbekannt: "
                                       "launchctl print gui/501/com.apple.probe fehlgeschlagen: /bin/launchctl "
                                       "konnte nicht gestartet werden: Datei fehlt"});
}

TEST_F(LaunchdSourceTests, NoPlistsNoToolRunsAndAStopEndsTheScan) {
    // A folder holding only a non-plist file gives no items, and launchctl is never run.
    mac.build().addFile("/Library/LaunchDaemons/readme.txt", "kein plist");
    EXPECT_TRUE(source().collect({}).autostartItems.empty());
    EXPECT_TRUE(runner->calls().empty());

    plist(LaunchdFolder::systemDaemons, "de.x", [](auto& p) { p.program = "/x"; });
    std::stop_source stop;
    // Stop is requested before collect; with a plist present, the scan throws CancellationError
    // instead of returning.
    stop.request_stop();
    EXPECT_THROW(source().collect(stop.get_token()), velmora::support::CancellationError);
}

TEST(LaunchdPlistTests, DecodesLeniently) {
    using D = PlistValue::Dictionary;
    // Wraps a dictionary in a PlistValue and decodes it.
    const auto decode = [](D dictionary) { return LaunchdPlist::decode(PlistValue(std::move(dictionary))); };
    // Without a string Label, or with a root that is no dictionary, decode gives nothing.
    EXPECT_FALSE(decode({{"Program", "/x"}}));
    EXPECT_FALSE(decode({{"Label", std::int64_t{3}}}));
    EXPECT_FALSE(LaunchdPlist::decode(PlistValue(PlistValue::Array{})));

    // Keys of the wrong type are dropped one by one instead of failing the plist: a non-string
    // Program and a ProgramArguments with a non-string element become nullopt, Disabled given as a
    // string reads as false, and a single string counts as a one-element identifier list.
    const auto odd = decode({{"Label", "x"},
                             {"Program", std::int64_t{1}},
                             {"ProgramArguments", PlistValue::Array{"/bin/bash", std::int64_t{2}}},
                             {"Disabled", "YES"},
                             {"AssociatedBundleIdentifiers", "de.one"},
                             {"LimitLoadToSessionType", PlistValue::Array{"Aqua", "Background"}},
                             {"EnvironmentVariables", D{{"HOME", std::int64_t{1}}}}});
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->program, std::nullopt);
    EXPECT_EQ(odd->programArguments, std::nullopt);
    EXPECT_FALSE(odd->disabled);
    EXPECT_EQ(odd->associatedBundleIdentifiers, std::vector<std::string>{"de.one"});
    EXPECT_EQ(odd->sessionTypes, (std::vector<std::string>{"Aqua", "Background"}));
    // True although no PATH key is present: the environment dictionary holds a non-string value.
    EXPECT_TRUE(odd->overridesPath);

    struct Case {
        D keys;
        bool launchesInterpreter;
        bool overridesPath;
    };
    // launchesInterpreter needs an interpreter as the program and at least one argument after it;
    // when Program is set, that path decides, not ProgramArguments[0]. PATH is matched
    // case-sensitively, and an environment that is no dictionary counts as overriding PATH.
    const Case cases[] = {
        {{{"ProgramArguments", PlistValue::Array{"/usr/bin/python3", "x.py"}}}, true, false},
        {{{"ProgramArguments", PlistValue::Array{"/usr/bin/python3"}}}, false, false},
        {{{"Program", "/opt/tool"}, {"ProgramArguments", PlistValue::Array{"bash", "x.sh"}}}, false, false},
        {{{"Program", "/bin/zsh"}, {"ProgramArguments", PlistValue::Array{"zsh", "x.sh"}}}, true, false},
        {{{"EnvironmentVariables", D{{"PATH", "/bin"}}}}, false, true},
        {{{"EnvironmentVariables", D{{"path", "/bin"}}}}, false, false},
        {{{"EnvironmentVariables", "PATH=/bin"}}, false, true},
    };
    for (const Case& c : cases) {
        D keys = c.keys;
        keys["Label"] = "x";
        const auto plist = decode(keys);
        ASSERT_TRUE(plist);
        EXPECT_EQ(plist->launchesInterpreter(), c.launchesInterpreter);
        EXPECT_EQ(plist->overridesPath, c.overridesPath);
    }
}

}  // namespace
}  // namespace ostrakit
