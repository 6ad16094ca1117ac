/*
 * Builds the cask index from each caskroom's cask folders, merging the apps linked from version
 * folders with those named by the install receipt. It also answers lookups by the same lowercased
 * canonical key. Every reader gives back an empty or partial result on failure, so a broken cask
 * adds no keys and the rest still count.
 */
#include "Ostrakit/Scanning/HomebrewCaskIndex.hpp"

#include <nlohmann/json.hpp>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "Ostrakit/Foundation/BundleLayout.hpp"
#include "Ostrakit/Records/AppleComponent.hpp"
#include "Ostrakit/Scanning/ScanFiles.hpp"
#include "Platform/SystemRoot.hpp"
#include "Support/JsonGate.hpp"
#include "Support/TextUnicode.hpp"

namespace ostrakit {

namespace {

using Json = nlohmann::json;

// One mebibyte, the size limit passed to readRegularFile for both the install receipt and
// config.json.
constexpr std::size_t metadataBytesLimit = 1'048'576;

// Homebrew's files are another program's: anything malformed or nested too deep is nothing. The
// parsed tree is handed on, never copied: a copy recurses once per level.
Json parsedObject(std::string_view data) {
    // Anything that is not a JSON object comes back as a null value, which each caller rejects
    // with is_object().
    Json parsed = velmora::support::parseOutsideJsonOrDiscarded<Json>(data);
    if (!parsed.is_object()) {
        return Json();
    }
    return parsed;
}

std::optional<std::string> keyOf(const AppleComponent& paths, std::string_view appPath) {
    const auto canonical = paths.canonicalPath(appPath);
    if (!canonical) {
        return std::nullopt;
    }
    // Lowercasing makes lookups ignore case, so "/Applications/Foo.app" and
    // "/applications/foo.app" share one key.
    return velmora::support::lowercased(*canonical);
}

}  // namespace

const std::vector<std::string>& HomebrewCaskIndex::defaultCaskrooms() {
    // The vector is allocated once and never freed, so the returned reference stays valid until
    // the process ends.
    static const std::vector<std::string>& caskrooms =
        *new std::vector<std::string>{"/opt/homebrew/Caskroom", "/usr/local/Caskroom"};
    return caskrooms;
}

HomebrewCaskIndex HomebrewCaskIndex::build(const velmora::platform::SystemRoot& root,
                                           const std::vector<std::string>& caskrooms, std::string_view home) {
    // A non-owning handle: the index does not outlive this call's root.
    const AppleComponent paths(std::shared_ptr<const velmora::platform::SystemRoot>(
        std::shared_ptr<const velmora::platform::SystemRoot>(), &root));
    HomebrewCaskIndex index;
    for (const std::string& caskroom : caskrooms) {
        // Names are sorted, and caskrooms are walked in the given order, so which token keeps a
        // contested key is the same on every build.
        for (const std::string& token : subfolderNames(root, caskroom)) {
            const std::string caskFolder = caskroom + "/" + token;
            std::vector<std::string> apps = linkedApps(root, caskFolder);
            std::vector<std::string> fromReceipt = receiptApps(root, caskFolder, home);
            apps.insert(apps.end(), fromReceipt.begin(), fromReceipt.end());
            for (const std::string& app : apps) {
                // A receipt app can stay relative when config.json gives a relative appdir; such
                // paths cannot be made canonical and are dropped.
                if (!app.starts_with('/')) {
                    continue;
                }
                if (const auto key = keyOf(paths, app)) {
                    // try_emplace leaves an existing key alone: if two casks claim
                    // "/Applications/Foo.app", the first caskroom and the alphabetically first
                    // token win.
                    index.casksByKey.try_emplace(*key, token);
                }
            }
        }
    }
    return index;
}

std::optional<std::string> HomebrewCaskIndex::cask(const AppleComponent& paths, std::string_view appPath) const {
    // A relative path has no key and is never looked up.
    if (!appPath.starts_with('/')) {
        return std::nullopt;
    }
    const auto canonical = paths.canonicalPath(appPath);
    if (!canonical) {
        return std::nullopt;
    }
    return caskOfCanonical(*canonical);
}

std::optional<std::string> HomebrewCaskIndex::caskOfCanonical(std::string_view canonicalPath) const {
    const auto found = casksByKey.find(velmora::support::lowercased(canonicalPath));
    if (found == casksByKey.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::vector<std::string> HomebrewCaskIndex::subfolderNames(const velmora::platform::SystemRoot& root,
                                                           std::string_view folder) {
    std::vector<std::string> names;
    const auto opened = root.openFolder(folder);
    std::vector<velmora::platform::FolderEntry> listed;
    if (!opened || !ScanFiles::listTypedEntries(*opened, listed)) {
        return names;
    }
    for (velmora::platform::FolderEntry& entry : listed) {
        // DT_DIR excludes links to folders as well as files, and the leading-dot test hides
        // ".metadata" and similar entries.
        if (!entry.name.starts_with('.') && entry.type == DT_DIR) {
            names.push_back(std::move(entry.name));
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> HomebrewCaskIndex::linkedApps(const velmora::platform::SystemRoot& root,
                                                       std::string_view caskFolder) {
    std::vector<std::string> apps;
    std::vector<velmora::platform::FolderEntry> listed;
    for (const std::string& version : subfolderNames(root, caskFolder)) {
        const std::string versionFolder = std::string(caskFolder) + "/" + version;
        const auto folder = root.openFolder(versionFolder);
        if (!folder || !ScanFiles::listTypedEntries(*folder, listed)) {
            continue;
        }
        std::erase_if(listed, [](const velmora::platform::FolderEntry& entry) {
            // Only links whose names end in ".app" are kept; a real ".app" folder in a version
            // folder is not counted.
            return !entry.name.ends_with(".app") || entry.type != DT_LNK;
        });
        std::sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
        for (const velmora::platform::FolderEntry& entry : listed) {
            struct stat status {};
            // The stat follows the link, so a dangling link adds nothing.
            if (!ScanFiles::statFollowing(root, versionFolder + "/" + entry.name, status)) {
                continue;
            }
            auto destination = ScanFiles::linkDestination(*folder, entry.name);
            if (!destination) {
                continue;
            }
            // A relative destination counts from the version folder: "../../Foo.app" in
            // "/opt/homebrew/Caskroom/foo/1.0" becomes
            // "/opt/homebrew/Caskroom/foo/1.0/../../Foo.app".
            apps.push_back(destination->starts_with('/') ? *destination : versionFolder + "/" + *destination);
        }
    }
    return apps;
}

std::vector<std::string> HomebrewCaskIndex::receiptApps(const velmora::platform::SystemRoot& root,
                                                        std::string_view caskFolder, std::string_view home) {
    std::vector<std::string> apps;
    const std::string metadata = std::string(caskFolder) + "/.metadata";
    const auto receipt = readRegularFile(root, metadata + "/INSTALL_RECEIPT.json", metadataBytesLimit);
    if (!receipt) {
        return apps;
    }
    // Without a usable config.json, the receipt's apps go into "/Applications".
    std::string folder = "/Applications";
    if (const auto config = readRegularFile(root, metadata + "/config.json", metadataBytesLimit)) {
        if (auto configured = appdir(*config, home)) {
            folder = std::move(*configured);
        }
    }
    for (const AppArtifact& artifact : appArtifacts(*receipt)) {
        // Taking the last component of a source that holds a NUL byte would make a different path of it.
        if (artifact.source.find('\0') != std::string::npos ||
            (artifact.target && artifact.target->find('\0') != std::string::npos)) {
            continue;
        }
        // A target wins over the source; with neither a target nor an absolute name, source
        // "Foo.app" becomes "/Applications/Foo.app", and target "~/Apps/Foo.app" with home
        // "/Users/a" becomes "/Users/a/Apps/Foo.app".
        std::string name = ScanFiles::expandingTilde(
            artifact.target ? *artifact.target : ScanFiles::lastComponent(artifact.source), home);
        apps.push_back(name.starts_with('/') ? std::move(name) : folder + "/" + name);
    }
    return apps;
}

std::optional<std::string> HomebrewCaskIndex::appdir(std::string_view configJSON, std::string_view home) {
    const Json config = parsedObject(configJSON);
    if (!config.is_object()) {
        return std::nullopt;
    }
    // An empty appdir in one section moves on to the next; a section that is not an object, or has
    // no string appdir, is skipped.
    for (const char* key : {"explicit", "env", "default"}) {
        const auto section = config.find(key);
        if (section == config.end() || !section->is_object()) {
            continue;
        }
        const auto value = section->find("appdir");
        if (value == section->end() || !value->is_string()) {
            continue;
        }
        const std::string& text = value->get_ref<const std::string&>();
        if (!text.empty()) {
            return ScanFiles::expandingTilde(text, home);
        }
    }
    return std::nullopt;
}

std::vector<HomebrewCaskIndex::AppArtifact> HomebrewCaskIndex::appArtifacts(std::string_view receiptJSON) {
    std::vector<AppArtifact> artifacts;
    const Json receipt = parsedObject(receiptJSON);
    if (!receipt.is_object()) {
        return artifacts;
    }
    const auto uninstall = receipt.find("uninstall_artifacts");
    if (uninstall == receipt.end() || !uninstall->is_array() ||
        !std::all_of(uninstall->begin(), uninstall->end(), [](const Json& item) { return item.is_object(); })) {
        return artifacts;
    }
    for (const Json& entry : *uninstall) {
        const auto app = entry.find("app");
        if (app == entry.end() || !app->is_array()) {
            continue;
        }
        for (const Json& item : *app) {
            if (item.is_string()) {
                artifacts.push_back(AppArtifact{item.get_ref<const std::string&>(), std::nullopt});
            } else if (item.is_object()) {
                const auto target = item.find("target");
                // An object with a target before any string artifact has nothing to attach to and
                // is ignored; a later target for the same artifact replaces an earlier one.
                if (target != item.end() && target->is_string() && !artifacts.empty()) {
                    artifacts.back().target = target->get_ref<const std::string&>();
                }
            }
        }
    }
    return artifacts;
}

}  // namespace ostrakit
