/*
 * Adds applications of every origin to the demo and large presets through MacBuilder: apps paired
 * with Homebrew casks, Apple-signed apps, wrapped App Store apps and links named like apps. The
 * varying values come from one SeededRandom forked from the seed under app-origins and drawn in a
 * fixed order, so the same seed gives the same tree, and moving or adding a draw changes every
 * value drawn after it. addToLarge picks among applications already registered in the builder, so
 * it must run after the large preset's apps are added.
 */
#include "Simulator/PresetAppOrigins.hpp"

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "Simulator/MacPreset.hpp"
#include "Simulator/SeededRandom.hpp"

namespace velmora::sim {

namespace {

// Picks a number of seconds between minDays and maxDays days and subtracts it from the reference
// date; 0 to 90 days means up to 7,776,000 seconds earlier, and the current clock never enters.
support::Date daysBefore(SeededRandom& random, int minDays, int maxDays) {
    return MacPresets::referenceDate.addingSeconds(
        -static_cast<double>(random.between(minDays * 86400LL, maxDays * 86400LL)));
}

// Three draws give a version a.b.c with a between 1 and 9, b between 0 and 12 and c between 0 and
// 30, e.g. 3.11.0.
std::string version(SeededRandom& random) {
    return std::to_string(random.between(1, 9)) + "." + std::to_string(random.between(0, 12)) + "." +
           std::to_string(random.between(0, 30));
}

// A receipt as Homebrew writes it, cut off where a full disk or a killed process left it.
std::string truncatedReceipt(const std::string& token) {
    // The text stops inside an open string of the uninstall_artifacts array, so it never parses as
    // JSON. The tap path files the cask under its first letter: token abc gives
    // .../Casks/a/abc.rb.
    return "{\n  \"homebrew_version\": \"4.4.2\",\n  \"installed_as_dependency\": false,\n"
           "  \"source\": {\"tap\": \"homebrew/cask\", \"path\": \"/opt/homebrew/Library/Taps/homebrew/"
           "homebrew-cask/Casks/" +
           token.substr(0, 1) + "/" + token + ".rb\"},\n  \"uninstall_artifacts\": [\n    {\"app\": [\"";
}

// The rows below initialise this struct by position, so the field order here must match the order
// of values in each row.
struct DemoCask {
    std::string token;
    std::string caskroom;
    std::string appPath;
    std::string bundleIdentifier;
    std::string organization;
    std::vector<Architecture> architectures;
    bool appStoreSigned = false;
    bool definitionFromAPI = true;
    std::optional<std::string> appdir;
    bool versionLinks = true;
    // "truncated", "garbage" or empty for a sound receipt.
    std::string receipt;
};

}  // namespace

void PresetAppOrigins::addToDemo(MacBuilder& builder, std::uint64_t seed) {
    using enum Architecture;
    SeededRandom random = SeededRandom(seed).fork("app-origins");
    std::map<std::string, std::string> teams;
    // Gives each organisation one team identifier, drawn when the organisation is first named, so
    // casks and wrapped apps of one organisation share a team and the order of first use decides
    // which identifier each gets. The returned reference stays valid because std::map never moves
    // its elements on insert.
    const auto teamOf = [&](const std::string& organization) -> const std::string& {
        auto found = teams.find(organization);
        if (found == teams.end()) {
            found = teams.emplace(organization, random.teamIdentifier()).first;
        }
        return found->second;
    };

    const std::vector<DemoCask> casks = {
        // An Intel-era cask in the other caskroom, from a tap.
        {"tintenfass", "/usr/local/Caskroom", "/Applications/Tintenfass.app", "de.tintenfass.editor",
         "Tintenfass Software", {x86_64}, false, false, std::nullopt, true, ""},
        // Installed with --appdir=~/Applications.
        {"rasterwerk", "/opt/homebrew/Caskroom", "~/Applications/Rasterwerk.app", "de.rasterwerk.app",
         "Rasterwerk GmbH", {arm64}, false, true, std::string("~/Applications"), true, ""},
        // The receipt was cut short and the version link is gone: the app counts by its signature.
        {"schnellnotiz", "/opt/homebrew/Caskroom", "/Applications/Schnellnotiz.app", "de.schnellnotiz.mac",
         "Schnellnotiz UG", {arm64}, false, true, std::nullopt, false, "truncated"},
        // A receipt that is no JSON at all; the version link still names the app.
        {"blitzpost", "/opt/homebrew/Caskroom", "/Applications/Blitzpost.app", "de.blitzpost.client",
         "Blitzpost AG", {x86_64, arm64}, false, true, std::nullopt, true, "garbage"},
        // Signed for the App Store and installed by a cask: Homebrew wins.
        {"farbmischer", "/opt/homebrew/Caskroom", "/Applications/Farbmischer.app", "de.farbmischer.app",
         "Farbmischer Studio", {arm64}, true, true, std::nullopt, true, ""},
    };
    // Each row first adds the app, then a cask whose apps list holds the path addApp returned and
    // whose version is the bundle's short version, so the two agree.
    for (const DemoCask& each : casks) {
        MacBuilder::AppBundle bundle;
        bundle.path = each.appPath;
        bundle.bundleIdentifier = each.bundleIdentifier;
        bundle.name = std::filesystem::path(each.appPath).stem().string();
        bundle.shortVersion = version(random);
        bundle.buildVersion = std::to_string(random.between(100, 9999));
        bundle.architectures = each.architectures;
        bundle.icon = true;
        bundle.lastUsed = daysBefore(random, 0, 90);
        const std::string& team = teamOf(each.organization);
        // App Store rows get an App Store signature and all others a Developer ID one, both under
        // the organisation's team.
        bundle.signature = each.appStoreSigned
                               ? signatures::appStore(each.bundleIdentifier, team, each.organization)
                               : signatures::developerID(each.bundleIdentifier, team, each.organization, true);
        const std::string path = builder.addApp(bundle);

        MacBuilder::HomebrewCask cask;
        cask.token = each.token;
        cask.version = bundle.shortVersion;
        cask.apps = {path};
        cask.caskroom = each.caskroom;
        cask.versionLinks = each.versionLinks;
        cask.appdir = each.appdir;
        cask.definitionFromAPI = each.definitionFromAPI;
        // The install time is drawn apart from lastUsed, 5 to 200 days before the reference date.
        cask.installedAt = daysBefore(random, 5, 200);
        // Only the words truncated and garbage set a raw receipt; an empty word leaves rawReceipt
        // unset.
        if (each.receipt == "truncated") {
            cask.rawReceipt = truncatedReceipt(each.token);
        } else if (each.receipt == "garbage") {
            cask.rawReceipt = std::string("\x04\x08{\x0a:\x12homebrew_version", 21);
        }
        builder.addHomebrewCask(cask);
    }

    // Apple's own apps from Apple's developer site: Apple-signed, without a store receipt.
    for (const auto& [path, identifier, name] :
         {std::tuple<const char*, const char*, const char*>{"/Applications/Xcode.app", "com.apple.dt.Xcode", "Xcode"},
          {"/Applications/Utilities/Apple Configurator.app", "com.apple.configurator.ui", "Apple Configurator"}}) {
        // These apps get a binary Info.plist, both architectures and no cask.
        MacBuilder::AppBundle bundle;
        bundle.path = path;
        bundle.bundleIdentifier = identifier;
        bundle.name = name;
        // A version from 16.0 to 16.4 and a five-digit build.
        bundle.shortVersion = "16." + std::to_string(random.between(0, 4));
        bundle.buildVersion = std::to_string(random.between(20000, 24999));
        bundle.architectures = {x86_64, arm64};
        bundle.infoFormat = PlistFormat::binary;
        bundle.icon = true;
        // Apple's signature takes only the identifier, so no team is drawn for these apps.
        bundle.signature = signatures::apple(identifier);
        builder.addApp(bundle);
    }

    // iPhone and iPad apps from the App Store.
    struct Wrapped {
        const char* path;
        const char* identifier;
        const char* name;
        const char* organization;
    };
    // Each wrapped app gets a ten-digit store item ID, so addWrappedIOSApp also writes its store
    // metadata.
    for (const Wrapped& each : {Wrapped{"/Applications/Wetterfrosch.app", "de.wetterfrosch.ios", "Wetterfrosch",
                                        "Wetterfrosch Mobile GmbH"},
                                Wrapped{"/Applications/Vokabelheld.app", "de.vokabelheld.lernen", "Vokabelheld",
                                        "Vokabelheld UG"}}) {
        MacBuilder::WrappedIOSApp app;
        app.path = each.path;
        app.bundleIdentifier = each.identifier;
        app.name = each.name;
        app.shortVersion = version(random);
        app.buildVersion = std::to_string(random.between(10, 999));
        app.storeItemID = random.between(1'000'000'000, 1'999'999'999);
        app.signature = signatures::appStore(each.identifier, teamOf(each.organization), each.organization);
        builder.addWrappedIOSApp(app);
    }

    // Links named like applications: to bundles kept elsewhere (absolute and relative), to one on a
    // volume that is not mounted, and one into the system's own folders.
    for (const char* name : {"Werkbank", "Messgerät"}) {
        MacBuilder::AppBundle bundle;
        bundle.path = std::string("/Users/Shared/Programme/") + name + ".app";
        // The identifier is chosen by the first letter, with the umlaut of the second name spelt
        // out as ae.
        bundle.bundleIdentifier = std::string("de.programme.") + (name[0] == 'W' ? "werkbank" : "messgeraet");
        bundle.name = name;
        bundle.shortVersion = version(random);
        bundle.architectures = {arm64};
        bundle.signature =
            signatures::developerID(bundle.bundleIdentifier, teamOf("Programme Kollektiv"), "Programme Kollektiv",
                                    true);
        builder.addApp(bundle);
    }
    // Four links: an absolute one to a bundle under /Users/Shared, a relative one, one into a
    // volume folder that nothing here creates, and one into /System/Applications.
    builder.addSymlink("/Applications/Werkbank.app", "/Users/Shared/Programme/Werkbank.app");
    // The relative target resolves against /Applications, the link's folder: .. leads to the root,
    // so it reaches /Users/Shared/Programme/Messgerät.app.
    builder.addSymlink("/Applications/Messgerät.app", "../Users/Shared/Programme/Messgerät.app");
    builder.addSymlink("/Applications/Altes Werkzeug.app", "/Volumes/Archiv/Altes Werkzeug.app");
    builder.addSymlink("/Applications/Systemeinstellungen.app", "/System/Applications/System Settings.app");
}

void PresetAppOrigins::addToLarge(MacBuilder& builder, std::uint64_t seed) {
    SeededRandom random = SeededRandom(seed).fork("app-origins");
    std::vector<std::string> thirdParty;
    // Only registered identifiers outside com.apple. whose path lies in /Applications or in the
    // home's Applications folder qualify.
    for (const auto& [identifier, path] : builder.launchServices().applications) {
        if (!identifier.starts_with("com.apple.") &&
            (path.starts_with("/Applications/") || path.starts_with(builder.home() + "/Applications/"))) {
            thirdParty.push_back(path);
        }
    }
    int made = 0;
    // Every twelfth candidate becomes a cask: with 30 candidates, indices 0, 12 and 24 give cask-1
    // to cask-3.
    for (std::size_t index = 0; index < thirdParty.size(); index += 12) {
        const std::string& path = thirdParty[index];
        MacBuilder::HomebrewCask cask;
        cask.token = "cask-" + std::to_string(++made);
        cask.version = version(random);
        cask.apps = {path};
        // The filter above admits only the two folders, so a path outside /Applications/ lies in
        // the home, and the cask records the home application folder.
        const bool inHome = !path.starts_with("/Applications/");
        if (inHome) {
            cask.appdir = "~/Applications";
        }
        // made picks the variants: every fourth cask goes to /usr/local/Caskroom, every third is
        // defined by a Ruby file, and every tenth gets a truncated receipt and no version links;
        // cask-12 is both in /usr/local and from Ruby.
        cask.caskroom = made % 4 == 0 ? "/usr/local/Caskroom" : "/opt/homebrew/Caskroom";
        cask.definitionFromAPI = made % 3 != 0;
        cask.installedAt = daysBefore(random, 1, 600);
        if (made % 10 == 0) {
            cask.rawReceipt = truncatedReceipt(cask.token);
            cask.versionLinks = false;
        }
        builder.addHomebrewCask(cask);
    }
    // Thirty wrapped apps, each with a team of its own drawn directly rather than through a shared
    // map.
    for (int i = 1; i <= 30; ++i) {
        MacBuilder::WrappedIOSApp app;
        app.path = "/Applications/Mobil " + std::to_string(i) + ".app";
        app.bundleIdentifier = "de.mobil.app" + std::to_string(i);
        app.name = "Mobil " + std::to_string(i);
        app.shortVersion = version(random);
        app.storeItemID = random.between(1'000'000'000, 1'999'999'999);
        app.signature = signatures::appStore(app.bundleIdentifier, random.teamIdentifier(), "Mobil Apps");
        builder.addWrappedIOSApp(app);
    }
    for (int i = 1; i <= 20; ++i) {
        // Targets are drawn independently, so several links may point at the same application.
        const std::string& target = thirdParty[static_cast<std::size_t>(random.below(thirdParty.size()))];
        builder.addSymlink("/Applications/Verknüpfung " + std::to_string(i) + ".app", target);
    }
}

}  // namespace velmora::sim
