#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::platform {
class SystemRoot;
}

namespace ostrakit {

class AppleComponent;

// Which application paths belong to which Homebrew cask, read from Homebrew's own files in the
// caskrooms (never by running Homebrew): the links a cask's version folders hold, and the "app"
// artifacts of its install receipt placed into the folder its config.json names.
//
// Keys are application paths made canonical (real path, else with dot segments removed) and
// lowercased; the first caskroom, token and path that claim a key keep it. Nothing here fails:
// missing or unreadable folders and files, broken or truncated JSON and paths holding a NUL byte add
// no keys.
struct HomebrewCaskIndex {
    // One application named by a cask's install receipt: as shipped, and the name or path it was
    // installed as, when the receipt says.
    struct AppArtifact {
        std::string source;
        std::optional<std::string> target;

        friend bool operator==(const AppArtifact&, const AppArtifact&) = default;
    };

    std::map<std::string, std::string> casksByKey;

    // Where Homebrew keeps casks on Apple silicon and on Intel Macs, in that order.
    static const std::vector<std::string>& defaultCaskrooms();

    // `home` is the user's home folder, for "~" in the metadata.
    static HomebrewCaskIndex build(const velmora::platform::SystemRoot& root,
                                   const std::vector<std::string>& caskrooms, std::string_view home);

    // The token of the cask that installed the application at `appPath`.
    std::optional<std::string> cask(const AppleComponent& paths, std::string_view appPath) const;
    // The same for a path already known to be canonical (what the root's realPath gives back).
    std::optional<std::string> caskOfCanonical(std::string_view canonicalPath) const;

    // The real sub-folders of a folder (no links, no names beginning with "."), sorted.
    static std::vector<std::string> subfolderNames(const velmora::platform::SystemRoot& root,
                                                   std::string_view folder);
    // The existing destinations of the ".app" links in the cask's version folders.
    static std::vector<std::string> linkedApps(const velmora::platform::SystemRoot& root,
                                               std::string_view caskFolder);
    // The install receipt's applications, placed into the cask's application folder.
    static std::vector<std::string> receiptApps(const velmora::platform::SystemRoot& root,
                                                std::string_view caskFolder, std::string_view home);

    // Pure readers of Homebrew's JSON. The first non-empty "appdir" of "explicit", "env", "default"
    // in config.json, "~" expanded.
    static std::optional<std::string> appdir(std::string_view configJSON, std::string_view home);
    // The "app" artifacts of every "uninstall_artifacts" entry: strings add an artifact, an object's
    // string "target" names the installed name of the artifact before it.
    static std::vector<AppArtifact> appArtifacts(std::string_view receiptJSON);

    friend bool operator==(const HomebrewCaskIndex&, const HomebrewCaskIndex&) = default;
};

}  // namespace ostrakit
