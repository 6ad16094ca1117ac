/*
 * Generates the large preset in three passes inside one builder batch, each pass drawing from its
 * own named fork of the seeded random source. Apps come first. Launchd plists and runtime state
 * follow, their owners picked among those apps, and then privacy grants whose clients and targets
 * are also those apps. The Apple base system goes in before all of them and the preset app origins
 * after, and the final flush writes the state files and the buffered grants.
 */
#include "Simulator/LargeMac.hpp"

#include <set>
#include <tuple>

#include "Simulator/AppleBaseSystem.hpp"
#include "Simulator/MacPreset.hpp"
#include "Simulator/PresetAppOrigins.hpp"
#include "Simulator/SeededRandom.hpp"

namespace velmora::sim {

namespace {

const std::vector<std::string> firstParts = {
    "Akten",    "Bild",  "Daten",  "Feder", "Funk",   "Garten", "Hafen",  "Kasten", "Klang",
    "Kompass",  "Licht", "Mühlen", "Netz",  "Noten",  "Papier", "Quell",  "Rechen", "Schall",
    "Speicher", "Stern", "Takt",   "Text",  "Wolken", "Zeit",   "Zeichen"};
const std::vector<std::string> secondParts = {"werk",   "meister",  "kiste", "brett", "fuchs", "wart",
                                              "knecht", "schmiede", "feile", "falke", "turm",  "bote"};
const std::vector<std::string> services = {"kTCCServiceCamera",
                                           "kTCCServiceMicrophone",
                                           "kTCCServiceAddressBook",
                                           "kTCCServiceCalendar",
                                           "kTCCServiceReminders",
                                           "kTCCServicePhotos",
                                           "kTCCServiceAppleEvents",
                                           "kTCCServiceSystemPolicyDocumentsFolder",
                                           "kTCCServiceSystemPolicyDownloadsFolder",
                                           "kTCCServiceSystemPolicyDesktopFolder",
                                           "kTCCServiceSystemPolicyAllFiles",
                                           "kTCCServiceScreenCapture",
                                           "kTCCServiceAccessibility",
                                           "kTCCServiceListenEvent",
                                           "kTCCServicePostEvent",
                                           "kTCCServiceBluetoothAlways"};

// Services whose grants a Mac keeps in the system database.
bool isSystemService(const std::string& service) {
    return service == "kTCCServiceSystemPolicyAllFiles" || service == "kTCCServiceScreenCapture" ||
           service == "kTCCServiceAccessibility" || service == "kTCCServiceListenEvent" ||
           service == "kTCCServicePostEvent";
}

// Keeps only ASCII lower-case letters and digits, lowering upper-case letters and dropping spaces
// and every other byte, such as those of ü; "Mühlenwerk 7" becomes "mhlenwerk7".
std::string slug(const std::string& text) {
    std::string result;
    for (unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            result += static_cast<char>(c);
        } else if (c >= 'A' && c <= 'Z') {
            result += static_cast<char>(c - 'A' + 'a');
        }
    }
    return result;
}

}  // namespace

void LargeMac::build(MacBuilder& builder, std::uint64_t seed) {
    // The batch holds every write until it ends, so thousands of changes become one write per
    // state file and one insert per TCC database.
    MacBuilder::Batch batch(builder);
    AppleBaseSystem::add(builder, seed);
    SeededRandom random(seed);
    SeededRandom appRandom = random.fork("apps");

    struct Generated {
        std::string path;
        std::string identifier;
        std::string executable;
    };
    std::vector<Generated> apps;
    std::vector<std::string> teams;
    // Sixty team identifiers are shared by all 1,500 apps, so many apps come out under the same
    // team.
    for (int i = 0; i < 60; ++i) {
        teams.push_back(appRandom.teamIdentifier());
    }
    // The draws from appRandom happen in a fixed order for each app, so the same seed gives the
    // same apps; adding or reordering a draw shifts every later app.
    for (int i = 0; i < appCount; ++i) {
        const std::string name =
            appRandom.pick(firstParts) + appRandom.pick(secondParts) + " " + std::to_string(i + 1);
        const std::string identifier = "de." + slug(name) + ".app";
        // Every tenth app (i = 9, 19, …) lands in the user's Applications folder, 150 of the
        // 1,500.
        const std::string folder = i % 10 == 9 ? "~/Applications/" : "/Applications/";
        MacBuilder::AppBundle bundle;
        bundle.path = folder + name + ".app";
        bundle.bundleIdentifier = identifier;
        bundle.name = name;
        bundle.shortVersion =
            std::to_string(appRandom.between(1, 20)) + "." + std::to_string(appRandom.between(0, 9));
        bundle.buildVersion = std::to_string(appRandom.between(1, 5000));
        bundle.infoFormat = i % 2 == 0 ? PlistFormat::xml : PlistFormat::binary;
        // The i % 10 == 0 test wins first: i = 30 is universal although it is also divisible by 3,
        // i = 3 is x86_64 only, and i = 4 is arm64 only.
        bundle.architectures = i % 10 == 0
                                   ? std::vector<Architecture>{Architecture::x86_64, Architecture::arm64}
                               : i % 3 == 0 ? std::vector<Architecture>{Architecture::x86_64}
                                            : std::vector<Architecture>{Architecture::arm64};
        const std::string team = appRandom.pick(teams);
        const std::string organization = name + " GmbH";
        const auto kind = appRandom.below(100);
        // kind 0–59 gives Developer ID, with the last argument true only below 55; 60–79 gives App
        // Store, 80–87 development, 88–93 ad hoc and 94–99 unsigned.
        bundle.signature = kind < 60   ? signatures::developerID(identifier, team, organization, kind < 55)
                           : kind < 80 ? signatures::appStore(identifier, team, organization)
                           : kind < 88 ? signatures::development(identifier, team, organization)
                           : kind < 94 ? signatures::adHoc(identifier)
                                       : signatures::unsignedCode();
        // Only the App Store range gets a receipt.
        bundle.appStoreReceipt = kind >= 60 && kind < 80;
        bundle.icon = true;
        const std::string path = builder.addApp(bundle);
        // This matches the executable that addApp writes, which takes the app name when no
        // executable name is set; path is the expanded Mac path that addApp returns.
        apps.push_back({path, identifier, path + "/Contents/MacOS/" + name});
    }

    SeededRandom launchdRandom = random.fork("launchd");
    const LaunchdFolder folders[] = {LaunchdFolder::userAgents, LaunchdFolder::systemAgents,
                                     LaunchdFolder::systemDaemons};
    std::int64_t pid = 400;
    // Folders rotate with the index, so a third of the plists go to each folder, and the index in
    // the label keeps labels unique.
    for (int i = 0; i < launchdCount; ++i) {
        const Generated& owner = apps[static_cast<std::size_t>(launchdRandom.below(apps.size()))];
        MacBuilder::LaunchdPlist plist;
        plist.folder = folders[i % 3];
        plist.label = owner.identifier + ".dienst" + std::to_string(i);
        // One in twenty programs is missing.
        plist.program = launchdRandom.chance(5) ? owner.path + "/Contents/MacOS/Fehlt" : owner.executable;
        plist.runAtLoad = launchdRandom.chance(70);
        // Disabled is either true or absent, never false.
        plist.disabled = launchdRandom.chance(10) ? std::optional<bool>(true) : std::nullopt;
        plist.associatedBundleIdentifiers = {owner.identifier};
        plist.format = i % 2 == 0 ? PlistFormat::xml : PlistFormat::binary;
        const std::string plistPath = builder.addLaunchdPlist(plist);
        LaunchdRuntimeState::Service service;
        // Disabled plists never load. Unloaded services are still recorded, with loaded false and
        // no pid or plist.
        service.loaded = !plist.disabled.has_value() && launchdRandom.chance(85);
        if (service.loaded) {
            service.plist = plistPath;
            service.lastExitStatus = 0;
            // Pids climb from 400 by a draw between 2 and 40 for each loaded service.
            pid += launchdRandom.between(2, 40);
            service.pid = pid;
        }
        // Agents land in the gui domain of the console user's uid, and daemons in system.
        builder.setLaunchdService(builder.launchctlDomain(plist.folder), plist.label, service);
    }

    SeededRandom grantRandom = random.fork("grants");
    // Holds the keys of the grants made so far. A repeated service, client and target is drawn
    // again without counting, so the loop ends with exactly grantCount distinct grants.
    std::set<std::tuple<std::string, std::string, std::string>> taken;
    int made = 0;
    while (made < grantCount) {
        const std::string& service = grantRandom.pick(services);
        const Generated& client = apps[static_cast<std::size_t>(grantRandom.below(apps.size()))];
        // UNUSED marks a grant without a target. Only Apple Events grants get one: another app's
        // identifier, which may be the client itself.
        std::string target = "UNUSED";
        if (service == "kTCCServiceAppleEvents") {
            target = apps[static_cast<std::size_t>(grantRandom.below(apps.size()))].identifier;
        }
        if (!taken.insert({service, client.identifier, target}).second) {
            continue;
        }
        TCCGrant grant;
        grant.service = service;
        grant.client = client.identifier;
        if (target != "UNUSED") {
            grant.indirectObject = target;
        }
        grant.authValue = grantRandom.chance(85) ? TCCGrant::AuthValue::allowed : TCCGrant::AuthValue::denied;
        // Each grant is dated up to 700 days before the presets' reference date.
        grant.lastModified = static_cast<std::int64_t>(MacPresets::referenceDate.unixTime()) -
                             grantRandom.between(0, 700LL * 86400);
        // System services go to the system database, and the rest go to the user's.
        builder.addGrant(isSystemService(service) ? TCCScope::system : TCCScope::user, grant);
        ++made;
    }
    PresetAppOrigins::addToLarge(builder, seed);
    builder.flush();
}

}  // namespace velmora::sim
