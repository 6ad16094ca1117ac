/*
 * Implements the naming rules for Library entries as free functions over text, built on one
 * splitter into dot-separated labels and a few ASCII character classes. Apple detection tries an
 * embedded Apple identifier first, then a lone "apple" label, then the other Apple prefixes. The
 * ownership, vendor and shape tests each count labels differently, keeping or dropping empty ones.
 */
#include "Ostrakit/Leftovers/BundleIdentifierRules.hpp"

#include <algorithm>
#include <vector>

#include "Shared/AppleIdentifier.hpp"
#include "Support/TextUnicode.hpp"

namespace ostrakit {

using velmora::shared::AppleIdentifier;
using velmora::support::lowercased;

namespace {

// Splits at every dot. With keepEmpty false, the empty parts from "a..b" or from a leading or
// trailing dot are dropped, so "a..b" gives two labels instead of three. An empty text gives one
// empty label when empty ones are kept, and none otherwise.
std::vector<std::string_view> labels(std::string_view text, bool keepEmpty) {
    std::vector<std::string_view> parts;
    std::size_t at = 0;
    while (true) {
        const std::size_t dot = text.find('.', at);
        const std::string_view part = text.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at);
        if (keepEmpty || !part.empty()) {
            parts.push_back(part);
        }
        if (dot == std::string_view::npos) {
            return parts;
        }
        at = dot + 1;
    }
}

// These classes are ASCII only, so a byte of a multibyte UTF-8 character never counts as a letter
// or digit.
bool isAsciiLowerOrDigit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool isAsciiUpperOrDigit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isAsciiLetterOrDigit(char c) {
    return isAsciiLowerOrDigit(c) || (c >= 'A' && c <= 'Z');
}

}  // namespace

bool isAppleOrAppStoreApp(const InstalledApp& app) {
    return app.signing.kind == SigningInfo::Kind::apple ||
           (app.signing.kind == SigningInfo::Kind::appStore && app.origin.is<AppOrigin::AppStore>());
}

std::optional<std::string> removableAppleIdentifier(const InstalledApp& app,
                                                    const std::set<std::string>& systemIdentifiers) {
    if (!app.bundleID) {
        return std::nullopt;
    }
    std::string identifier = lowercased(*app.bundleID);
    // The identifier is lower-cased before it is looked up in systemIdentifiers, so only
    // lower-cased entries of that set can match.
    if (!identifier.starts_with(AppleIdentifier::prefix) || !isAppleOrAppStoreApp(app) ||
        systemIdentifiers.contains(identifier)) {
        return std::nullopt;
    }
    return identifier;
}

std::optional<std::string> embeddedAppleIdentifier(std::string_view name) {
    std::string rest = lowercased(name);
    if (rest.starts_with(AppleIdentifier::prefix)) {
        return rest;
    }
    // Drops at most two leading labels, so "group.com.apple.notes" is found after one drop; a
    // deeper Apple identifier is not looked for.
    for (int drop = 0; drop < 2; ++drop) {
        const std::size_t dot = rest.find('.');
        if (dot == std::string::npos) {
            return std::nullopt;
        }
        rest.erase(0, dot + 1);
        if (rest.starts_with(AppleIdentifier::prefix)) {
            return rest;
        }
    }
    return std::nullopt;
}

bool isAppleIdentifier(std::string_view name) {
    if (embeddedAppleIdentifier(name)) {
        return true;
    }
    const std::string lower = lowercased(name);
    // A label exactly "apple" matches anywhere, as in "org.apple.tool", while "applesauce" does
    // not.
    for (const std::string_view label : labels(lower, false)) {
        if (label == "apple") {
            return true;
        }
    }
    // Each prefix counts at the start or right after a dot, so "x.org.swift.y" matches.
    // "edu.mit.kerberos" has no trailing dot, so "edu.mit.kerberos5" matches too.
    return std::any_of(applePrefixes.begin(), applePrefixes.end(), [&](std::string_view prefix) {
        return lower.starts_with(prefix) || lower.find("." + std::string(prefix)) != std::string::npos;
    });
}

bool isIdentifier(std::string_view identifier, std::string_view owner) {
    if (identifier == owner) {
        return true;
    }
    // Owner labels are counted with empty ones kept. Requiring a dot right after the owner keeps
    // "com.foo.app" from owning "com.foo.apple".
    return labels(owner, true).size() >= 3 && identifier.size() > owner.size() && identifier.starts_with(owner) &&
           identifier[owner.size()] == '.';
}

std::optional<std::string> vendorLabel(std::string_view identifier) {
    const std::string lower = lowercased(identifier);
    const auto parts = labels(lower, false);
    // The vendor label's length is counted in graphemes: "com.ibm.app" fails by length (3), and
    // "com.github.x" fails as a hosting platform.
    if (parts.size() < 3 || velmora::support::graphemeCount(parts[1]) < 4 ||
        std::find(hostingPlatformWords.begin(), hostingPlatformWords.end(), parts[1]) != hostingPlatformWords.end()) {
        return std::nullopt;
    }
    return std::string(parts[1]);
}

bool looksLikeBundleIdentifier(std::string_view name) {
    // Empty labels are kept so that "com..foo" or a trailing dot fails the non-empty test instead
    // of vanishing. The first label is checked byte by byte for ASCII lower case or digits only;
    // the other labels also allow upper case, "-" and "_".
    const auto parts = labels(name, true);
    if (parts.size() < 3 || parts[0].size() < 2 || parts[0].size() > 10 ||
        !std::all_of(parts[0].begin(), parts[0].end(), isAsciiLowerOrDigit)) {
        return false;
    }
    return std::all_of(parts.begin(), parts.end(), [](std::string_view label) {
        return !label.empty() && std::all_of(label.begin(), label.end(), [](char c) {
            return isAsciiLetterOrDigit(c) || c == '-' || c == '_';
        });
    });
}

bool isLibraryIdentifier(std::string_view identifier) {
    const std::string lower = lowercased(identifier);
    return std::any_of(libraryIdentifierPrefixes.begin(), libraryIdentifierPrefixes.end(),
                       [&](std::string_view prefix) { return lower.starts_with(prefix); });
}

std::optional<GroupContainerName> GroupContainerName::parse(std::string_view name) {
    constexpr std::string_view groupPrefix = "group.";
    // A bare "group." is no name; anything after it, even with more dots, becomes the rest
    // unchecked.
    if (name.starts_with(groupPrefix)) {
        if (name.size() == groupPrefix.size()) {
            return std::nullopt;
        }
        return GroupContainerName{Group{std::string(name.substr(groupPrefix.size()))}};
    }
    const std::size_t dot = name.find('.');
    if (dot == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view team = name.substr(0, dot);
    const std::string_view rest = name.substr(dot + 1);
    // Splits at the first dot only. The team must be exactly ten upper-case ASCII letters or
    // digits, and the rest must not be empty: "ABCDE12345.com.x" parses, "abcde12345.x" does not.
    if (team.empty() || rest.empty() || team.size() != 10 ||
        !std::all_of(team.begin(), team.end(), isAsciiUpperOrDigit)) {
        return std::nullopt;
    }
    return GroupContainerName{Team{std::string(team), std::string(rest)}};
}

}  // namespace ostrakit
