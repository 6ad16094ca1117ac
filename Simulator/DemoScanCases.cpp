/*
 * Adds the scan edge cases of the `demo` preset from a generator forked off the seed under "scan
 * cases". The generator is passed by reference through three steps in fixed order: duplicate and
 * script launchd agents, a background task database with a system section and two users, and a
 * weakened security posture. Because the draws are shared, the pid drawn in the first step shifts
 * every later value. Changing the order of the three calls does the same.
 */
#include "Simulator/DemoScanCases.hpp"

#include "Simulator/BackgroundTaskState.hpp"
#include "Simulator/MacBuilder.hpp"
#include "Simulator/MacPreset.hpp"
#include "Simulator/SeededRandom.hpp"

namespace velmora::sim {

namespace {

void addLaunchdCases(MacBuilder& builder, SeededRandom& random) {
    // One label in the user's and in the shared agent folder; launchd loaded the shared one.
    MacBuilder::LaunchdPlist agent;
    agent.label = "de.notizwerk.sync";
    agent.program = "/Applications/Notizwerk.app/Contents/MacOS/Notizwerk";
    // `program` is optional, so `value_or("")` is needed to make it the first argument before
    // "--hintergrund".
    agent.programArguments = std::vector<std::string>{agent.program.value_or(""), "--hintergrund"};
    agent.runAtLoad = true;
    agent.folder = LaunchdFolder::userAgents;
    builder.addLaunchdPlist(agent);
    agent.folder = LaunchdFolder::systemAgents;
    // The same plist is written twice, once per folder. Only the string returned for the shared
    // copy is kept and becomes the loaded service's plist.
    const std::string shared = builder.addLaunchdPlist(agent);
    LaunchdRuntimeState::Service service;
    service.loaded = true;
    service.plist = shared;
    // Pids fall between 2000 and 2900.
    service.pid = 2000 + random.between(0, 900);
    service.lastExitStatus = 0;
    // The service is recorded in the user agents' domain even though its plist is the shared copy.
    builder.setLaunchdService(builder.launchctlDomain(LaunchdFolder::userAgents), agent.label, service);

    // A program that is itself a script, run through env.
    builder.addFile("~/Library/Application Support/Heimwerker/ordner.py",
                    "#!/usr/bin/env python3\n# Sortiert den Download-Ordner.\nimport os\n", true);
    MacBuilder::LaunchdPlist script;
    script.folder = LaunchdFolder::userAgents;
    script.label = "de.heimwerker.ordner";
    // The program is an absolute path built from the home folder, not a "~" path.
    script.program = builder.home() + "/Library/Application Support/Heimwerker/ordner.py";
    // `StartInterval` is launchd's repeat period in seconds, here every 30 minutes, and no
    // RunAtLoad is set.
    script.extraKeys["StartInterval"] = std::int64_t{1800};
    builder.addLaunchdPlist(script);
}

// Takes its arguments by value and moves them into the record, so callers can pass temporaries or
// copies.
BackgroundTaskState::Record record(std::string name, std::string type, std::vector<std::string> disposition) {
    BackgroundTaskState::Record result;
    result.name = std::move(name);
    result.type = std::move(type);
    result.disposition = std::move(disposition);
    return result;
}

void addBackgroundTasks(MacBuilder& builder, SeededRandom& random) {
    // The two dispositions differ only in their first entry, enabled or disabled.
    const std::vector<std::string> on{"enabled", "allowed", "visible", "notified"};
    const std::vector<std::string> off{"disabled", "allowed", "visible", "notified"};
    BackgroundTaskState state;

    // The system-wide section: legacy daemons the scan leaves to the launchd folders.
    BackgroundTaskState::User system{-2, {}};
    auto legacy = record("de.funkturm.vpn.daemon", "legacy daemon", on);
    // Across every record here, the number before the identifier matches the type: 2 for apps, 4
    // for login items, 8 for agents, 16 for daemons and 32 for developers.
    legacy.identifier = "16.de.funkturm.vpn.daemon";
    legacy.url = "file:///Library/LaunchDaemons/de.funkturm.vpn.daemon.plist";
    legacy.executablePath = "/Library/PrivilegedHelperTools/de.funkturm.vpn.daemon";
    // "(null)" is stored as literal text, not as an absent value.
    legacy.developerName = "(null)";
    system.records.push_back(legacy);
    state.users.push_back(system);

    BackgroundTaskState::User user{static_cast<std::int64_t>(builder.uid()), {}};
    auto wolkenfahrt = record("Wolkenfahrt", "app", on);
    wolkenfahrt.identifier = "2.de.wolkenfahrt.sync";
    wolkenfahrt.url = "file:///Applications/Wolkenfahrt.app/";
    wolkenfahrt.bundleIdentifier = "de.wolkenfahrt.sync";
    wolkenfahrt.developerName = "Wolkenfahrt GmbH";
    user.records.push_back(wolkenfahrt);
    auto tastenbaer = record("Tastenbär", "app", on);
    tastenbaer.identifier = "2.de.tastenbaer.app";
    // The URL percent-encodes the umlaut, while the helper's executable path below keeps it raw.
    // Both spellings of one name occur in the data.
    tastenbaer.url = "file:///Applications/Tastenb%C3%A4r.app/";
    tastenbaer.bundleIdentifier = "de.tastenbaer.app";
    user.records.push_back(tastenbaer);
    auto helper = record("TastenbärHelper", "login item", on);
    helper.identifier = "4.de.tastenbaer.helper";
    // The helper's URL is relative to its parent's bundle, and `parentIdentifier` points at the
    // app record's full identifier.
    helper.url = "Contents/Library/LoginItems/Tastenb%C3%A4rHelper.app/";
    helper.executablePath = "Contents/Library/LoginItems/TastenbärHelper.app/Contents/MacOS/TastenbärHelper";
    helper.bundleIdentifier = "de.tastenbaer.helper";
    helper.parentIdentifier = "2.de.tastenbaer.app";
    user.records.push_back(helper);
    auto agent = record("de.wolkenfahrt.sync.agent", "agent", off);
    agent.identifier = "8.de.wolkenfahrt.sync.agent";
    agent.url = "Contents/Library/LaunchAgents/de.wolkenfahrt.sync.agent.plist";
    agent.executablePath = "Contents/MacOS/Wolkenfahrt";
    agent.parentIdentifier = "2.de.wolkenfahrt.sync";
    user.records.push_back(agent);
    // The app is gone; the database still lists its helper.
    auto altlast = record("Altlast", "app", on);
    altlast.identifier = "2.de.altlast.app";
    altlast.url = "file:///Applications/Altlast.app/";
    altlast.bundleIdentifier = "de.altlast.app";
    user.records.push_back(altlast);
    // The record's name is the literal "(null)". Its parent identifier names the Altlast app,
    // whose bundle this file never adds.
    auto orphan = record("(null)", "agent", on);
    orphan.identifier = "8.de.altlast.helper";
    orphan.url = "Contents/Library/LaunchAgents/de.altlast.helper.plist";
    orphan.executablePath = "Contents/Library/LoginItems/AltlastHelper.app/Contents/MacOS/AltlastHelper";
    orphan.parentIdentifier = "2.de.altlast.app";
    user.records.push_back(orphan);
    // This daemon shares its identifier with the legacy daemon in the system section but is
    // disallowed. Its parent "2.de.funkturm.vpn" has no record of its own.
    auto daemon = record("de.funkturm.vpn.daemon", "daemon", {"enabled", "disallowed", "visible", "notified"});
    daemon.identifier = "16.de.funkturm.vpn.daemon";
    daemon.url = "Contents/Library/LaunchDaemons/de.funkturm.vpn.daemon.plist";
    daemon.executablePath = "/Library/PrivilegedHelperTools/de.funkturm.vpn.daemon";
    daemon.parentIdentifier = "2.de.funkturm.vpn";
    daemon.teamIdentifier = random.teamIdentifier();
    user.records.push_back(daemon);
    auto developer = record("Wolkenfahrt GmbH", "developer", on);
    developer.identifier = "32.Wolkenfahrt GmbH";
    user.records.push_back(developer);

    // Another user of this Mac with the same agent: the scan keeps the console user's record.
    BackgroundTaskState::User other{502, {}};
    // A copy of the disabled agent, turned on for the other user, so the two users disagree about
    // the same identifier.
    auto otherAgent = agent;
    otherAgent.disposition = on;
    other.records.push_back(wolkenfahrt);
    other.records.push_back(otherAgent);
    // The other user is listed before the console user, so picking a record by position alone
    // would not give the console user's.
    state.users.push_back(other);
    state.users.push_back(user);

    // The state is written once, as JSON, after both users and the system section are complete.
    StateFile::write(builder.root(), BackgroundTaskState::fileName, state.toJson());
}

void addSecurity(MacBuilder& builder, SeededRandom& random) {
    // Read, change, write back: fields not set here keep whatever the builder already held.
    SecurityState security = builder.security();
    security.fileVault.enabled = true;
    security.fileVault.inProgress = true;
    // FileVault is on but still encrypting, somewhere between 5 and 95 percent.
    security.fileVault.percentCompleted = static_cast<double>(random.between(5, 95));
    security.systemIntegrityProtection = true;
    security.systemIntegrityCustom = true;
    security.gatekeeper = false;
    security.firewall.globalState = 0;
    security.firewall.stealth = false;
    // The XProtect install date is 45 to 90 days before the reference date, kept as seconds since
    // that reference date.
    security.xprotect.installDate =
        MacPresets::referenceDate.addingSeconds(-86400.0 * static_cast<double>(random.between(45, 90)))
            .secondsSinceReferenceDate;
    security.deviceManagement.enrolled = true;
    security.deviceManagement.userApproved = true;
    security.deviceManagement.viaDEP = true;
    security.deviceManagement.server = "https://mdm.kodeschmiede.example/mdm/server";
    builder.setSecurity(security);
}

}  // namespace

void DemoScanCases::add(MacBuilder& builder, std::uint64_t seed) {
    // Forking under a fixed label gives these cases their own sequence derived from the seed.
    SeededRandom random = SeededRandom(seed).fork("scan cases");
    addLaunchdCases(builder, random);
    addBackgroundTasks(builder, random);
    addSecurity(builder, random);
}

}  // namespace velmora::sim
