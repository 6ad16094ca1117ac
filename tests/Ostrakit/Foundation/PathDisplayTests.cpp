/*
 * Tests the path helpers and request tokens. These cover shortening the home folder to a tilde,
 * splitting plain absolute paths into components and their ancestors, and taking the name,
 * extension and stem of the last component. They also check that RequestGeneration tokens go stale
 * once a newer one is issued or everything is invalidated.
 */
#include "Ostrakit/Foundation/PathDisplay.hpp"

#include <gtest/gtest.h>

#include "Ostrakit/Foundation/PathComponents.hpp"
#include "Ostrakit/Foundation/RequestGeneration.hpp"

namespace ostrakit {
namespace {

using Components = std::vector<std::string>;

// The home prefix is replaced only at a component boundary, so the home "/Users/u" leaves
// "/Users/ux" alone. One trailing slash on home is dropped first. An empty home shortens nothing,
// and matching is case sensitive. The rest of the path is kept verbatim, including doubled and
// trailing slashes.
TEST(PathDisplayTests, WritesTheHomeFolderAsTilde) {
    struct Case {
        const char* path;
        const char* home;
        const char* expected;
    };
    const Case cases[] = {
        {"/Users/u", "/Users/u", "~"},
        {"/Users/u/Library/x", "/Users/u", "~/Library/x"},
        {"/Users/u/", "/Users/u", "~/"},
        {"/Users/u//doppelt", "/Users/u", "~//doppelt"},
        {"/Users/ux/Library", "/Users/u", "/Users/ux/Library"},
        {"/Library/x", "/Users/u", "/Library/x"},
        {"/Users/u/Library/x", "/Users/u/", "~/Library/x"},
        {"/Users/u", "/Users/u/", "~"},
        {"/Users/u/Library/x", "", "/Users/u/Library/x"},
        // "/" as home drops its slash and is then empty: nothing is shortened.
        {"/Library", "/", "/Library"},
        {"/users/u/x", "/Users/u", "/users/u/x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PathDisplay::abbreviated(c.path, c.home), c.expected) << c.path << " | " << c.home;
    }
}

// Accepted paths have one leading slash, no empty, "." or ".." components and no trailing slash.
// Names that merely start with dots are fine.
TEST(PathDisplayTests, TakesOnlyPlainAbsolutePathsApart) {
    EXPECT_EQ(absolutePathComponents("/a/b"), (Components{"a", "b"}));
    EXPECT_EQ(absolutePathComponents("/Library"), (Components{"Library"}));
    EXPECT_EQ(absolutePathComponents("/a/..b/.c"), (Components{"a", "..b", ".c"}));
    for (const char* refused : {"", "a/b", "/", "/a/", "//a", "/a//b", "/a/./b", "/a/../b", "/.", "/.."}) {
        EXPECT_EQ(absolutePathComponents(refused), std::nullopt) << refused;
    }

    // The root comes first, then each longer prefix. An empty list gives only the root.
    EXPECT_EQ(ancestorPaths({"Library", "Caches"}), (Components{"/", "/Library", "/Library/Caches"}));
    EXPECT_EQ(ancestorPaths({}), (Components{"/"}));
}

// A trailing slash is ignored, and the extension is what follows the last dot with its case kept.
// A name whose only dot is leading has no extension. The root path is its own name and stem.
TEST(PathDisplayTests, NameAndExtensionOfTheLastComponent) {
    struct Case {
        const char* path;
        const char* name;
        const char* extension;
        const char* stem;
    };
    const Case cases[] = {
        {"/Applications/Foo.app", "Foo.app", "app", "Foo"},
        {"/Applications/Foo.app/", "Foo.app", "app", "Foo"},
        {"/Applications/Foo.App", "Foo.App", "App", "Foo"},
        {"/Applications/Foo", "Foo", "", "Foo"},
        {"/A/Zwei.Punkte.app", "Zwei.Punkte.app", "app", "Zwei.Punkte"},
        {"/A/.app", ".app", "", ".app"},
        {"Foo.app", "Foo.app", "app", "Foo"},
        {"/", "/", "", "/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lastPathComponent(c.path), c.name) << c.path;
        EXPECT_EQ(pathExtension(c.path), c.extension) << c.path;
        EXPECT_EQ(lastPathComponentWithoutExtension(c.path), c.stem) << c.path;
    }
}

// Each next() makes every earlier token stale, and invalidate() makes even the newest one stale.
TEST(RequestGenerationTests, OnlyTheNewestTokenIsCurrent) {
    RequestGeneration generation;
    const auto first = generation.next();
    const auto second = generation.next();
    EXPECT_NE(first, second);
    EXPECT_FALSE(generation.isCurrent(first));
    EXPECT_TRUE(generation.isCurrent(second));

    generation.invalidate();
    EXPECT_FALSE(generation.isCurrent(first));
    EXPECT_FALSE(generation.isCurrent(second));

    const auto third = generation.next();
    EXPECT_TRUE(generation.isCurrent(third));
    // Two next() calls and one invalidate() each advance the same counter, so the following token
    // is expected to carry 4.
    EXPECT_EQ(third.value, 4);
}

}  // namespace
}  // namespace ostrakit
