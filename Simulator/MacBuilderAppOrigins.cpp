// The parts of a Mac that tell where an application came from: Homebrew's cask definitions and
// wrapped iPhone and iPad applications.
#include <time.h>

#include <cstdio>
#include <filesystem>

#include "Simulator/MacBuilder.hpp"
#include "Simulator/MachOImage.hpp"

namespace velmora::sim {

namespace {

using Json = nlohmann::ordered_json;

// Homebrew names the folder of an installation by its UTC time with milliseconds.
std::string installFolderName(support::Date date) {
    // The date is split into whole seconds and a fraction; the cast to time_t truncates, so a
    // fraction of .4567 gives 456 milliseconds rather than a rounded 457.
    const double unix = date.unixTime();
    const auto seconds = static_cast<time_t>(unix);
    const auto milliseconds = static_cast<int>((unix - static_cast<double>(seconds)) * 1000.0);
    tm parts{};
    ::gmtime_r(&seconds, &parts);
    char text[96];
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d.%03d", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, milliseconds);
    return text;
}

std::string appName(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

std::string displayName(const std::string& path) {
    return std::filesystem::path(path).stem().string();
}

}  // namespace

// Writes the cask's definition under caskFolder/.metadata/<version>/<install folder>/Casks/, as a
// JSON file when definitionFromAPI is set and as a Ruby file otherwise; both forms carry the same
// token, version, download URL, name and one app artifact per entry of cask.apps.
void MacBuilder::addCaskDefinition(const HomebrewCask& cask, const std::string& caskFolder) {
    const std::string folder =
        caskFolder + "/.metadata/" + cask.version + "/" + installFolderName(cask.installedAt) + "/Casks/";
    // The name is the first app's bundle stem after macPath, e.g. an app at .../Editor.app gives
    // Editor; a cask without apps falls back to its token.
    const std::string name = cask.apps.empty() ? cask.token : displayName(macPath(cask.apps.front()));
    const std::string url = "https://downloads.example.org/" + cask.token + "/" + cask.token + "-" + cask.version +
                            ".dmg";
    if (cask.definitionFromAPI) {
        Json definition;
        definition["token"] = cask.token;
        definition["full_token"] = cask.token;
        definition["tap"] = "homebrew/cask";
        definition["name"] = Json::array({name});
        definition["desc"] = name;
        definition["homepage"] = "https://" + cask.token + ".example.org/";
        definition["url"] = url;
        definition["version"] = cask.version;
        definition["sha256"] = "no_check";
        Json apps = Json::array();
        for (const std::string& app : cask.apps) {
            apps.push_back(appName(macPath(app)));
        }
        definition["artifacts"] = Json::array({Json{{"app", apps}}});
        definition["auto_updates"] = false;
        addFile(folder + cask.token + ".json", definition.dump(2) + "\n");
        // Returning here keeps the JSON case from also writing the Ruby file, so each cask gets
        // exactly one definition.
        return;
    }
    // The Ruby form writes sha256 as the :no_check symbol where the JSON form writes the string
    // no_check.
    std::string ruby = "cask \"" + cask.token + "\" do\n  version \"" + cask.version +
                       "\"\n  sha256 :no_check\n\n  url \"" + url + "\"\n  name \"" + name +
                       "\"\n  homepage \"https://" + cask.token + ".example.org/\"\n\n";
    // Each app becomes its own app line named by the bundle's file name, e.g. Editor.app.
    for (const std::string& app : cask.apps) {
        ruby += "  app \"" + appName(macPath(app)) + "\"\n";
    }
    ruby += "end\n";
    addFile(folder + cask.token + ".rb", ruby);
}

// Lays out a wrapped bundle: an outer bundle at app.path whose Wrapper folder holds an inner
// bundle of the same file name. For A.app the inner bundle is A.app/Wrapper/A.app and its
// executable is A. Returns the outer path.
std::string MacBuilder::addWrappedIOSApp(const WrappedIOSApp& app) {
    const std::string outer = macPath(app.path);
    const std::string innerName = appName(outer);
    const std::string inner = outer + "/Wrapper/" + innerName;
    const std::string executable = displayName(outer);

    PlistValue info;
    PlistValue::Dictionary& keys = *info.dictionary();
    keys["CFBundleIdentifier"] = app.bundleIdentifier;
    keys["CFBundleName"] = app.name;
    keys["CFBundleDisplayName"] = app.name;
    keys["CFBundleShortVersionString"] = app.shortVersion;
    keys["CFBundleVersion"] = app.buildVersion;
    keys["CFBundleExecutable"] = executable;
    keys["CFBundlePackageType"] = "APPL";
    keys["MinimumOSVersion"] = "15.0";
    keys["UIDeviceFamily"] = PlistValue(PlistValue::Array{std::int64_t{1}, std::int64_t{2}});
    // The inner Info.plist is binary; the executable beside it is a thin arm64 header from
    // MachOImage::build.
    addFile(inner + "/Info.plist", info.serialize(PlistFormat::binary));
    addFile(inner + "/" + executable, MachOImage::build({Architecture::arm64}), true);
    // The store metadata sits in Wrapper next to the inner bundle and is written only when a store
    // item ID is given.
    if (app.storeItemID) {
        PlistValue metadata;
        PlistValue::Dictionary& store = *metadata.dictionary();
        store["itemId"] = *app.storeItemID;
        store["itemName"] = app.name;
        store["softwareVersionBundleId"] = app.bundleIdentifier;
        store["bundleShortVersionString"] = app.shortVersion;
        store["bundleVersion"] = app.buildVersion;
        store["kind"] = "software";
        addFile(outer + "/Wrapper/iTunesMetadata.plist", metadata.serialize(PlistFormat::xml));
    }
    // The link target is relative, so WrappedBundle resolves to the inner bundle wherever the
    // tree's root lies.
    addSymlink(outer + "/WrappedBundle", "Wrapper/" + innerName);
    // Registration and the Spotlight item use the outer path, while the signature below goes to
    // the inner bundle.
    registerApplication(app.bundleIdentifier, outer);
    nlohmann::ordered_json attributes = nlohmann::ordered_json::object();
    attributes[platform::SpotlightIndex::bundleIdentifierAttribute] = app.bundleIdentifier;
    attributes["kMDItemDisplayName"] = app.name;
    setSpotlightItem(outer, std::move(attributes));
    // Without a signature nothing is added or sealed; with one, the bundle is sealed only when the
    // record's status is not unsignedCode.
    if (app.signature) {
        addSignature(inner, *app.signature);
        if (app.signature->status != SignatureRecord::Status::unsignedCode) {
            sealBundle(inner);
        }
    }
    return outer;
}

}  // namespace velmora::sim
