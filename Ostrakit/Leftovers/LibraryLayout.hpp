#pragma once

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Ostrakit/Leftovers/LeftoverLocation.hpp"

namespace velmora::platform {
class SystemRoot;
}

namespace ostrakit {

// Bundle identifiers (lower-cased) and names (display names and bundle folder names, as written) of the
// system's own applications.
struct SystemAppIdentities {
    std::set<std::string> identifiers;
    std::set<std::string> names;

    friend bool operator==(const SystemAppIdentities&, const SystemAppIdentities&) = default;
};

// Where the leftover and orphan analysis looks for application data and what it must never touch:
// every folder table is derived from the user's home and the system root, so the whole analysis can be
// pointed at a scratch tree.
//
// Both are Mac paths; the files are reached through the SystemRoot, so every listing, status and
// identity is that of the real item in the simulated Mac. `systemRoot` is "/" except where a test lays
// a second system below a folder. Nothing is cached: every table is computed on each call and
// systemAppIdentities reads the disk each time.
class LibraryLayout {
  public:
    // The console user's home and the system root "/" (the platform's init()). Throws SystemRootError
    // when the root names no console user.
    static LibraryLayout current(std::shared_ptr<const velmora::platform::SystemRoot> root);

    // Both paths normalised: the canonical form (the real path when it resolves, else the standardised
    // path; a relative path unchanged), then one trailing "/" removed unless the path is "/".
    LibraryLayout(std::shared_ptr<const velmora::platform::SystemRoot> root, std::string_view home,
                  std::string_view systemRoot = "/");

    const std::string& home() const { return home_; }
    const std::string& systemRoot() const { return systemRoot_; }
    const velmora::platform::SystemRoot& root() const { return *root_; }
    const std::shared_ptr<const velmora::platform::SystemRoot>& sharedRoot() const { return root_; }

    // A relative path below the system root; "/" + path when the root is "/".
    std::string underSystemRoot(std::string_view relative) const;
    // home + "/Library/" + path.
    std::string underUserLibrary(std::string_view relative) const;

    // The 14 locations, in their fixed order: first the user's, then the system-wide ones.
    std::vector<LeftoverLocation> leftoverLocations() const;
    // /Applications, then ~/Applications.
    std::vector<std::string> applicationFolders() const;
    std::vector<std::string> systemApplicationFolders() const;
    std::vector<std::string> componentFolders() const;
    std::vector<std::string> audioPlugInFolders() const;
    // 13 system paths, then 17 below the user's Library. The last is a file, the others are folders.
    std::vector<std::string> protectedPaths() const;

    // The path begins with the system root's Library folder followed by "/" (letter case counts).
    bool isSystemWide(std::string_view path) const;

    // Identifiers and names of the applications in the system application folders (real folders only,
    // not links); unreadable folders and Info.plists contribute less, nothing fails.
    SystemAppIdentities systemAppIdentities() const;

    friend bool operator==(const LibraryLayout& a, const LibraryLayout& b);

  private:
    std::shared_ptr<const velmora::platform::SystemRoot> root_;
    std::string home_;
    std::string systemRoot_;
};

}  // namespace ostrakit
