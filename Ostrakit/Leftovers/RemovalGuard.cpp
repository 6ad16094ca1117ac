/*
 * Decides whether a path may be trashed by running inspect's numbered checks in order: the first
 * failing check returns its reason, and only the two allowing exits in steps 10 and 12 yield the
 * item's identity. A StatusReader built inside inspect caches each path's identity, so the item,
 * its ancestors, the protected paths and the anchor folders are each looked up once per call. The
 * blockingReason overloads turn an inspection into an optional reason, and the candidate overload
 * also compares the recorded identity.
 */
#include "Ostrakit/Leftovers/RemovalGuard.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <vector>

#include "Ostrakit/Foundation/PathComponents.hpp"
#include "Ostrakit/Leftovers/BundleIdentifierRules.hpp"
#include "Platform/SystemRoot.hpp"
#include "Shared/AppleIdentifier.hpp"
#include "Support/TextUnicode.hpp"

namespace ostrakit {

using velmora::support::lowercased;

namespace {

// Device and inode alone decide, so the same folder reached under another spelling or a second
// name matches.
bool sameItem(const FileIdentity& a, const FileIdentity& b) {
    return a.device == b.device && a.inode == b.inode;
}

// lstat results within one inspection: the tables share most of their ancestors. Nothing outlives the
// call, so every verdict still reads the disk as it is.
class StatusReader {
  public:
    explicit StatusReader(const velmora::platform::SystemRoot& root) : root_(root) {}

    // An absent result is cached too. The returned reference stays valid because later std::map
    // insertions do not move existing nodes.
    const std::optional<FileIdentity>& identity(const std::string& path) {
        auto found = known_.find(path);
        if (found == known_.end()) {
            found = known_.emplace(path, FileIdentity::atPath(root_, path)).first;
        }
        return found->second;
    }

    // The identities of "/" and every ancestor down to the folder itself, as far as they exist.
    void appendChain(const std::string& folder, std::vector<FileIdentity>& out) {
        // A folder path that cannot be split into components adds nothing.
        const auto components = absolutePathComponents(folder).value_or(std::vector<std::string>{});
        for (const std::string& ancestor : ancestorPaths(components)) {
            if (const auto& found = identity(ancestor)) {
                out.push_back(*found);
            }
        }
    }

  private:
    const velmora::platform::SystemRoot& root_;
    std::map<std::string, std::optional<FileIdentity>> known_;
};

RemovalGuard::Inspection blocked(std::string_view reason) {
    return RemovalGuard::Inspection{std::string(reason)};
}

}  // namespace

RemovalGuard::Inspection RemovalGuard::inspect(std::string_view path,
                                               const std::optional<std::string>& appleIdentifier) const {
    // 1. A path that could mean something else than it says.
    const auto components =
        path.find('\0') == std::string_view::npos ? absolutePathComponents(path) : std::nullopt;
    // A NUL inside the path is refused, since the C calls below would read the path only up to it.
    if (!components) {
        return blocked(invalidPath);
    }
    std::vector<std::string> lowered;
    lowered.reserve(components->size());
    for (const std::string& component : *components) {
        lowered.push_back(lowercased(component));
    }

    // 2. Protected by name, in any letter case.
    const std::vector<std::string> protectedPaths = layout_.protectedPaths();
    for (const std::string& protectedPath : protectedPaths) {
        const auto guarded = absolutePathComponents(protectedPath);
        if (!guarded || guarded->size() > lowered.size()) {
            continue;
        }
        // The match works on whole components in any case. With "/System" protected,
        // "/system/Library/x" and "/System" itself are blocked, but "/Systemx" is not.
        bool inside = true;
        for (std::size_t i = 0; i < guarded->size() && inside; ++i) {
            inside = lowercased((*guarded)[i]) == lowered[i];
        }
        if (inside) {
            return blocked(protectedPlace);
        }
    }

    // 3. The item itself, not followed.
    StatusReader status(layout_.root());
    const std::string itemPath(path);
    const auto item = status.identity(itemPath);
    if (!item) {
        return blocked(missing);
    }
    if (item->type == FileIdentity::Kind::symbolicLink) {
        return blocked(symbolicLink);
    }
    const bool isDirectory = item->type == FileIdentity::Kind::directory;

    // 4. Every ancestor, root first, the item last.
    const std::vector<std::string> chain = ancestorPaths(*components);
    // The chain holds "/" first and the item last, so the parent is the second-to-last entry. Any
    // component that vanished blocks the path.
    std::vector<FileIdentity> ancestors;
    for (const std::string& ancestor : chain) {
        const auto& found = status.identity(ancestor);
        if (!found) {
            return blocked(missing);
        }
        ancestors.push_back(*found);
    }

    // 5. Protected by identity: a protected folder under another name.
    for (const std::string& protectedPath : protectedPaths) {
        // A protected path that does not exist is skipped.
        const auto& guarded = status.identity(protectedPath);
        if (guarded && std::any_of(ancestors.begin(), ancestors.end(),
                                   [&](const FileIdentity& a) { return sameItem(a, *guarded); })) {
            return blocked(protectedPlace);
        }
    }

    // 6. No link on the way: the parent's real path is the parent (letter case aside).
    const std::string& parent = chain[chain.size() - 2];
    // If any ancestor is a link, the resolved parent differs. For example, "/tmp/x" resolves its
    // parent to "/private/tmp", which is not "/tmp", so it is blocked.
    const auto realParent = layout_.root().realPath(parent);
    if (!realParent || lowercased(*realParent) != lowercased(parent)) {
        return blocked(symbolicLinkInPath);
    }

    // 7.
    if (components->back().starts_with('.')) {
        return blocked(hiddenEntry);
    }

    // 8. Another volume mounted here.
    const FileIdentity& parentIdentity = ancestors[ancestors.size() - 2];
    // A device different from the parent's means the item is the root of another mounted volume.
    if (item->device != parentIdentity.device) {
        return blocked(mountPoint);
    }

    // 9. A location or application folder, or anything above one.
    std::vector<FileIdentity> anchors;
    // Anchors hold every location and application folder together with all their ancestors, so for
    // example the Library folder itself, or "/", is refused.
    const std::vector<LeftoverLocation> locations = layout_.leftoverLocations();
    const std::vector<std::string> applicationFolders = layout_.applicationFolders();
    for (const LeftoverLocation& location : locations) {
        status.appendChain(location.directory, anchors);
    }
    for (const std::string& folder : applicationFolders) {
        status.appendChain(folder, anchors);
    }
    if (std::any_of(anchors.begin(), anchors.end(), [&](const FileIdentity& a) { return sameItem(a, *item); })) {
        return blocked(outsideAllowedPlaces);
    }

    // 10. An entry directly inside a leftover location.
    for (const LeftoverLocation& location : locations) {
        // The location is recognised by identity and only as the direct parent.
        const auto& directory = status.identity(location.directory);
        if (!directory || !sameItem(*directory, parentIdentity)) {
            continue;
        }
        const std::string& name = components->back();
        if (!isAppleIdentifier(name)) {
            return Inspection{*item};
        }
        const auto embedded = embeddedAppleIdentifier(name);
        if (embedded && appleIdentifier && isIdentifier(*embedded, *appleIdentifier)) {
            return Inspection{*item};
        }
        // The first location that is the parent decides, and the loop does not go on to the
        // others.
        return blocked(appleEntry);
    }

    // 11.
    if (!isDirectory) {
        // Only a bundle can still pass, and a bundle is a directory.
        return blocked(outsideAllowedPlaces);
    }

    // 12. An application bundle at most four levels inside an application folder.
    if (!lowered.back().ends_with(".app")) {
        return blocked(outsideAllowedPlaces);
    }
    std::vector<FileIdentity> folders;
    for (const std::string& folder : applicationFolders) {
        if (const auto& found = status.identity(folder)) {
            folders.push_back(*found);
        }
    }
    const std::size_t count = components->size();
    // Ancestors run from "/" to the item, so the ancestor at k is the folder with k components,
    // and depth counts the components from it down to the item. For "/Applications/A/Foo.app",
    // count is 3 and the folder sits at k = 1, so the depth is 2. A bundle five levels down is
    // refused.
    for (std::size_t k = 0; k + 1 < ancestors.size(); ++k) {
        if (std::none_of(folders.begin(), folders.end(),
                         [&](const FileIdentity& f) { return sameItem(f, ancestors[k]); })) {
            continue;
        }
        const std::size_t depth = count - k;
        if (depth < 1 || depth > 4) {
            return blocked(outsideAllowedPlaces);
        }
        // Every folder between the application folder and the bundle must be neither hidden nor a
        // bundle itself, so "/Applications/Foo.app/Contents/Bar.app" is refused.
        for (std::size_t i = k; i + 1 < count; ++i) {
            if ((*components)[i].starts_with('.') || lowered[i].ends_with(".app")) {
                return blocked(outsideAllowedPlaces);
            }
        }
        // The outermost application folder among the ancestors decides.
        return Inspection{*item};
    }
    return blocked(outsideAllowedPlaces);
}

std::optional<std::string> RemovalGuard::blockingReason(std::string_view path) const {
    const Inspection inspection = inspect(path, std::nullopt);
    return inspection.isAllowed() ? std::nullopt : std::optional<std::string>(*inspection.reason());
}

std::optional<std::string> RemovalGuard::blockingReason(std::string_view path, const InstalledApp& app) const {
    const Inspection inspection = inspect(path, appleIdentifier(app));
    return inspection.isAllowed() ? std::nullopt : std::optional<std::string>(*inspection.reason());
}

std::optional<std::string> RemovalGuard::blockingReason(const LeftoverCandidate& candidate,
                                                        const std::optional<InstalledApp>& app) const {
    const Inspection inspection = inspect(candidate.path, app ? appleIdentifier(*app) : std::nullopt);
    if (!inspection.isAllowed()) {
        return *inspection.reason();
    }
    // The comparison uses FileIdentity's own inequality rather than sameItem, so a different type
    // counts as a replacement as well.
    if (!candidate.identity || *candidate.identity != *inspection.identity()) {
        return std::string(replaced);
    }
    return std::nullopt;
}

std::optional<std::string> RemovalGuard::appleIdentifier(const InstalledApp& app) const {
    // The prefix is compared against the lower-cased identifier, so any letter case passes.
    if (!isAppleOrAppStoreApp(app) || !app.bundleID ||
        !lowercased(*app.bundleID).starts_with(velmora::shared::AppleIdentifier::prefix)) {
        return std::nullopt;
    }
    return removableAppleIdentifier(app, layout_.systemAppIdentities().identifiers);
}

}  // namespace ostrakit
