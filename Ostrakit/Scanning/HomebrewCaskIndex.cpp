#include "Ostrakit/Scanning/HomebrewCaskIndex.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "Ostrakit/Foundation/BundleLayout.hpp"
#include "Ostrakit/Records/AppleComponent.hpp"
#include "Ostrakit/Scanning/ScanFiles.hpp"
#include "Platform/SystemRoot.hpp"
#include "Support/TextUnicode.hpp"

namespace ostrakit {

namespace {

using Json = nlohmann::json;

constexpr std::size_t metadataBytesLimit = 1'048'576;

// Homebrew's files are another program's: parsed without exceptions, anything malformed is nothing.
Json parsedObject(std::string_view data) {
    Json parsed = Json::parse(data.begin(), data.end(), nullptr, /*allow_exceptions=*/false);
    return parsed.is_object() ? parsed : Json();
}

std::optional<std::string> keyOf(const AppleComponent& paths, std::string_view appPath) {
    const auto canonical = paths.canonicalPath(appPath);
    if (!canonical) {
        return std::nullopt;
    }
    return velmora::support::lowercased(*canonical);
}

}  // namespace

const std::vector<std::string>& HomebrewCaskIndex::defaultCaskrooms() {
    static const std::vector<std::string> caskrooms = {"/opt/homebrew/Caskroom", "/usr/local/Caskroom"};
    return caskrooms;
}

HomebrewCaskIndex HomebrewCaskIndex::build(const velmora::platform::SystemRoot& root,
                                           const std::vector<std::string>& caskrooms, std::string_view home) {
    // A non-owning handle: the index does not outlive this call's root.
    const AppleComponent paths(std::shared_ptr<const velmora::platform::SystemRoot>(
        std::shared_ptr<const velmora::platform::SystemRoot>(), &root));
    HomebrewCaskIndex index;
    for (const std::string& caskroom : caskrooms) {
        for (const std::string& token : subfolderNames(root, caskroom)) {
            const std::string caskFolder = caskroom + "/" + token;
            std::vector<std::string> apps = linkedApps(root, caskFolder);
            std::vector<std::string> fromReceipt = receiptApps(root, caskFolder, home);
            apps.insert(apps.end(), fromReceipt.begin(), fromReceipt.end());
            for (const std::string& app : apps) {
                if (!app.starts_with('/')) {
                    continue;
                }
                if (const auto key = keyOf(paths, app)) {
                    index.casksByKey.try_emplace(*key, token);
                }
            }
        }
    }
    return index;
}

std::optional<std::string> HomebrewCaskIndex::cask(const AppleComponent& paths, std::string_view appPath) const {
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
    const auto listed = ScanFiles::listFolder(root, folder);
    if (!listed) {
        return names;
    }
    const std::string prefix = std::string(folder) + "/";
    for (const std::string& name : *listed) {
        struct stat status {};
        if (!name.starts_with('.') && ScanFiles::statItself(root, prefix + name, status) &&
            S_ISDIR(status.st_mode)) {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> HomebrewCaskIndex::linkedApps(const velmora::platform::SystemRoot& root,
                                                       std::string_view caskFolder) {
    std::vector<std::string> apps;
    for (const std::string& version : subfolderNames(root, caskFolder)) {
        const std::string versionFolder = std::string(caskFolder) + "/" + version;
        auto names = ScanFiles::listFolder(root, versionFolder);
        if (!names) {
            continue;
        }
        std::erase_if(*names, [](const std::string& name) { return !name.ends_with(".app"); });
        std::sort(names->begin(), names->end());
        for (const std::string& name : *names) {
            const std::string link = versionFolder + "/" + name;
            struct stat status {};
            if (!ScanFiles::statItself(root, link, status) || !S_ISLNK(status.st_mode) ||
                !ScanFiles::statFollowing(root, link, status)) {
                continue;
            }
            auto destination = ScanFiles::linkDestination(root, link);
            if (!destination) {
                continue;
            }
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
                if (target != item.end() && target->is_string() && !artifacts.empty()) {
                    artifacts.back().target = target->get_ref<const std::string&>();
                }
            }
        }
    }
    return artifacts;
}

}  // namespace ostrakit
