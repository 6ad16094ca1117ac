/*
 * Table-driven checks of the pure bundle identifier rules used by the leftovers code. They cover
 * whether one identifier is owned by another, how a list of owner identifiers is normalised and
 * searched, which names count as Apple's or as a shared library's, how a vendor label is taken
 * from an identifier, which strings pass as bundle identifiers, and how group container folder
 * names are parsed. Each table pairs an input with its expected result. Each loop streams the
 * input into the failure message, so a failing row names itself.
 */
#include <gtest/gtest.h>

#include "Ostrakit/Leftovers/BundleIDOwnership.hpp"
#include "Ostrakit/Leftovers/BundleIdentifierRules.hpp"

namespace ostrakit {
namespace {

// Ownership is by whole labels. "com.foo.app.helper" lies under "com.foo.app", but
// "com.foo.application" does not, because the prefix is not followed by a dot. An owner of only
// two labels matches nothing but the identical identifier. Ownership never runs upward from a
// child to its parent.
TEST(BundleIdentifierRules, OwnershipOfIdentifiers) {
    struct Case {
        const char* identifier;
        const char* owner;
        bool owned;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"com.foo.app.helper", "com.foo.app", true},
             {"com.foo.application", "com.foo.app", false},
             {"com.foo.x", "com.foo", false},  // a two-label owner owns only itself
             {"com.foo", "com.foo", true},
             {"com.foo.app", "com.foo.app.helper", false},
         }) {
        EXPECT_EQ(isIdentifier(c.identifier, c.owner), c.owned) << c.identifier << " / " << c.owner;
    }

    // The input mixes case, duplicates and malformed entries. The expected list is lowercased and
    // deduplicated, and it drops "foo", "com..foo" (an empty label) and "com.foo." (a trailing
    // dot). Longer identifiers come first and equal lengths are alphabetical, so "org.a.c"
    // precedes "org.b.c".
    const BundleIDOwnership ownership({"com.foo.app", "COM.foo.app.PRO", "foo", "com..foo", "com.foo.", "com.foo",
                                       "com.foo.app", "org.b.c", "org.a.c"});
    EXPECT_EQ(ownership.identifiers,
              (std::vector<std::string>{"com.foo.app.pro", "com.foo.app", "com.foo", "org.a.c", "org.b.c"}));
    // owner() must return the most specific owner: "com.foo.app.pro.cache" goes to the Pro
    // identifier, not to "com.foo.app". Lookup ignores case. "com.foo" owns only itself, so
    // "com.foo.other" gets no owner. An empty identifier also yields nullopt.
    const std::vector<std::pair<const char*, std::optional<std::string>>> owners = {
        {"com.foo.app.pro.cache", "com.foo.app.pro"},
        {"com.foo.app.cache", "com.foo.app"},
        {"COM.Foo.App.Cache", "com.foo.app"},
        {"com.foo.app", "com.foo.app"},
        {"com.foo", "com.foo"},
        {"com.foo.other", std::nullopt},
        {"com.foo.application", std::nullopt},
        {"org.a.c.d.e", "org.a.c"},
        {"", std::nullopt},
    };
    for (const auto& [identifier, owner] : owners) {
        EXPECT_EQ(ownership.owner(identifier), owner) << identifier;
    }
}

TEST(BundleIdentifierRules, OwnershipFromInstalledAppsLeavesOutTheSystemsOwnAppleApps) {
    // Builds a minimal record whose path is derived from the identifier; nothing else matters to
    // these rules.
    const auto app = [](std::string identifier, SigningInfo::Kind kind, AppOrigin origin = AppOrigin::Direct{}) {
        InstalledApp made;
        made.path = "/Applications/" + identifier + ".app";
        made.bundleID = identifier;
        made.signing.kind = kind;
        made.origin = std::move(origin);
        return made;
    };
    using K = SigningInfo::Kind;
    const std::vector<InstalledApp> apps = {
        app("de.foo.app", K::developerID),
        app("com.apple.iWork.Pages", K::apple),
        app("com.apple.Notes", K::apple),          // the system's own
        app("com.apple.Fake", K::developerID),     // claims Apple, is not
        app("com.apple.Store", K::appStore, AppOrigin::AppStore{}),
        app("com.apple.Sideloaded", K::appStore),  // App Store signature, not from the store
    };
    InstalledApp unnamed;
    unnamed.path = "/Applications/Ohne.app";
    // The unnamed app has no bundle identifier and must add nothing. The second argument lists the
    // system's own identifiers, already lowercased, which are kept out.
    const BundleIDOwnership ownership([&] {
        auto all = apps;
        all.push_back(unnamed);
        return all;
    }(), {"com.apple.notes"});
    // Notes is left out as a system identifier. "com.apple.Fake" is left out because it has an
    // Apple-looking identifier without an Apple signature. "com.apple.Sideloaded" is left out
    // because it has an App Store signature but not an App Store origin. Apple-signed Pages, the
    // store-origin app and the third-party app remain.
    EXPECT_EQ(ownership.identifiers,
              (std::vector<std::string>{"com.apple.iwork.pages", "com.apple.store", "de.foo.app"}));
    // An Apple-signed app gets its lowercased identifier back unless that identifier is in the
    // system list, in which case there is nothing removable.
    EXPECT_EQ(removableAppleIdentifier(apps[1], {"com.apple.notes"}), "com.apple.iwork.pages");
    EXPECT_EQ(removableAppleIdentifier(apps[2], {"com.apple.notes"}), std::nullopt);
    // The signature kind alone is not enough: apps[5] is App Store signed but has the default
    // direct origin, so it fails.
    EXPECT_TRUE(isAppleOrAppStoreApp(apps[4]));
    EXPECT_FALSE(isAppleOrAppStoreApp(apps[5]));
}

// embeddedAppleIdentifier strips a "group." or team prefix and accepts at most two leading labels
// before "com.apple.": "a.b.com.apple.x" matches, "a.b.c.com.apple.x" does not. The label must be
// exactly "apple", so "com.applesoft.x" fails.
TEST(BundleIdentifierRules, AppleAndLibraryIdentifiers) {
    const std::vector<std::pair<const char*, std::optional<std::string>>> embedded = {
        {"com.apple.Safari", "com.apple.safari"},
        {"group.com.apple.notes", "com.apple.notes"},
        {"ABCDE12345.com.apple.x", "com.apple.x"},
        {"a.b.com.apple.x", "com.apple.x"},
        {"a.b.c.com.apple.x", std::nullopt},
        {"com.applesoft.x", std::nullopt},
        {"apple", std::nullopt},
    };
    for (const auto& [name, expected] : embedded) {
        EXPECT_EQ(embeddedAppleIdentifier(name), expected) << name;
    }
    // isAppleIdentifier is broader: "apple" as a whole label anywhere matches, while "pineapple"
    // does not. The other namespaces count only as the listed prefixes, without regard to case, so
    // "ORG.SWIFT.x" passes while "com.foo.swift.x" fails.
    const std::vector<std::pair<const char*, bool>> apple = {
        {"com.apple.x", true},          {"group.com.apple.x", true},     {"org.apple.whatever", true},
        {"com.foo.apple.bar", true},    {"is.workflow.my-app", true},    {"group.is.workflow.x", true},
        {"edu.mit.kerberos.cache", true}, {"developer.apple.wwdc", true}, {"ORG.SWIFT.x", true},
        {"com.applesoft.x", false},     {"com.foo.pineapple", false},    {"com.foo.swift.x", false},
    };
    for (const auto& [name, expected] : apple) {
        EXPECT_EQ(isAppleIdentifier(name), expected) << name;
    }
    // Library prefixes are matched without regard to case. Another identifier under the same
    // vendor, or a lookalike label, is not a library.
    const std::vector<std::pair<const char*, bool>> library = {
        {"org.sparkle-project.Sparkle", true}, {"com.github.electron.framework", true},
        {"COM.Crashlytics.data", true},        {"com.google.firebase", true},
        {"com.google.chrome", false},          {"io.sentryish.x", false},
    };
    for (const auto& [name, expected] : library) {
        EXPECT_EQ(isLibraryIdentifier(name), expected) << name;
    }
}

// vendorLabel lowercases the second label after empty labels are dropped. It needs at least three
// labels ("com.vendor" fails) and rejects a three-letter label like "abc". The third row yields
// nothing despite its long second label. Non-ASCII letters are kept as they are.
TEST(BundleIdentifierRules, VendorLabelsAndIdentifierShapes) {
    const std::vector<std::pair<const char*, std::optional<std::string>>> vendors = {
        {"com.vendorname.app", "vendorname"},
        {"COM.VendorName.App", "vendorname"},
        {"io.github.user.app", std::nullopt},
        {"com.abc.app", std::nullopt},
        {"com.vendor", std::nullopt},
        {"com..vendor.app", "vendor"},  // empty labels are dropped: com, vendor, app
        {"com.wörk.app", "wörk"},
    };
    for (const auto& [identifier, expected] : vendors) {
        EXPECT_EQ(vendorLabel(identifier), expected) << identifier;
    }
    // A bundle identifier shape needs at least three non-empty labels and no trailing dot, with
    // ASCII only. The first label must be lowercase and neither one letter ("a") nor eleven
    // ("abcdefghijk"); digits are allowed in it. Later labels may hold uppercase letters, hyphens
    // and underscores.
    const std::vector<std::pair<const char*, bool>> shapes = {
        {"com.foo.bar", true},  {"org.foo-bar.baz_qux", true}, {"de2.Foo.Bar", true},
        {"Com.foo.bar", false}, {"com.foo", false},            {"com..bar", false},
        {"a.foo.bar", false},   {"com.föo.bar", false},        {"abcdefghijk.foo.bar", false},
        {"com.foo.bar.", false},
    };
    for (const auto& [name, expected] : shapes) {
        EXPECT_EQ(looksLikeBundleIdentifier(name), expected) << name;
    }
}

// parse accepts a lowercase "group." prefix with a non-empty rest, or a ten-character
// uppercase-or-digit team ID, a dot and a non-empty rest. A capitalised prefix, a lowercase or
// nine-character team ID, an empty rest, a missing dot or a leading dot all yield nullopt.
TEST(BundleIdentifierRules, GroupContainerNames) {
    using G = GroupContainerName;
    const std::vector<std::pair<const char*, std::optional<G>>> cases = {
        {"group.com.foo.shared", G{G::Group{"com.foo.shared"}}},
        {"ABCDE12345.com.foo", G{G::Team{"ABCDE12345", "com.foo"}}},
        {"ABCDE12345.x.y.z", G{G::Team{"ABCDE12345", "x.y.z"}}},
        {"group.", std::nullopt},
        {"Group.com.foo", std::nullopt},
        {"abcde12345.com.foo", std::nullopt},
        {"ABCDE1234.x", std::nullopt},
        {"ABCDE12345.", std::nullopt},
        {"ABCDE12345", std::nullopt},
        {".com.foo", std::nullopt},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(G::parse(name), expected) << name;
    }
}

}  // namespace
}  // namespace ostrakit
