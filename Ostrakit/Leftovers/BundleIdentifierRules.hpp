#pragma once

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "Ostrakit/Records/InstalledApp.hpp"

namespace ostrakit {

// How Library entry names are read as bundle identifiers: which are Apple's, which belong to a common
// framework rather than an application, what the vendor label is, how group containers are named. Pure
// functions of texts and records.
//
// "Begins with" is a plain prefix test of the characters as written; lower-casing is full Unicode
// lower-casing; the labels of a text are its parts between the dots.

// Code-hosting services, never taken as a vendor.
inline constexpr std::array<std::string_view, 7> hostingPlatformWords{
    "github", "gitlab", "bitbucket", "sourceforge", "googlecode", "codeberg", "apple"};

// Prefixes of identifiers that belong to Apple besides "com.apple.".
inline constexpr std::array<std::string_view, 7> applePrefixes{
    "is.workflow.", "developer.apple.", "org.swift.", "org.cups.", "org.llvm.", "org.webkit.", "edu.mit.kerberos"};

// Prefixes of identifiers of frameworks and libraries that many applications carry.
inline constexpr std::array<std::string_view, 17> libraryIdentifierPrefixes{
    "org.sparkle-project.", "com.electron.", "com.github.electron", "com.squirrel.", "com.breakpad.",
    "org.chromium.",        "com.tremwick.", "com.segment.",        "io.sentry.",    "com.crashlytics.",
    "com.google.firebase",  "com.bugsnag.",  "org.python.",         "org.nodejs.",   "org.mozilla.",
    "com.oracle.java",      "net.java."};

// Signed by Apple, or signed for the App Store and installed from it.
bool isAppleOrAppStoreApp(const InstalledApp& app);

// The lower-cased identifier of an Apple application that the user installed and may remove with its
// data: it begins with "com.apple.", isAppleOrAppStoreApp holds, and it is none of the system's own.
std::optional<std::string> removableAppleIdentifier(const InstalledApp& app,
                                                    const std::set<std::string>& systemIdentifiers);

// The Apple identifier inside a name: the lower-cased name when it begins with "com.apple.", else what
// follows its first or second dot when that does ("group.com.apple.notes", "ABCDE12345.com.apple.x").
std::optional<std::string> embeddedAppleIdentifier(std::string_view name);

// An embedded Apple identifier, a label that is exactly "apple", or one of the Apple prefixes at the
// start or after a dot.
bool isAppleIdentifier(std::string_view name);

// Equal, or the identifier continues the owner after a "." and the owner has at least three labels
// (so "com.foo" owns only itself). Both lower-cased by the caller.
bool isIdentifier(std::string_view identifier, std::string_view owner);

// The second label of a lower-cased identifier with at least three non-empty labels, when it has at
// least four characters and is no hosting platform ("com.vendorname.app" → "vendorname").
std::optional<std::string> vendorLabel(std::string_view identifier);

// At least three non-empty labels of ASCII letters, digits, "-" and "_", the first of 2 to 10
// lower-case letters or digits.
bool looksLikeBundleIdentifier(std::string_view name);

// Begins, lower-cased, with one of the library prefixes.
bool isLibraryIdentifier(std::string_view identifier);

// The name of a group container: a team identifier (ten upper-case ASCII letters or digits) with the
// rest after its first dot, or "group." with what follows.
struct GroupContainerName {
    struct Team {
        std::string team;
        std::string rest;
        friend bool operator==(const Team&, const Team&) = default;
    };
    struct Group {
        std::string rest;
        friend bool operator==(const Group&, const Group&) = default;
    };

    std::variant<Team, Group> value;

    static std::optional<GroupContainerName> parse(std::string_view name);

    friend bool operator==(const GroupContainerName&, const GroupContainerName&) = default;
};

}  // namespace ostrakit
