/*
 * Decides whether paths, identities, autostart items and grants are Apple's own. A path is first
 * made canonical, either as the real path from the SystemRoot or, failing that, by lexical
 * standardisation. normalizedPath then appends "/" and lower-cases it, so that isSystemPath and
 * isXcodePath can test plain prefixes. The record overloads layer identifier checks and signing
 * kind over those rules and end in the signing-and-path form.
 */
#include "Ostrakit/Records/AppleComponent.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "Platform/SystemRoot.hpp"
#include "Shared/AppleIdentifier.hpp"
#include "Support/TextUnicode.hpp"

namespace ostrakit {

using velmora::shared::AppleIdentifier;
using Kind = SigningInfo::Kind;

namespace {

// The path with "." and ".." segments and repeated separators removed, as the platform standardises a
// file path that does not exist; ".." stops at "/".
std::string standardizedPath(std::string_view path) {
    // The parts are views into `path`, so no segment is copied until the result is joined.
    std::vector<std::string_view> parts;
    std::size_t at = 0;
    // `<=` lets the segment after the last slash be read. For example, "/a/../b/./c" yields "",
    // "a", "..", "b", "." and "c"; these are kept as b, c, giving "/b/c".
    while (at <= path.size()) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        const std::string_view part = path.substr(at, end - at);
        if (part == "..") {
            if (!parts.empty()) {
                parts.pop_back();
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = end + 1;
    }
    std::string result;
    for (const std::string_view part : parts) {
        result += '/';
        result += part;
    }
    // When every segment is dropped, as for "/" or "/..", the root remains.
    return result.empty() ? "/" : result;
}

bool isKnown(const std::optional<SigningInfo>& signing) {
    return signing && signing->kind != Kind::unknown;
}

}  // namespace

AppleComponent::AppleComponent(std::shared_ptr<const velmora::platform::SystemRoot> root)
    : root_(std::move(root)) {}

std::optional<std::string> AppleComponent::canonicalPath(std::string_view path) const {
    // A NUL byte would make the system check a shorter path than the one we were given.
    if (!path.starts_with('/') || path.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    // The real path wins whenever the root resolves one; only otherwise is the path standardised
    // lexically, without following links.
    if (auto real = root_->realPath(path)) {
        return real;
    }
    return standardizedPath(path);
}

std::optional<std::string> AppleComponent::normalizedPath(std::string_view path) const {
    const auto canonical = canonicalPath(path);
    if (!canonical) {
        return std::nullopt;
    }
    std::string normalized = *canonical;
    // The trailing slash makes "/system" itself match "/system/", while "/systemx/" still fails.
    if (!normalized.ends_with('/')) {
        normalized += '/';
    }
    return velmora::support::lowercased(normalized);
}

bool AppleComponent::isSystemPath(std::string_view normalizedPath) {
    // The first prefix that matches decides: the cryptexes before the other system volumes, and
    // /usr/local and the other volumes before the wider /usr and /system.
    static constexpr std::array<std::pair<std::string_view, bool>, 7> rules{{
        {"/system/volumes/preboot/cryptexes/", true},
        {"/usr/local/", false},
        {"/system/volumes/", false},
        {"/system/", true},
        {"/usr/", true},
        {"/library/apple/", true},
        {"/library/developer/", true},
    }};
    // Order matters: "/usr/local/bin/" stops at "/usr/local/" and gives false before "/usr/" is
    // tried.
    for (const auto& [prefix, result] : rules) {
        if (normalizedPath.starts_with(prefix)) {
            return result;
        }
    }
    return false;
}

bool AppleComponent::isXcodePath(std::string_view normalizedPath) {
    constexpr std::string_view applications = "/applications/";
    if (!normalizedPath.starts_with(applications)) {
        return false;
    }
    const std::string_view rest = normalizedPath.substr(applications.size());
    const std::string_view component = rest.substr(0, rest.find('/'));
    // For example, "/applications/xcode-beta.app/contents/" has the component "xcode-beta.app" and
    // passes, while "xcodes.app" fails the prefix tests. A normalised path always ends in "/", so
    // find always succeeds here.
    if (!component.ends_with(".app")) {
        return false;
    }
    return component == "xcode.app" || component.starts_with("xcode-") || component.starts_with("xcode_") ||
           component.starts_with("xcode ");
}

bool AppleComponent::passesPathRules(const std::optional<std::string>& path) const {
    if (!path) {
        return false;
    }
    const auto normalized = normalizedPath(*path);
    return normalized && (isSystemPath(*normalized) || isXcodePath(*normalized));
}

bool AppleComponent::isAppleComponent(std::string_view path) const {
    if (!path.starts_with('/')) {
        return false;
    }
    return passesPathRules(std::string(path));
}

bool AppleComponent::isAppleComponent(const std::optional<SigningInfo>& signing,
                                      const std::optional<std::string>& path) const {
    // A known signing overrides location: a Developer ID binary under /system/ is still not
    // Apple's.
    if (isKnown(signing)) {
        return signing->kind == Kind::apple;
    }
    return passesPathRules(path);
}

bool AppleComponent::isAppleComponent(const AppIdentity& identity) const {
    // An Apple bundle identifier claims Apple before the signature is consulted.
    if (identity.bundleID && AppleIdentifier::isApple(*identity.bundleID)) {
        return true;
    }
    return isAppleComponent(identity.signing, identity.path);
}

bool AppleComponent::isAppleSoftware(const AppIdentity& identity) const {
    switch (identity.signing.kind) {
        case Kind::apple:
            return true;
        case Kind::appStore:
            return identity.bundleID && AppleIdentifier::isApple(*identity.bundleID);
        // Only for an unknown signing is location consulted, and then only the system rule, not
        // the Xcode one.
        case Kind::unknown: {
            if (!identity.path) {
                return false;
            }
            const auto normalized = normalizedPath(*identity.path);
            return normalized && isSystemPath(*normalized);
        }
        case Kind::developerID:
        case Kind::development:
        case Kind::adHoc:
        case Kind::unsigned_:
            return false;
    }
    // Reached only for a kind value outside the enumerators listed above.
    return false;
}

bool AppleComponent::isAppleProgram(const AutostartItem& item) const {
    // A job that runs an interpreter is never counted as Apple's program, whatever the
    // interpreter's signature.
    if (item.launchesInterpreter) {
        return false;
    }
    return isAppleComponent(item.programSigning, item.program);
}

bool AppleComponent::hasThirdPartyEvidence(const AutostartItem& item) const {
    if (!item.plistPath) {
        return false;
    }
    // A property list inside a system location or Xcode bundle rules out third-party evidence
    // entirely.
    if (item.plistPath->starts_with('/') && passesPathRules(item.plistPath)) {
        return false;
    }
    if (item.launchesInterpreter) {
        return true;
    }
    // An absent or unknown program signing is not evidence either way.
    return isKnown(item.programSigning) && item.programSigning->kind != Kind::apple;
}

bool AppleComponent::isAppleComponent(const AutostartItem& item) const {
    // With a property list, the owner counts only by signing and path, not by bundle identifier,
    // and any third-party evidence cancels the claim.
    if (item.plistPath) {
        const bool claimsApple = AppleIdentifier::isApple(item.label) ||
                                 (item.owner && isAppleComponent(item.owner->signing, item.owner->path));
        return claimsApple && !hasThirdPartyEvidence(item);
    }
    // Without a property list, the label alone suffices; otherwise the full identity check, bundle
    // identifier included, decides.
    if (AppleIdentifier::isApple(item.label)) {
        return true;
    }
    return item.owner && isAppleComponent(*item.owner);
}

bool AppleComponent::isAppleComponent(const PermissionGrant& grant) const {
    // clientID is tried both as an identifier and as a path; the path form answers false unless it
    // starts with "/".
    return isAppleComponent(grant.client) || AppleIdentifier::isApple(grant.clientID) ||
           isAppleComponent(std::string_view(grant.clientID));
}

}  // namespace ostrakit
