/*
 * Seeds the `demo` preset with apps whose data must stay and with what removed apps left behind.
 * Each piece of data is added through three local helpers that share the caller's `MacBuilder` and
 * the by-value `SeededRandom`. A file with a random size, a binary preference plist with a random
 * date, and a Developer ID signed app bundle. A launchd agent, its runtime state and a
 * system-scope TCC grant are then added for the removed Sternkarte. Every random draw comes from
 * this one generator in statement order, so reordering or inserting calls changes the values a
 * given seed produces.
 */
#include "Simulator/DemoOrphans.hpp"

#include "Simulator/MacPreset.hpp"

namespace velmora::sim {

void DemoOrphans::add(MacBuilder& builder, SeededRandom random,
                      const std::function<std::string(const std::string& organization)>& teamOf) {
    // Sizes are drawn in KiB and stored in bytes: a draw of 100 for Aufnahmen.db gives 102400
    // bytes.
    const auto sized = [&](const std::string& path, int lowKiB, int highKiB) {
        builder.addSizedFile(path, static_cast<std::uint64_t>(random.between(lowKiB, highKiB)) * 1024);
    };
    // Writes a one-key dictionary whose "Zuletzt" date lies 30 to 400 days before the preset's
    // reference date. A draw of 2592000 seconds is exactly 30 days back.
    const auto preference = [&](const std::string& path) {
        PlistValue value;
        value.dictionary()->emplace("Zuletzt", MacPresets::referenceDate.addingSeconds(
                                                   -static_cast<double>(random.between(30 * 86400, 400 * 86400))));
        builder.addFile(path, value.serialize(PlistFormat::binary));
    };
    // `registered` and `indexed` are passed straight to the bundle, so each call below chooses on
    // its own which inventories can see the app.
    const auto app = [&](const std::string& path, const std::string& identifier, const std::string& name,
                         const std::string& organization, bool registered, bool indexed) {
        MacBuilder::AppBundle bundle;
        bundle.path = path;
        bundle.bundleIdentifier = identifier;
        bundle.name = name;
        // Versions come out as "major.minor" with single digits, for example "3.7", and the build
        // number is drawn separately.
        bundle.shortVersion = std::to_string(random.between(1, 9)) + "." + std::to_string(random.between(0, 9));
        bundle.buildVersion = std::to_string(random.between(100, 9999));
        bundle.icon = true;
        bundle.registered = registered;
        bundle.indexed = indexed;
        // The team comes from `teamOf` for the organization, the same lookup that names the
        // suite's group container below.
        bundle.signature = signatures::developerID(identifier, teamOf(organization), organization, true);
        builder.addApp(bundle);
    };

    // Installed, and to stay with all of their data.
    // A suite's recorder: its player is gone, the suite's shared folder and team container belong to it.
    app("/Applications/Tonwerk Recorder.app", "de.tonwerk.suite.recorder", "Tonwerk Recorder", "Tonwerk Audio GmbH",
        true, true);
    // The recorder's cache uses its full identifier, while Application Support and the group
    // container use the shorter suite identifier that the removed player shared.
    sized("~/Library/Caches/de.tonwerk.suite.recorder/Aufnahmen.db", 64, 2048);
    sized("~/Library/Application Support/de.tonwerk.suite/Bibliothek.db", 256, 4096);
    builder.addDirectory("~/Library/Group Containers/" + teamOf("Tonwerk Audio GmbH") + ".de.tonwerk.suite");
    preference("~/Library/Preferences/de.tonwerk.suite.recorder.plist");
    // Only the walk of the application folders knows these two.
    app("/Applications/Planung/Kartenwerk.app", "de.kartenwerk.mac", "Kartenwerk", "Kartenwerk GbR", false, false);
    sized("~/Library/Caches/de.kartenwerk.mac/Kacheln.db", 512, 8192);
    preference("~/Library/Preferences/de.kartenwerk.mac.plist");
    // Kartenwerk's support folder is named after the app, not its bundle identifier, so only a
    // name match ties it to the app.
    sized("~/Library/Application Support/Kartenwerk/Karten.sqlite", 128, 1024);
    app("~/Applications/Feldnotiz.app", "de.feldnotiz.app", "Feldnotiz", "Feldnotiz UG", false, false);
    sized("~/Library/Containers/de.feldnotiz.app/Data/Library/Notizen.sqlite", 64, 512);
    preference("~/Library/Preferences/de.feldnotiz.app.plist");
    // Only LaunchServices knows this one.
    app("~/Projekte/Schaltplan.app", "de.schaltplan.editor", "Schaltplan", "Schaltplan Werkstatt", true, false);
    sized("~/Library/Caches/de.schaltplan.editor/Cache.db", 64, 1024);
    sized("~/Library/Containers/de.schaltplan.editor/Data/Library/Entwuerfe.db", 32, 512);
    preference("~/Library/Preferences/de.schaltplan.editor.plist");
    // Saved state is a folder named after the identifier plus ".savedState", holding a
    // windows.plist.
    preference("~/Library/Saved Application State/de.schaltplan.editor.savedState/windows.plist");

    // Removed: Sternkarte and Planetarium of Himmelsdaten GmbH.
    const std::string himmel = teamOf("Himmelsdaten GmbH");
    sized("~/Library/Containers/de.himmelsdaten.sternkarte/Data/Library/Himmel.sqlite", 256, 4096);
    sized("~/Library/Containers/de.himmelsdaten.sternkarte.widget/Data/Library/Caches/widget.db", 8, 64);
    builder.addFile("~/Library/Application Scripts/de.himmelsdaten.sternkarte.widget/README", "");
    // One group container is prefixed with the vendor's team, the other with "group."; both hold
    // Sternkarte data.
    sized("~/Library/Group Containers/" + himmel + ".de.himmelsdaten.sternkarte/Library/geteilt.db", 16, 256);
    sized("~/Library/Group Containers/group.de.himmelsdaten.sternkarte.shared/Sterne.db", 16, 256);
    sized("~/Library/Caches/de.himmelsdaten.sternkarte/Cache.db", 128, 4096);
    preference("~/Library/Preferences/de.himmelsdaten.sternkarte.plist");
    preference("~/Library/Saved Application State/de.himmelsdaten.sternkarte.savedState/windows.plist");
    sized("~/Library/HTTPStorages/de.himmelsdaten.sternkarte/httpstorages.sqlite", 8, 128);
    // Unlike the rest, this cache sits in the system-wide /Library, under an identifier with an
    // ".updater" suffix.
    sized("/Library/Caches/de.himmelsdaten.sternkarte.updater/Aktualisierung.pkg", 1024, 8192);
    sized("~/Library/Caches/de.himmelsdaten.planetarium/Cache.db", 64, 1024);
    sized("~/Library/Application Support/Himmelsdaten/Kataloge/Messier.db", 512, 8192);
    builder.addFile("~/Library/Logs/Himmelsdaten/sternkarte.log", "2026-03-02 21:40:11 Sternkarte beendet\n");

    MacBuilder::LaunchdPlist agent;
    agent.folder = LaunchdFolder::userAgents;
    agent.label = "de.himmelsdaten.sternkarte.agent";
    // The program points into Sternkarte.app, which this preset never adds, so the agent's
    // executable is missing.
    agent.program = "/Applications/Sternkarte.app/Contents/MacOS/SternkarteAgent";
    agent.runAtLoad = true;
    agent.associatedBundleIdentifiers = {"de.himmelsdaten.sternkarte"};
    builder.addLaunchdPlist(agent);
    LaunchdRuntimeState::Service service;
    service.loaded = false;
    // The runtime state is set in the launchctl domain of the agent's folder, with the agent not
    // loaded.
    builder.setLaunchdService(builder.launchctlDomain(agent.folder), agent.label, service);

    TCCGrant grant;
    grant.service = "kTCCServiceSystemPolicyAllFiles";
    grant.client = "de.himmelsdaten.sternkarte";
    grant.authReason = TCCGrant::AuthReason::userSet;
    // The code requirement is built from a requirement string that pins Sternkarte's identifier
    // and an Apple generic anchor.
    grant.csreq = TCCGrant::csreqFor("identifier \"de.himmelsdaten.sternkarte\" and anchor apple generic");
    // The draw is cast before it is multiplied, so 300 gives −25920000 seconds. The grant then
    // dates from 300 days before the reference date, stored as Unix time.
    grant.lastModified = static_cast<std::int64_t>(
        MacPresets::referenceDate.addingSeconds(-static_cast<double>(random.between(200, 400)) * 86400).unixTime());
    builder.addGrant(TCCScope::system, grant);

    // Removed: the suite's player.
    sized("~/Library/Caches/de.tonwerk.suite.player/Wellenform.db", 64, 1024);
    preference("~/Library/Preferences/de.tonwerk.suite.player.plist");

    // On a volume that is not mounted: LaunchServices still names it, the path is gone.
    builder.registerApplication("de.fotoschachtel.mac", "/Volumes/Archiv/Fotoschachtel.app");
    sized("~/Library/Containers/de.fotoschachtel.mac/Data/Library/Alben.sqlite", 256, 4096);
}

}  // namespace velmora::sim
