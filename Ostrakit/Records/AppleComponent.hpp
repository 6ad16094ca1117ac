#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Ostrakit/Records/AppIdentity.hpp"
#include "Ostrakit/Records/AutostartItem.hpp"
#include "Ostrakit/Records/PermissionGrant.hpp"
#include "Ostrakit/Records/SigningInfo.hpp"

namespace velmora::platform {
class SystemRoot;
}

namespace ostrakit {

// Decides whether a path, identity, program, autostart item or grant belongs to the operating system,
// so that actions, cleanup and risk rules leave Apple's own components alone. Three kinds of evidence:
//   - an identifier that begins with "com.apple." (letter case counts) claims Apple, whatever the
//     signature says;
//   - a known signature (present, kind not unknown) decides by itself;
//   - otherwise the location: the path rules, on the real path, lower-cased.
//
// Real paths are resolved inside the system root, so the simulated Mac's /etc, /var and /tmp, which
// link into /private, behave as on a Mac. Holds no state beyond the root; the answers follow the links
// on disk at the moment of the call. Safe from any thread. Nothing fails: unresolvable, relative or
// absent paths simply answer false.
//
// Names for the platform's labels: isAppleComponent(path:) is isAppleComponent(std::string_view),
// isAppleComponent(signing:path:) is isAppleComponent(signing, path), isAppleProgram(of:) is
// isAppleProgram(item), and the identity, item and grant forms are overloads.
class AppleComponent {
  public:
    explicit AppleComponent(std::shared_ptr<const velmora::platform::SystemRoot> root);

    // The real path (links and dot segments resolved) when the item exists; else the path with its dot
    // segments removed. Absent for a path that does not begin with "/".
    std::optional<std::string> canonicalPath(std::string_view path) const;

    // The canonical path, with "/" appended, lower-cased: the form the two path rules take.
    std::optional<std::string> normalizedPath(std::string_view path) const;

    // On a normalised path: inside the system's own folders, the cryptexes and the developer tools, but
    // not /usr/local or the other volumes of the system container.
    static bool isSystemPath(std::string_view normalizedPath);
    // On a normalised path: inside an Xcode bundle ("xcode.app", "xcode-…", "xcode_…", "xcode …") at
    // the top level of /applications.
    static bool isXcodePath(std::string_view normalizedPath);

    bool isAppleComponent(std::string_view path) const;
    // A known signing decides by its kind; otherwise the path rules, and no path is no Apple component.
    bool isAppleComponent(const std::optional<SigningInfo>& signing,
                          const std::optional<std::string>& path) const;
    bool isAppleComponent(const AppIdentity& identity) const;
    // Signed by Apple in the narrower sense of the signature findings: no Xcode rule, App Store only
    // with an Apple bundle identifier.
    bool isAppleSoftware(const AppIdentity& identity) const;
    // The item's program, unless the job hands a script to an interpreter.
    bool isAppleProgram(const AutostartItem& item) const;
    // Something about the item shows it is not Apple's; a property list in a system location outweighs
    // everything.
    bool hasThirdPartyEvidence(const AutostartItem& item) const;
    bool isAppleComponent(const AutostartItem& item) const;
    bool isAppleComponent(const PermissionGrant& grant) const;

  private:
    bool passesPathRules(const std::optional<std::string>& path) const;

    std::shared_ptr<const velmora::platform::SystemRoot> root_;
};

}  // namespace ostrakit
