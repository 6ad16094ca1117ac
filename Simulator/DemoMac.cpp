/*
 * Lays out the whole `demo` preset Mac through one MacBuilder, driven by a single seed.
 * DemoMac::build holds a MacBuilder::Batch while DemoBuilder adds, in a fixed order, the Apple
 * base system, a catalogue of apps, standalone programs and scripts, launchd plists with their
 * runtime state, privacy grants, security and update state, and Library data, followed by
 * DemoLeftovers and DemoOrphans. PresetAppOrigins and DemoScanCases then add to the same builder
 * before it is flushed. Each section draws from its own named fork of the seeded generator. Two
 * caches are shared between the steps: teams_ gives each organisation one team identifier
 * everywhere it appears, and appPaths_ keeps where each app was installed, for the launchd items
 * that point into it.
 */
#include "Simulator/DemoMac.hpp"

#include <map>
#include <set>

#include "Simulator/AppleBaseSystem.hpp"
#include "Simulator/DemoLeftovers.hpp"
#include "Simulator/DemoScanCases.hpp"
#include "Simulator/DemoOrphans.hpp"
#include "Simulator/MacPreset.hpp"
#include "Simulator/PresetAppOrigins.hpp"
#include "Simulator/SeededRandom.hpp"

namespace velmora::sim {

namespace {

// Selects which signatures:: factory signatureFor calls for a catalogue app.
enum class Signer {
    apple,
    appStore,
    developerID,
    developerIDNotNotarized,
    development,
    adHoc,
    unsignedCode,
    invalid
};

// One app of the demo catalogue; addApps turns it into a MacBuilder::AppBundle.
struct DemoApp {
    std::string path;  // "~" for the user's home
    std::string bundleIdentifier;
    std::string name;
    std::string organization;
    Signer signer;
    std::vector<Architecture> architectures;
    bool appStoreReceipt = false;
    // When set, the bundle gets appScript as its script, a shell loop that ends on SIGTERM.
    bool runnableScript = false;
    // Empty means no Homebrew cask; apps sharing a token are gathered into one cask.
    std::string caskToken;
    // Further executables inside the bundle (helpers that launchd items start).
    std::vector<std::string> innerExecutables;
};

// Positional helper whose trailing defaults let catalogue entries stop after the last field they
// need.
DemoApp demoApp(std::string path, std::string bundleIdentifier, std::string name, std::string organization,
                Signer signer, std::vector<Architecture> architectures, bool appStoreReceipt = false,
                bool runnableScript = false, std::string caskToken = {},
                std::vector<std::string> innerExecutables = {}) {
    return DemoApp{std::move(path),
                   std::move(bundleIdentifier),
                   std::move(name),
                   std::move(organization),
                   signer,
                   std::move(architectures),
                   appStoreReceipt,
                   runnableScript,
                   std::move(caskToken),
                   std::move(innerExecutables)};
}

// Built once, on first call, as a function-local static. Its order matters: addApps walks it in
// order, drawing versions and sizes and asking teamOf for teams, so moving an entry changes the
// values other apps get for the same seed.
const std::vector<DemoApp>& demoApps() {
    using enum Architecture;
    static const std::vector<DemoApp> apps = {
        // Apple's apps from the App Store: Apple-signed, with a receipt.
        demoApp("/Applications/Pages.app", "com.apple.iWork.Pages", "Pages", "Apple", Signer::apple,
                {x86_64, arm64}, true),
        demoApp("/Applications/Keynote.app", "com.apple.iWork.Keynote", "Keynote", "Apple", Signer::apple,
                {x86_64, arm64}, true),
        // Third-party App Store apps.
        demoApp("/Applications/Notizwerk.app", "de.notizwerk.mac", "Notizwerk", "Notizwerk UG",
                Signer::appStore, {arm64}, true),
        demoApp("/Applications/Taktgeber.app", "de.taktgeber.Taktgeber", "Taktgeber",
                "Taktgeber Software GmbH", Signer::appStore, {x86_64, arm64}, true, true),
        demoApp("/Applications/Bildfeile.app", "com.bildfeile.editor", "Bildfeile", "Bildfeile Labs",
                Signer::appStore, {arm64}, true),
        // Homebrew casks.
        demoApp("/Applications/Kodeschmiede.app", "de.kodeschmiede.editor", "Kodeschmiede", "Kodeschmiede eG",
                Signer::developerID, {x86_64, arm64}, false, false, "kodeschmiede"),
        demoApp("/Applications/Fensterwart.app", "de.fensterwart.app", "Fensterwart", "Fensterwart GmbH",
                Signer::developerID, {arm64}, false, false, "fensterwart"),
        demoApp("/Applications/Klangbrett.app", "io.klangbrett.desktop", "Klangbrett",
                "Klangbrett Audio GmbH", Signer::developerID, {x86_64, arm64}, false, false, "klangbrett"),
        demoApp("/Applications/Datenfalke.app", "org.datenfalke.client", "Datenfalke", "Datenfalke e.V.",
                Signer::developerID, {arm64}, false, false, "datenfalke"),
        // Direct downloads.
        demoApp("/Applications/Wolkenfahrt.app", "de.wolkenfahrt.sync", "Wolkenfahrt", "Wolkenfahrt GmbH",
                Signer::developerID, {x86_64, arm64}),
        demoApp("/Applications/Funkturm VPN.app", "de.funkturm.vpn", "Funkturm VPN", "Funkturm Netze GmbH",
                Signer::developerID, {x86_64, arm64}),
        demoApp("/Applications/Brückenbau Remote.app", "de.brueckenbau.remote", "Brückenbau Remote",
                "Brückenbau IT AG", Signer::developerID, {x86_64, arm64}, false, false, "",
                {"Contents/MacOS/BrueckenbauAgent"}),
        demoApp("/Applications/Schirmfoto.app", "de.schirmfoto.capture", "Schirmfoto", "Schirmfoto GmbH",
                Signer::developerID, {arm64}, false, true, "",
                {"Contents/Library/LaunchServices/de.schirmfoto.capture.helper"}),
        demoApp("/Applications/Tastenbär.app", "de.tastenbaer.app", "Tastenbär", "Tastenbär Software",
                Signer::developerID, {arm64}, false, false, "",
                {"Contents/Library/LoginItems/TastenbärHelper.app/Contents/MacOS/TastenbärHelper"}),
        demoApp("/Applications/Rechenknecht.app", "de.rechenknecht.mac", "Rechenknecht", "Rechenknecht KG",
                Signer::developerID, {x86_64}),
        demoApp("/Applications/Postillon Mail.app", "de.postillon.mail", "Postillon Mail",
                "Postillon Kommunikation GmbH", Signer::developerID, {x86_64, arm64}),
        demoApp("/Applications/Zeitwaage.app", "de.zeitwaage.tracker", "Zeitwaage", "Zeitwaage UG",
                Signer::developerID, {arm64}, false, true),
        demoApp("/Applications/Altmeister Tools.app", "de.altmeister.tools", "Altmeister Tools",
                "Altmeister Werkzeuge", Signer::developerIDNotNotarized, {x86_64}),
        demoApp("/Applications/Flickwerk.app", "de.flickwerk.app", "Flickwerk", "Flickwerk", Signer::invalid,
                {x86_64}),
        demoApp("/Applications/Bastelkiste.app", "de.bastelkiste.app", "Bastelkiste", "",
                Signer::unsignedCode, {x86_64}),
        demoApp("~/Applications/Probelauf.app", "de.probelauf.dev", "Probelauf", "Jonas Probst",
                Signer::development, {arm64}),
        demoApp("~/Applications/Heimwerker.app", "local.heimwerker.app", "Heimwerker", "", Signer::adHoc,
                {arm64}),
    };
    return apps;
}

// A launchd process; the script traps SIGTERM so that quitting it behaves like quitting an app.
constexpr const char* appScript =
    "#!/bin/sh\n"
    "# Simulierte App: läuft, bis sie beendet wird.\n"
    "trap 'exit 0' TERM INT\n"
    "while :; do sleep 1; done\n";

// Major from between(1, 12), minor from between(0, 9), patch from between(0, 20), joined as e.g.
// "7.3.15".
std::string version(SeededRandom& random) {
    return std::to_string(random.between(1, 12)) + "." + std::to_string(random.between(0, 9)) + "." +
           std::to_string(random.between(0, 20));
}

// The day bounds are multiplied as long long, so the second bounds cannot overflow int. Example:
// minDays 0 and maxDays 120 give a point up to 10,368,000 seconds before
// MacPresets::referenceDate.
support::Date daysBefore(SeededRandom& random, int minDays, int maxDays) {
    const double seconds = static_cast<double>(random.between(minDays * 86400LL, maxDays * 86400LL));
    return MacPresets::referenceDate.addingSeconds(-seconds);
}

// Same draw as daysBefore, cut to whole Unix seconds, as TCC grants store them.
std::int64_t unixSecondsBefore(SeededRandom& random, int minDays, int maxDays) {
    return static_cast<std::int64_t>(daysBefore(random, minDays, maxDays).unixTime());
}

// developerID and developerIDNotNotarized differ only in the final flag passed to
// signatures::developerID.
SignatureRecord signatureFor(Signer signer, const std::string& identifier, const std::string& team,
                             const std::string& organization) {
    switch (signer) {
        case Signer::apple:
            return signatures::apple(identifier);
        case Signer::appStore:
            return signatures::appStore(identifier, team, organization);
        case Signer::developerID:
            return signatures::developerID(identifier, team, organization, true);
        case Signer::developerIDNotNotarized:
            return signatures::developerID(identifier, team, organization, false);
        case Signer::development:
            return signatures::development(identifier, team, organization);
        case Signer::adHoc:
            return signatures::adHoc(identifier);
        case Signer::unsignedCode:
            return signatures::unsignedCode();
        case Signer::invalid:
            return signatures::invalid(identifier);
    }
    // Reached only for a value outside the listed enumerators.
    return signatures::unsignedCode();
}

// Fills a MacBuilder with the preset's own content; one instance builds once and is used only for
// the duration of DemoMac::build.
class DemoBuilder {
  public:
    DemoBuilder(MacBuilder& builder, std::uint64_t seed) : builder_(builder), seed_(seed), random_(seed) {}

    // The order is required: addApps must run before addLaunchdItems, whose app() lookups read
    // appPaths_, and teamOf hands out teams in the order organisations are first asked for, so
    // reordering steps changes team identifiers. The leftovers and orphans receive teamOf through
    // a lambda capturing this, so they reuse the teams already assigned.
    void build() {
        AppleBaseSystem::add(builder_, seed_);
        addApps();
        addPrograms();
        addLaunchdItems();
        addGrants();
        addSecurity();
        addLibraryData();
        DemoLeftovers::add(builder_, random_.fork("leftovers"), [this](const std::string& o) { return teamOf(o); });
        DemoOrphans::add(builder_, random_.fork("orphans"), [this](const std::string& o) { return teamOf(o); });
    }

  private:
    // Lazily assigns a team: the first request for an organisation draws from teamRandom_, later
    // requests return the cached value. An empty organisation is a key like any other and also
    // uses up a draw.
    std::string teamOf(const std::string& organization) {
        auto found = teams_.find(organization);
        if (found == teams_.end()) {
            found = teams_.emplace(organization, teamRandom_.teamIdentifier()).first;
        }
        return found->second;
    }

    void addApps() {
        SeededRandom random = random_.fork("apps");
        // Last-used dates come from a separate fork, so they do not shift the version and size
        // draws taken from random.
        SeededRandom usage = random_.fork("usage");
        // Token → app paths and the version the cask installed (the first app's).
        std::map<std::string, std::pair<std::vector<std::string>, std::string>> casks;
        for (const DemoApp& app : demoApps()) {
            MacBuilder::AppBundle bundle;
            bundle.path = app.path;
            bundle.bundleIdentifier = app.bundleIdentifier;
            bundle.name = app.name;
            bundle.shortVersion = version(random);
            bundle.buildVersion = std::to_string(random.between(100, 9999));
            bundle.architectures = app.architectures;
            bundle.appStoreReceipt = app.appStoreReceipt;
            bundle.icon = true;
            bundle.lastUsed = daysBefore(usage, 0, 120);
            // chance(30) picks a binary Info.plist, otherwise XML.
            bundle.infoFormat = random.chance(30) ? PlistFormat::binary : PlistFormat::xml;
            bundle.extraInfo["NSHumanReadableCopyright"] =
                app.organization.empty() ? std::string("© 2026") : "© 2026 " + app.organization;
            if (app.runnableScript) {
                bundle.script = appScript;
            }
            // Drawn in megabytes and stored in bytes, e.g. 5 gives 5,242,880 bytes for the .pak
            // file.
            const std::uint64_t megabytes = static_cast<std::uint64_t>(random.between(2, 48));
            bundle.sizedFiles["Contents/Resources/" + app.name + ".pak"] = megabytes * 1024 * 1024;
            bundle.files["Contents/Resources/de.lproj/InfoPlist.strings"] =
                "\"CFBundleDisplayName\" = \"" + app.name + "\";\n";
            // Apple-signed apps get an empty team and never call teamOf, so they consume no team
            // draw.
            const std::string team = app.signer == Signer::apple ? std::string() : teamOf(app.organization);
            SignatureRecord signature =
                signatureFor(app.signer, app.bundleIdentifier, team, app.organization);
            // Only these two apps get network-client and system-extension entitlements in their
            // signature.
            if (app.bundleIdentifier == "de.wolkenfahrt.sync" || app.bundleIdentifier == "de.funkturm.vpn") {
                signature.entitlements = {{"com.apple.security.network.client", true},
                                          {"com.apple.developer.system-extension.install", true}};
            }
            bundle.signature = signature;
            // The path addApp returns is kept, not app.path; inner executables and the launchd
            // programs below are built on it.
            const std::string path = builder_.addApp(bundle);
            appPaths_[app.bundleIdentifier] = path;
            for (const std::string& inner : app.innerExecutables) {
                // Helpers get Mach-O images of the app's own architectures and the app's
                // signature.
                builder_.addFile(path + "/" + inner, MachOImage::build(app.architectures), true);
                builder_.addSignature(path + "/" + inner, signature);
            }
            // Unsigned apps are not sealed even when they have helpers.
            if (!app.innerExecutables.empty() && app.signer != Signer::unsignedCode) {
                // The helpers were signed with the app: sealed among its resources.
                builder_.sealBundle(path);
            }
            if (!app.caskToken.empty()) {
                auto& [paths, caskVersion] = casks[app.caskToken];
                paths.push_back(path);
                // The first app with a token sets the cask version; later apps of the same cask
                // only add their path.
                if (caskVersion.empty()) {
                    caskVersion = bundle.shortVersion;
                }
            }
        }
        // std::map iterates tokens alphabetically, so casks are added in token order, not
        // catalogue order.
        for (const auto& [token, entry] : casks) {
            MacBuilder::HomebrewCask cask;
            cask.token = token;
            cask.version = entry.second;
            cask.apps = entry.first;
            builder_.addHomebrewCask(cask);
        }
    }

    // Writes a Mach-O image for the given architectures and records its signature; arm64 alone
    // when none are given.
    void addProgram(const std::string& path, const SignatureRecord& signature,
                    std::vector<Architecture> architectures = {Architecture::arm64}) {
        builder_.addFile(path, MachOImage::build(architectures), true);
        builder_.addSignature(path, signature);
    }

    // Adds the programs and scripts outside app bundles that the launchd items below name.
    // Developer ID programs share their vendor's team through teamOf, so the VPN daemon carries
    // the same team as the VPN app.
    void addPrograms() {
        const auto developer = [&](const std::string& identifier, const std::string& organization) {
            return signatures::developerID(identifier, teamOf(organization), organization, true);
        };
        addProgram("/Library/PrivilegedHelperTools/de.funkturm.vpn.daemon",
                   developer("de.funkturm.vpn.daemon", "Funkturm Netze GmbH"));
        addProgram("/Library/PrivilegedHelperTools/de.brueckenbau.remote.daemon",
                   developer("de.brueckenbau.remote.daemon", "Brückenbau IT AG"));
        addProgram("/Library/PrivilegedHelperTools/de.wolkenfahrt.sync.helper",
                   developer("de.wolkenfahrt.sync.helper", "Wolkenfahrt GmbH"));
        addProgram("/Library/PrivilegedHelperTools/de.kodeschmiede.updater",
                   developer("de.kodeschmiede.updater", "Kodeschmiede eG"));
        // Its app was removed; the daemon stayed behind.
        addProgram("/Library/PrivilegedHelperTools/de.verwaist.daemon",
                   developer("de.verwaist.daemon", "Verwaist Software"), {Architecture::x86_64});
        // Signed with Developer ID but not notarized, unlike the programs signed through the
        // developer lambda.
        addProgram("/Library/Application Support/Altmeister/altmeister-agent",
                   signatures::developerID("altmeister-agent", teamOf("Altmeister Werkzeuge"),
                                           "Altmeister Werkzeuge", false),
                   {Architecture::x86_64});
        // The Altmeister daemon is unsigned, while its agent beside it is signed.
        addProgram("/Library/Application Support/Altmeister/altmeister-daemon", signatures::unsignedCode(),
                   {Architecture::x86_64});
        addProgram("/Library/Application Support/Klangbrett/klangbrett-hal",
                   developer("io.klangbrett.hal", "Klangbrett Audio GmbH"));
        // The two Homebrew binaries are only ad-hoc signed.
        addProgram("/opt/homebrew/bin/datenfalke", signatures::adHoc("datenfalke"));
        addProgram("/opt/homebrew/bin/datenfalked", signatures::adHoc("datenfalked"));

        // Run by the agent de.bastelkiste.sicherung.
        builder_.addFile("~/Library/Scripts/sicherung.sh",
                         "#!/bin/bash\n"
                         "# Sichert Dokumente auf das Netzlaufwerk.\n"
                         "rsync -a \"$HOME/Documents/\" /Volumes/Sicherung/Dokumente/\n",
                         true);
        // Run by the agent de.heimwerker.watch through /usr/bin/env python3.
        builder_.addFile("~/Library/Application Support/Heimwerker/watch.py",
                         "#!/usr/bin/env python3\n"
                         "# Beobachtet den Download-Ordner.\n"
                         "import time\n"
                         "while True:\n"
                         "    time.sleep(60)\n",
                         true);
        // Run by the agent de.rechenknecht.lizenz through /bin/zsh.
        builder_.addFile("/Library/Application Support/Rechenknecht/lizenz.sh",
                         "#!/bin/zsh\n"
                         "# Prüft die Lizenz beim Anmelden.\n"
                         "/Applications/Rechenknecht.app/Contents/MacOS/Rechenknecht --lizenz-pruefen\n",
                         true);
        // Run by the daemon de.heimwerker.aufraeumen through /bin/bash.
        builder_.addFile("/Library/Scripts/Heimwerker/aufraeumen.sh",
                         "#!/bin/bash\n"
                         "# Räumt stündlich temporäre Dateien auf.\n"
                         "find /tmp -name 'heimwerker-*' -mtime +1 -delete\n",
                         true);
    }

    // Writes the plist and records its runtime state in the launchctl domain of the plist's
    // folder.
    void addItem(MacBuilder::LaunchdPlist plist, bool loaded) {
        const std::string path = builder_.addLaunchdPlist(plist);
        LaunchdRuntimeState::Service service;
        service.loaded = loaded;
        // An unloaded service keeps only loaded = false: no plist path, exit status or pid.
        if (loaded) {
            service.plist = path;
            service.lastExitStatus = 0;
            // Only a loaded item with keepAlive set or runAtLoad true gets a pid; e.g. the
            // Wolkenfahrt helper daemon, with neither, is loaded but has no process.
            if (plist.keepAlive || (plist.runAtLoad && *plist.runAtLoad)) {
                service.pid = nextPid();
            }
        }
        builder_.setLaunchdService(builder_.launchctlDomain(plist.folder), plist.label, service);
    }

    // Pids only grow: each one lies 3 to 180 above the previous one, starting from 300.
    std::int64_t nextPid() {
        pid_ += pidRandom_.between(3, 180);
        return pid_;
    }

    // at() throws std::out_of_range for an identifier outside the catalogue, and for every
    // identifier before addApps has run.
    std::string app(const std::string& identifier) const { return appPaths_.at(identifier); }

    // Each block starts from a fresh item made by plist(), so no field set for one service carries
    // over to the next.
    void addLaunchdItems() {
        using F = LaunchdFolder;
        const std::string home = builder_.home();
        const auto plist = [](F folder, std::string label) {
            MacBuilder::LaunchdPlist item;
            item.folder = folder;
            item.label = std::move(label);
            return item;
        };

        // The user's own agents.
        auto item = plist(F::userAgents, "de.wolkenfahrt.sync.agent");
        // The program lies inside the installed app bundle, so it follows wherever addApp put the
        // app.
        item.program = app("de.wolkenfahrt.sync") + "/Contents/MacOS/Wolkenfahrt";
        item.runAtLoad = true;
        item.associatedBundleIdentifiers = {"de.wolkenfahrt.sync"};
        addItem(item, true);

        // programArguments alone, with no program, names the helper executable added by addApps.
        item = plist(F::userAgents, "de.tastenbaer.launcher");
        item.programArguments = std::vector<std::string>{
            app("de.tastenbaer.app") +
            "/Contents/Library/LoginItems/TastenbärHelper.app/Contents/MacOS/TastenbärHelper"};
        item.runAtLoad = true;
        addItem(item, true);

        item = plist(F::userAgents, "de.bastelkiste.sicherung");
        item.programArguments = std::vector<std::string>{"/bin/bash", home + "/Library/Scripts/sicherung.sh"};
        // Scheduled by calendar, daily at 21:30, and not started at load.
        item.extraKeys["StartCalendarInterval"] =
            PlistValue(PlistValue::Dictionary{{"Hour", std::int64_t{21}}, {"Minute", std::int64_t{30}}});
        addItem(item, true);

        // Its program went with the app; launchd cannot start it.
        item = plist(F::userAgents, "de.altlast.updater");
        item.program = "/Library/Application Support/Altlast/Updater.app/Contents/MacOS/Updater";
        item.runAtLoad = true;
        item.extraKeys["StartInterval"] = std::int64_t{14400};
        // Not loaded: its program was never added, which fits the comment above.
        addItem(item, false);

        item = plist(F::userAgents, "de.zeitwaage.agent");
        item.program = app("de.zeitwaage.tracker") + "/Contents/MacOS/Zeitwaage";
        // Disabled in the plist and left unloaded, although runAtLoad is set.
        item.disabled = true;
        item.runAtLoad = true;
        addItem(item, false);

        item = plist(F::userAgents, "de.heimwerker.watch");
        item.programArguments = std::vector<std::string>{
            "/usr/bin/env", "python3", home + "/Library/Application Support/Heimwerker/watch.py"};
        item.runAtLoad = true;
        item.keepAlive = true;
        item.format = PlistFormat::binary;
        addItem(item, true);

        item = plist(F::userAgents, "de.postillon.mail.fetch");
        item.programArguments = std::vector<std::string>{
            app("de.postillon.mail") + "/Contents/MacOS/Postillon Mail", "--abrufen"};
        item.sessionTypes = std::vector<std::string>{"Aqua"};
        item.extraKeys["StartInterval"] = std::int64_t{900};
        item.format = PlistFormat::binary;
        // Unloaded, and also disabled through a launchctl override set at the end of this method.
        addItem(item, false);

        item = plist(F::userAgents, "de.datenfalke.sync");
        item.program = "/opt/homebrew/bin/datenfalke";
        item.programArguments = std::vector<std::string>{"datenfalke", "sync", "--daemon"};
        // The only item with an environment; its PATH leads with the Homebrew prefix of its
        // program.
        item.environment = std::map<std::string, std::string>{{"PATH", "/opt/homebrew/bin:/usr/bin:/bin"}};
        item.runAtLoad = true;
        addItem(item, true);

        // A plist that no longer parses.
        builder_.addRawLaunchdPlist(
            F::userAgents, "de.kaputt.agent.plist",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
            "\t<key>Label</key>\n\t<string>de.kaputt.agent</string>\n\t<key>Program");

        // Agents for every user.
        item = plist(F::systemAgents, "de.funkturm.vpn.agent");
        // Items in systemAgents go to the domain that launchctlDomain returns for that folder, not
        // to the user's gui domain.
        item.program = app("de.funkturm.vpn") + "/Contents/MacOS/Funkturm VPN";
        item.runAtLoad = true;
        item.keepAlive = true;
        item.associatedBundleIdentifiers = {"de.funkturm.vpn"};
        addItem(item, true);

        item = plist(F::systemAgents, "de.fensterwart.menubar");
        item.programArguments =
            std::vector<std::string>{app("de.fensterwart.app") + "/Contents/MacOS/Fensterwart", "--menubar"};
        item.runAtLoad = true;
        addItem(item, true);

        item = plist(F::systemAgents, "de.brueckenbau.remote.agent");
        item.program = app("de.brueckenbau.remote") + "/Contents/MacOS/BrueckenbauAgent";
        // Runs in both the Aqua and the LoginWindow session types.
        item.sessionTypes = std::vector<std::string>{"Aqua", "LoginWindow"};
        item.runAtLoad = true;
        item.keepAlive = true;
        addItem(item, true);

        item = plist(F::systemAgents, "de.altmeister.tools.agent");
        item.program = "/Library/Application Support/Altmeister/altmeister-agent";
        item.runAtLoad = true;
        addItem(item, true);

        item = plist(F::systemAgents, "de.klangbrett.audio.agent");
        item.program = app("io.klangbrett.desktop") + "/Contents/MacOS/Klangbrett";
        item.keepAlive = true;
        item.associatedBundleIdentifiers = {"io.klangbrett.desktop"};
        addItem(item, true);

        item = plist(F::systemAgents, "de.rechenknecht.lizenz");
        item.programArguments =
            std::vector<std::string>{"/bin/zsh", "/Library/Application Support/Rechenknecht/lizenz.sh"};
        item.runAtLoad = true;
        addItem(item, true);

        // Daemons.
        item = plist(F::systemDaemons, "de.funkturm.vpn.daemon");
        item.program = "/Library/PrivilegedHelperTools/de.funkturm.vpn.daemon";
        item.keepAlive = true;
        item.runAtLoad = true;
        // Advertises a Mach service under its own label.
        item.machServices = std::map<std::string, bool>{{"de.funkturm.vpn.daemon", true}};
        item.associatedBundleIdentifiers = {"de.funkturm.vpn"};
        addItem(item, true);

        item = plist(F::systemDaemons, "de.brueckenbau.remote.daemon");
        item.program = "/Library/PrivilegedHelperTools/de.brueckenbau.remote.daemon";
        item.runAtLoad = true;
        // KeepAlive in dictionary form, restarting only after an unsuccessful exit.
        item.keepAlive = PlistValue(PlistValue::Dictionary{{"SuccessfulExit", false}});
        addItem(item, true);

        item = plist(F::systemDaemons, "de.wolkenfahrt.sync.helper");
        item.program = "/Library/PrivilegedHelperTools/de.wolkenfahrt.sync.helper";
        item.machServices = std::map<std::string, bool>{{"de.wolkenfahrt.sync.helper", true}};
        item.format = PlistFormat::binary;
        // Started on demand through its Mach service: no runAtLoad and no keepAlive, so addItem
        // gives it no pid.
        addItem(item, true);

        item = plist(F::systemDaemons, "de.altmeister.tools.daemon");
        item.programArguments =
            std::vector<std::string>{"/Library/Application Support/Altmeister/altmeister-daemon", "--root"};
        item.runAtLoad = true;
        addItem(item, true);

        item = plist(F::systemDaemons, "de.schirmfoto.capture.helper");
        item.program =
            app("de.schirmfoto.capture") + "/Contents/Library/LaunchServices/de.schirmfoto.capture.helper";
        item.machServices = std::map<std::string, bool>{{"de.schirmfoto.capture.helper", true}};
        addItem(item, true);

        item = plist(F::systemDaemons, "de.heimwerker.aufraeumen");
        item.programArguments =
            std::vector<std::string>{"/bin/bash", "/Library/Scripts/Heimwerker/aufraeumen.sh"};
        item.extraKeys["StartInterval"] = std::int64_t{3600};
        addItem(item, true);

        item = plist(F::systemDaemons, "de.verwaist.daemon");
        item.program = "/Library/PrivilegedHelperTools/de.verwaist.daemon";
        item.runAtLoad = true;
        // Points at de.verwaist.app, which is not in the catalogue: an installed daemon whose app
        // is gone.
        item.associatedBundleIdentifiers = {"de.verwaist.app"};
        addItem(item, true);

        item = plist(F::systemDaemons, "de.kodeschmiede.updater");
        item.program = "/Library/PrivilegedHelperTools/de.kodeschmiede.updater";
        item.disabled = true;
        item.extraKeys["StartInterval"] = std::int64_t{86400};
        // A daily interval, but disabled and unloaded; a system override below disables it too.
        addItem(item, false);

        item = plist(F::systemDaemons, "de.datenfalke.daemon");
        item.program = "/opt/homebrew/bin/datenfalked";
        item.runAtLoad = true;
        // Runs as the preset's user instead of root.
        item.extraKeys["UserName"] = builder_.userName();
        addItem(item, true);

        item = plist(F::systemDaemons, "de.klangbrett.audio.treiber");
        item.program = "/Library/Application Support/Klangbrett/klangbrett-hal";
        item.runAtLoad = true;
        item.keepAlive = true;
        addItem(item, true);

        // Overrides from `launchctl disable`, one of them for a service whose plist is gone.
        const std::string gui = builder_.launchctlDomain(F::userAgents);
        // A record carrying only enabled = false, standing for a `launchctl disable` override.
        LaunchdRuntimeState::Service disabled;
        disabled.enabled = false;
        builder_.setLaunchdService(gui, "de.postillon.mail.fetch", disabled);
        builder_.setLaunchdService("system", "de.kodeschmiede.updater", disabled);
        // de.altlast.helper has no plist at all, only this override.
        builder_.setLaunchdService("system", "de.altlast.helper", disabled);
        // The entry addItem stored is copied first and only enabled changes, so its loaded state,
        // plist path and pid stay; at() cannot fail here because addItem added it just above.
        LaunchdRuntimeState::Service enabled =
            builder_.launchdState().domains.at("system").at("de.verwaist.daemon");
        enabled.enabled = true;
        builder_.setLaunchdService("system", "de.verwaist.daemon", enabled);
    }

    // The constructor lets the braced rows in addGrants leave out the client type and the indirect
    // object.
    struct GrantCandidate {
        GrantCandidate(TCCScope scope, std::string service, std::string client,
                       TCCGrant::ClientType clientType = TCCGrant::ClientType::bundleIdentifier,
                       std::optional<std::string> indirectObject = std::nullopt)
            : scope(scope),
              service(std::move(service)),
              client(std::move(client)),
              clientType(clientType),
              indirectObject(std::move(indirectObject)) {}

        TCCScope scope;
        std::string service;
        std::string client;
        TCCGrant::ClientType clientType;
        std::optional<std::string> indirectObject;
    };

    // Turns a fixed list of possible grants into TCC records of the system or the user database,
    // with random outcomes. The list order matters, because each candidate takes its draws from
    // one shared fork in turn.
    void addGrants() {
        using T = TCCScope;
        // Rows naming this type identify their client by file path instead of bundle identifier.
        const auto path = TCCGrant::ClientType::path;
        const std::string home = builder_.home();
        std::vector<GrantCandidate> candidates = {
            // System database: what needs an administrator in System Settings.
            {T::system, "kTCCServiceSystemPolicyAllFiles", "de.wolkenfahrt.sync"},
            {T::system, "kTCCServiceSystemPolicyAllFiles", "de.funkturm.vpn"},
            {T::system, "kTCCServiceSystemPolicyAllFiles", "com.apple.Terminal"},
            {T::system, "kTCCServiceSystemPolicyAllFiles", "de.altmeister.tools"},
            {T::system, "kTCCServiceSystemPolicyAllFiles",
             "/Library/PrivilegedHelperTools/de.verwaist.daemon", path},
            {T::system, "kTCCServiceSystemPolicyAllFiles", "de.kodeschmiede.editor"},
            {T::system, "kTCCServiceSystemPolicyAllFiles", "/opt/homebrew/bin/datenfalke", path},
            {T::system, "kTCCServiceScreenCapture", "de.schirmfoto.capture"},
            {T::system, "kTCCServiceScreenCapture", "de.brueckenbau.remote"},
            {T::system, "kTCCServiceScreenCapture", "de.fensterwart.app"},
            {T::system, "kTCCServiceScreenCapture", "com.bildfeile.editor"},
            {T::system, "kTCCServiceScreenCapture", "de.verwaist.app"},
            {T::system, "kTCCServiceAccessibility", "de.fensterwart.app"},
            {T::system, "kTCCServiceAccessibility", "de.tastenbaer.app"},
            {T::system, "kTCCServiceAccessibility", "de.brueckenbau.remote"},
            {T::system, "kTCCServiceAccessibility", "local.heimwerker.app"},
            {T::system, "kTCCServiceAccessibility", "de.bastelkiste.app"},
            {T::system, "kTCCServiceAccessibility", "de.kodeschmiede.editor"},
            {T::system, "kTCCServiceListenEvent", "de.tastenbaer.app"},
            {T::system, "kTCCServiceListenEvent", "de.brueckenbau.remote"},
            {T::system, "kTCCServiceListenEvent", "de.flickwerk.app"},
            {T::system, "kTCCServicePostEvent", "de.brueckenbau.remote"},
            {T::system, "kTCCServicePostEvent", "de.tastenbaer.app"},
            {T::system, "kTCCServiceDeveloperTool", "com.apple.Terminal"},
            {T::system, "kTCCServiceDeveloperTool", "de.kodeschmiede.editor"},
            {T::system, "kTCCServiceEndpointSecurityClient", "de.funkturm.vpn"},
            // The user's database: devices, personal data, folders, automation.
            {T::user, "kTCCServiceCamera", "de.brueckenbau.remote"},
            {T::user, "kTCCServiceCamera", "de.postillon.mail"},
            {T::user, "kTCCServiceCamera", "com.apple.FaceTime"},
            {T::user, "kTCCServiceCamera", "de.schirmfoto.capture"},
            {T::user, "kTCCServiceCamera", "de.verwaist.app"},
            {T::user, "kTCCServiceCamera", "local.heimwerker.app"},
            {T::user, "kTCCServiceMicrophone", "de.brueckenbau.remote"},
            {T::user, "kTCCServiceMicrophone", "io.klangbrett.desktop"},
            {T::user, "kTCCServiceMicrophone", "com.apple.FaceTime"},
            {T::user, "kTCCServiceMicrophone", "de.taktgeber.Taktgeber"},
            {T::user, "kTCCServiceMicrophone", "de.schirmfoto.capture"},
            {T::user, "kTCCServiceMicrophone", "de.verwaist.app"},
            {T::user, "kTCCServiceAddressBook", "de.postillon.mail"},
            {T::user, "kTCCServiceAddressBook", "de.notizwerk.mac"},
            {T::user, "kTCCServiceAddressBook", "de.rechenknecht.mac"},
            {T::user, "kTCCServiceCalendar", "de.zeitwaage.tracker"},
            {T::user, "kTCCServiceCalendar", "de.postillon.mail"},
            {T::user, "kTCCServiceCalendar", "de.notizwerk.mac"},
            {T::user, "kTCCServiceReminders", "de.notizwerk.mac"},
            {T::user, "kTCCServicePhotos", "com.bildfeile.editor"},
            {T::user, "kTCCServicePhotos", "de.wolkenfahrt.sync"},
            {T::user, "kTCCServiceSystemPolicyDocumentsFolder", "de.wolkenfahrt.sync"},
            {T::user, "kTCCServiceSystemPolicyDocumentsFolder", "de.kodeschmiede.editor"},
            {T::user, "kTCCServiceSystemPolicyDocumentsFolder", "de.bastelkiste.app"},
            {T::user, "kTCCServiceSystemPolicyDownloadsFolder", "de.wolkenfahrt.sync"},
            {T::user, "kTCCServiceSystemPolicyDownloadsFolder", "local.heimwerker.app"},
            {T::user, "kTCCServiceSystemPolicyDownloadsFolder", home + "/Downloads/entpacker", path},
            {T::user, "kTCCServiceSystemPolicyDesktopFolder", "de.schirmfoto.capture"},
            {T::user, "kTCCServiceSystemPolicyDesktopFolder", "de.kodeschmiede.editor"},
            {T::user, "kTCCServiceSystemPolicyNetworkVolumes", "de.wolkenfahrt.sync"},
            {T::user, "kTCCServiceBluetoothAlways", "io.klangbrett.desktop"},
            {T::user, "kTCCServiceMediaLibrary", "io.klangbrett.desktop"},
            {T::user, "kTCCServiceAppleEvents", "de.tastenbaer.app", {}, "com.apple.finder"},
            {T::user, "kTCCServiceAppleEvents", "de.tastenbaer.app", {}, "com.apple.systemevents"},
            {T::user, "kTCCServiceAppleEvents", "de.kodeschmiede.editor", {}, "com.apple.Terminal"},
            {T::user, "kTCCServiceAppleEvents", "de.postillon.mail", {}, "com.apple.mail"},
            {T::user, "kTCCServiceAppleEvents", "/usr/bin/osascript", path, "com.apple.finder"},
            {T::user, "kTCCServiceAppleEvents", "com.apple.Terminal", {}, "com.apple.systemevents"},
            {T::user, "kTCCServiceAppleEvents", "de.rechenknecht.mac", {}, "com.apple.iWork.Keynote"},
        };
        SeededRandom random = random_.fork("grants");
        for (GrantCandidate& candidate : candidates) {
            // About one in ten possible grants was never asked for on this Mac.
            if (random.chance(10)) {
                continue;
            }
            TCCGrant grant;
            grant.service = candidate.service;
            grant.client = candidate.client;
            grant.clientType = candidate.clientType;
            grant.indirectObject = candidate.indirectObject;
            // roll 0–79 allows, 80–94 denies, 95–99 limits, e.g. 97 gives limited.
            const auto roll = random.below(100);
            grant.authValue = roll < 80   ? TCCGrant::AuthValue::allowed
                              : roll < 95 ? TCCGrant::AuthValue::denied
                                          : TCCGrant::AuthValue::limited;
            // Only Photos keeps limited; for any other service a limited roll becomes allowed, so
            // e.g. 97 for Camera ends up allowed.
            if (grant.service != "kTCCServicePhotos" && grant.authValue == TCCGrant::AuthValue::limited) {
                grant.authValue = TCCGrant::AuthValue::allowed;
            }
            // System-database grants count as set by the user in System Settings, the user's as
            // given at a consent prompt.
            grant.authReason = candidate.scope == TCCScope::system ? TCCGrant::AuthReason::userSet
                                                                   : TCCGrant::AuthReason::userConsent;
            // Path clients get no code requirement; bundle-identifier clients get one built from
            // their identifier.
            if (grant.clientType == TCCGrant::ClientType::bundleIdentifier) {
                grant.csreq =
                    TCCGrant::csreqFor("identifier \"" + grant.client + "\" and anchor apple generic");
            }
            // Last changed somewhere from now back to 420 days before the reference date.
            grant.lastModified = unixSecondsBefore(random, 0, 420);
            builder_.addGrant(candidate.scope, grant);
        }
        // The path client of the Downloads grant exists, the daemon's too.
        builder_.addFile("~/Downloads/entpacker", MachOImage::build({Architecture::x86_64}), true);
        // The Downloads grant's path client is an unsigned x86_64 binary.
        builder_.addSignature("~/Downloads/entpacker", signatures::unsignedCode());
    }

    // Fixed security switches plus a few random values drawn from a "security" fork.
    void addSecurity() {
        SeededRandom random = random_.fork("security");
        SecurityState security;
        security.fileVault.enabled = true;
        security.systemIntegrityProtection = true;
        security.gatekeeper = true;
        // The weak spots of this Mac: no firewall, no stealth mode.
        security.firewall.globalState = 0;
        security.firewall.stealth = false;
        // The number is formatted as a string: an offset of 12 gives "5282".
        security.xprotect.version = std::to_string(5270 + random.between(0, 30));
        // Stored as seconds since the reference date that support::Date counts from, not as a
        // Date.
        security.xprotect.installDate = daysBefore(random, 2, 40).secondsSinceReferenceDate;
        security.deviceManagement.enrolled = false;
        builder_.setSecurity(security);

        MacBuilder::SoftwareUpdate update;
        update.keys = {{"AutomaticCheckEnabled", true},
                       {"AutomaticDownload", false},
                       {"CriticalUpdateInstall", true},
                       {"ConfigDataInstall", true},
                       {"AutomaticallyInstallMacOSUpdates", false}};
        const std::string patch = std::to_string(random.between(1, 3));
        // One patch number runs through label, product key, title and version, e.g. patch 2 gives
        // "macOS 15.7.2" and "15.7.2".
        update.recommendedUpdates = {
            {"MSU_UPDATE_24H" + std::to_string(random.between(100, 999)) + "_patch_15.7." + patch,
             "MSU_UPDATE_15.7." + patch + "_minor", "macOS 15.7." + patch, "15.7." + patch,
             daysBefore(random, 3, 20)},
            {"Safari26.1VenturaAuto-26.1", "082-" + std::to_string(random.between(10000, 99999)), "Safari",
             "26.1", daysBefore(random, 1, 10)},
        };
        // The last successful check lies between one and thirty hours (3,600 to 108,000 seconds)
        // before the reference date.
        update.lastSuccessfulCheck =
            MacPresets::referenceDate.addingSeconds(-static_cast<double>(random.between(3600, 30 * 3600)));
        builder_.setSoftwareUpdate(update);
    }

    // Library contents of the catalogue apps, then what apps that are gone left behind.
    void addLibraryData() {
        SeededRandom random = random_.fork("library");
        // Draws whole megabytes and returns bytes, like the .pak sizes in addApps.
        const auto megabytes = [&](int low, int high) {
            return static_cast<std::uint64_t>(random.between(low, high)) * 1024 * 1024;
        };
        // Data of installed apps.
        builder_.addSizedFile("~/Library/Application Support/Wolkenfahrt/index.db", megabytes(4, 40));
        builder_.addFile("~/Library/Application Support/Wolkenfahrt/konto.json", "{\"konto\":\"anna\"}\n");
        builder_.addSizedFile("~/Library/Caches/de.kodeschmiede.editor/Cache.db", megabytes(1, 30));
        builder_.addSizedFile("~/Library/Containers/de.notizwerk.mac/Data/Library/Notizen.sqlite",
                              megabytes(1, 8));
        // teamOf returns the team Notizwerk's signature already carries, so this group container's
        // prefix matches the installed app's team.
        builder_.addDirectory("~/Library/Group Containers/" + teamOf("Notizwerk UG") + ".de.notizwerk");
        PlistValue wolkenfahrt;
        wolkenfahrt.dictionary()->emplace("SyncFolder", builder_.home() + "/Wolkenfahrt");
        wolkenfahrt.dictionary()->emplace("LaunchAtLogin", true);
        builder_.addPreference(PreferenceScope::user, "de.wolkenfahrt.sync", wolkenfahrt);
        PlistValue kodeschmiede;
        kodeschmiede.dictionary()->emplace("Theme", "Dunkel");
        builder_.addPreference(PreferenceScope::user, "de.kodeschmiede.editor", kodeschmiede,
                               PlistFormat::xml);

        // What removed apps left behind.
        builder_.addSizedFile("~/Library/Application Support/Altlast/Bibliothek.db", megabytes(10, 90));
        builder_.addFile("~/Library/Application Support/Altlast/Einstellungen.json", "{\"version\":3}\n");
        builder_.addSizedFile("~/Library/Caches/de.altlast.app/Cache.db", megabytes(2, 20));
        builder_.addFile("~/Library/Logs/Altlast/altlast.log", "2026-06-02 09:14:11 Altlast beendet\n");
        PlistValue altlast;
        altlast.dictionary()->emplace("LetzterStart", daysBefore(random, 120, 300));
        builder_.addPreference(PreferenceScope::user, "de.altlast.app", altlast);
        builder_.addSizedFile("~/Library/Containers/de.vergessen.notizen/Data/Library/Notizen.sqlite",
                              megabytes(1, 12));
        // "Vergessen Apps" is asked for only here, so its team is drawn at this point.
        builder_.addDirectory("~/Library/Group Containers/" + teamOf("Vergessen Apps") + ".de.vergessen");
        builder_.addSizedFile("~/Library/Application Support/Verwaist/state.bin", megabytes(1, 4));
        PlistValue verwaist;
        verwaist.dictionary()->emplace("Installiert", daysBefore(random, 200, 400));
        // Preferences of de.verwaist.app, the app named by the orphaned daemon's associated bundle
        // identifiers.
        builder_.addPreference(PreferenceScope::user, "de.verwaist.app", verwaist);
    }

    MacBuilder& builder_;
    std::uint64_t seed_;
    SeededRandom random_;
    // Members initialise in declaration order, so random_ is constructed from the seed before
    // these forks are taken from it.
    SeededRandom teamRandom_ = random_.fork("teams");
    SeededRandom pidRandom_ = random_.fork("pids");
    // Base that nextPid counts up from.
    std::int64_t pid_ = 300;
    // Organisation to team identifier, filled by teamOf on first use.
    std::map<std::string, std::string> teams_;
    // Bundle identifier to the path addApp returned, read by app().
    std::map<std::string, std::string> appPaths_;
};

}  // namespace

// The Batch lives for the whole build, and flush runs before it goes out of scope.
// PresetAppOrigins and DemoScanCases receive the raw seed, not a fork of DemoBuilder's generator,
// and run after the temporary DemoBuilder has finished.
void DemoMac::build(MacBuilder& builder, std::uint64_t seed) {
    MacBuilder::Batch batch(builder);
    DemoBuilder(builder, seed).build();
    PresetAppOrigins::addToDemo(builder, seed);
    DemoScanCases::add(builder, seed);
    builder.flush();
}

}  // namespace velmora::sim
