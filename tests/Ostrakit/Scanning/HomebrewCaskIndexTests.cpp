/*
 * Tests how HomebrewCaskIndex maps application paths to the token of the cask that installed them.
 * appArtifacts reads the app entries of an install receipt, appdir picks the configured
 * application folder, and build walks the caskrooms of a temporary Mac to fill casksByKey. Keys
 * are lower-cased absolute paths, so cask() lookups ignore case and normalise dot segments.
 * Malformed JSON, wrong shapes and paths holding NUL bytes yield nothing rather than an error.
 */
#include <gtest/gtest.h>

#include "Ostrakit/Foundation/TempMac.hpp"
#include "Ostrakit/Records/AppleComponent.hpp"
#include "Ostrakit/Scanning/HomebrewCaskIndex.hpp"

namespace ostrakit {
namespace {

using Artifact = HomebrewCaskIndex::AppArtifact;
using testing::TempMac;

// Each case pairs receipt text with the expected (source, target) pairs; a target object belongs
// to the string just before it.
TEST(HomebrewCaskIndexTests, ReceiptArtifactsAreReadWithoutTrustingTheirShape) {
    // Any non-object element in uninstall_artifacts empties the whole result, not just that
    // element. So do an uninstall_artifacts that is no array, a top-level array, truncated text,
    // bytes that do not parse as JSON, empty input and a lone surrogate.
    const std::pair<std::string, std::vector<Artifact>> cases[] = {
        {R"({"uninstall_artifacts":[{"app":["Foo.app"]}]})", {{"Foo.app", std::nullopt}}},
        {R"({"uninstall_artifacts":[{"app":["Foo.app",{"target":"Bar.app"}]},{"zap":[]},{"app":["Baz.app"]}]})",
         {{"Foo.app", "Bar.app"}, {"Baz.app", std::nullopt}}},
        // A target with nothing before it, items of other kinds and an "app" that is no array count for nothing.
        {R"({"uninstall_artifacts":[{"app":[{"target":"X.app"},7,null,"A.app",{"target":5}]},{"app":"B.app"}]})",
         {{"A.app", std::nullopt}}},
        {R"({"uninstall_artifacts":[{"app":["A.app"]},"kein Objekt"]})", {}},
        {R"({"uninstall_artifacts":{"app":["A.app"]}})", {}},
        {R"([{"uninstall_artifacts":[{"app":["A.app"]}]}])", {}},
        {R"({"uninstall_artifacts":[{"app":["A.app"]})", {}},  // cut short
        {"\x04\x08{\x0a:\x12homebrew_version", {}},
        {"", {}},
        {R"({"uninstall_artifacts":[{"app":["\u00e9\ud800.app"]}]})", {}},  // a lone surrogate is no JSON
    };
    for (const auto& [json, expected] : cases) {
        EXPECT_EQ(HomebrewCaskIndex::appArtifacts(json), expected) << json;
    }
}

// The explicit, env and default sections are tried in that order, and the first non-empty string
// appdir wins. A leading "~" or "~/" is expanded with the given home, but "~name" is kept as
// written. A non-string appdir, a section that is no object, or invalid JSON gives nothing from
// it.
TEST(HomebrewCaskIndexTests, ConfiguredAppdirIsTheFirstNonEmptyOne) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {R"({"explicit":{"appdir":"~/Applications"},"default":{"appdir":"/Applications"}})",
         "/Users/anna/Applications"},
        {R"({"explicit":{"appdir":""},"env":{"appdir":"/Volumes/Apps"},"default":{"appdir":"/Applications"}})",
         "/Volumes/Apps"},
        {R"({"explicit":{},"env":"kein Objekt","default":{"appdir":"~"}})", "/Users/anna"},
        {R"({"explicit":{"appdir":"~anna/Apps"}})", "~anna/Apps"},
        {R"({"explicit":{"appdir":7},"default":{"fontdir":"~/Library/Fonts"}})", std::nullopt},
        {R"(["appdir"])", std::nullopt},
        {R"({"explicit":{"appdir":"/Apps")", std::nullopt},
    };
    for (const auto& [json, expected] : cases) {
        EXPECT_EQ(HomebrewCaskIndex::appdir(json, "/Users/anna"), expected) << json;
    }
}

// One cask folder written file by file, and the keys the index then holds.
TEST(HomebrewCaskIndexTests, ReceiptsAndConfigPlaceApplications) {
    // The receipt and an optional config.json are written into one cask folder named foo; expected
    // holds the lower-cased keys, all mapped to token foo.
    struct Case {
        std::string receipt;
        std::optional<std::string> config;
        std::map<std::string, std::string> expected;
    };
    // An app without a target is placed in the configured appdir (default /Applications) by file
    // name only, so sub/dir/Foo.app becomes foo.app there. A relative target is also placed in
    // appdir, a ~ target is expanded with the home, and .. segments in appdir are resolved, so
    // /Volumes/Programme/../Apps becomes /volumes/apps.
    const Case cases[] = {
        {R"({"uninstall_artifacts":[{"app":["Foo.app"]}]})", std::nullopt, {{"/applications/foo.app", "foo"}}},
        {R"({"uninstall_artifacts":[{"app":["Foo.app",{"target":"Bar.app"}]}]})", std::nullopt,
         {{"/applications/bar.app", "foo"}}},
        {R"({"uninstall_artifacts":[{"app":["Foo.app",{"target":"~/Applications/Bar.app"}]}]})", std::nullopt,
         {{"/users/anna/applications/bar.app", "foo"}}},
        {R"({"uninstall_artifacts":[{"app":["sub/dir/Foo.app"]}]})",
         R"({"explicit":{"appdir":"~/Applications"},"default":{"appdir":"/Applications"}})",
         {{"/users/anna/applications/foo.app", "foo"}}},
        {R"({"uninstall_artifacts":[{"app":["Foo.app"]}]})",
         R"({"explicit":{"appdir":""},"env":{},"default":{"appdir":"/Volumes/Programme/../Apps"}})",
         {{"/volumes/apps/foo.app", "foo"}}},
        // A name that holds a NUL byte is no path at all.
        {std::string(R"({"uninstall_artifacts":[{"app":["/Applications/Echt.app\u0000/Other.app"]}]})"),
         std::nullopt, {}},
        {R"({"uninstall_artifacts":[{"app":["Foo.app"]})", std::nullopt, {}},
    };
    for (const Case& c : cases) {
        // A fresh temporary Mac for each case, so each index sees only that case's files.
        TempMac mac;
        mac.build().addFile("/opt/homebrew/Caskroom/foo/.metadata/INSTALL_RECEIPT.json", c.receipt);
        if (c.config) {
            mac.build().addFile("/opt/homebrew/Caskroom/foo/.metadata/config.json", *c.config);
        }
        // The home folder passed here is what ~ expands to in targets and in appdir.
        const auto index = HomebrewCaskIndex::build(mac.root(), HomebrewCaskIndex::defaultCaskrooms(), "/Users/anna");
        EXPECT_EQ(index.casksByKey, c.expected) << c.receipt;
    }
}

// Without receipts, the links in a version folder place the applications. A link counts only if
// its target exists inside the root.
TEST(HomebrewCaskIndexTests, VersionLinksCountWhenTheyLeadToSomething) {
    TempMac mac;
    auto& build = mac.build();
    for (const char* app : {"/Applications/Echt.app", "/Applications/Relativ.app", "/Applications/Zweimal.app"}) {
        build.addDirectory(app);
    }
    build.addSymlink("/opt/homebrew/Caskroom/werkzeug/2.0/Echt.app", "/Applications/Echt.app");
    // A relative target is resolved from the link's folder: five levels up from .../werkzeug/2.0
    // reaches the root, then Applications/Relativ.app.
    build.addSymlink("/opt/homebrew/Caskroom/werkzeug/2.0/Relativ.app", "../../../../../Applications/Relativ.app");
    // The target does not exist, so this link places nothing.
    build.addSymlink("/opt/homebrew/Caskroom/werkzeug/2.0/Fehlt.app", "/Applications/Fehlt.app");
    // Echt.APP and binary both lead to Zweimal.app but are not counted, so Zweimal.app is claimed
    // only by alt in the second caskroom.
    build.addSymlink("/opt/homebrew/Caskroom/werkzeug/2.0/Echt.APP", "/Applications/Zweimal.app");
    build.addSymlink("/opt/homebrew/Caskroom/werkzeug/2.0/binary", "/Applications/Zweimal.app");
    // Hidden and linked token folders are no casks.
    build.addSymlink("/opt/homebrew/Caskroom/.versteckt/1.0/Zweimal.app", "/Applications/Zweimal.app");
    build.addSymlink("/opt/homebrew/Caskroom/verlinkt", "/opt/homebrew/Caskroom/werkzeug");
    // Both caskrooms claim one application: the first caskroom keeps it.
    build.addSymlink("/usr/local/Caskroom/alt/1.0/Echt.app", "/Applications/Echt.app");
    build.addSymlink("/usr/local/Caskroom/alt/1.0/Zweimal.app", "/Applications/Zweimal.app");

    const auto index = HomebrewCaskIndex::build(mac.root(), HomebrewCaskIndex::defaultCaskrooms(), "/Users/anna");
    EXPECT_EQ(index.casksByKey, (std::map<std::string, std::string>{{"/applications/echt.app", "werkzeug"},
                                                                      {"/applications/relativ.app", "werkzeug"},
                                                                      {"/applications/zweimal.app", "alt"}}));

    // Lookups resolve paths through an AppleComponent over the same root.
    const AppleComponent paths(mac.sharedRoot());
    // Matches ignore case and ./ segments; a relative path, a path with an embedded NUL (the
    // explicit length 24 keeps the NUL and the x after it) and a path the index lacks all give
    // nullopt.
    const std::pair<std::string, std::optional<std::string>> lookups[] = {
        {"/Applications/Echt.app", "werkzeug"},
        {"/APPLICATIONS/echt.APP", "werkzeug"},
        {"/Applications/./Relativ.app", "werkzeug"},
        {"Applications/Echt.app", std::nullopt},
        {std::string("/Applications/Echt.app\0x", 24), std::nullopt},
        {"/Applications/Fehlt.app", std::nullopt},
    };
    for (const auto& [path, token] : lookups) {
        EXPECT_EQ(index.cask(paths, path), token) << path;
    }
}

}  // namespace
}  // namespace ostrakit
