/*
 * Pins down when CodeResources::serializedSeal may produce a seal's bytes directly. For each item
 * map, it must either return nothing or return exactly the bytes that serialize writes for an
 * equivalent CodeResources. Those bytes must also parse back into an equal seal. Each item is a
 * path with an optional SHA-256 digest. The path equal to mainExecutable becomes the sealed main
 * executable, and all other paths go into files.
 */
#include "Platform/CodeResources.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "Support/Sha256.hpp"

namespace velmora::platform {
namespace {

using Items = std::map<std::string, std::optional<CodeResources::Digest>>;

// Hashing short literal texts gives each item a distinct digest without creating real files.
CodeResources::Digest digestOf(std::string_view text) {
    return support::Sha256::of(text);
}

// The deep check compares a seal file's bytes with the seal it would write for what it found, and takes
// equal bytes for a seal of exactly those items. That holds only where the direct serialization is
// byte for byte the plist writer's and parses back to the same seal; everything else must refuse.
TEST(CodeResourcesTests, DirectSerializationIsTheWritersOrNone) {
    // direct is the expectation: whether serializedSeal should return bytes or nothing for this
    // input.
    struct Case {
        const char* name;
        Items items;
        std::string mainExecutable;
        std::optional<CodeResources::Digest> infoPlist;
        bool direct;
    };
    // Wraps a digest in an optional to fill the Items map. A nullopt value marks an item without a
    // digest, which must be refused.
    const auto some = [](std::string_view text) { return std::optional(digestOf(text)); };
    // A mainExecutable that names no item is still serialized directly. Valid non-ASCII UTF-8 and
    // spaces pass. Ampersand, angle bracket, quote, tab, and truncated, overlong or surrogate
    // UTF-8 must all refuse.
    const std::vector<Case> cases{
        {"usual bundle",
         {{"MacOS/App", some("a")}, {"PkgInfo", some("b")}, {"Resources/AppIcon.icns", some("c")}},
         "MacOS/App",
         digestOf("i"),
         true},
        {"no executable among the items", {{"PkgInfo", some("b")}}, "MacOS/App", digestOf("i"), true},
        {"only the executable", {{"MacOS/App", some("a")}}, "MacOS/App", digestOf("i"), true},
        {"nothing at all", {}, "", std::nullopt, true},
        {"no Info.plist", {{"x", some("x")}}, "", std::nullopt, true},
        {"umlauts, spaces and a link's digest",
         {{"MacOS/Mühlenturm 864", some("m")},
          {"Resources/de.lproj/Grüße .strings", some("g")},
          {"Resources/ ", some(" ")}},
         "MacOS/Mühlenturm 864",
         digestOf("i"),
         true},
        {"emoji and CJK",
         {{"Resources/🦊.png", some("f")}, {"Resources/狐.txt", some("k")}},
         "",
         digestOf("i"),
         true},
        {"item without a digest", {{"Resources/rohr", std::nullopt}}, "", digestOf("i"), false},
        {"ampersand", {{"Resources/a&b", some("x")}}, "", digestOf("i"), false},
        {"angle bracket", {{"Resources/a<b", some("x")}}, "", digestOf("i"), false},
        {"quote", {{"Resources/a\"b", some("x")}}, "", digestOf("i"), false},
        {"tab", {{"Resources/a\tb", some("x")}}, "", digestOf("i"), false},
        {"broken UTF-8", {{"Resources/a\xC3", some("x")}}, "", digestOf("i"), false},
        {"overlong UTF-8", {{"Resources/\xC0\xAF", some("x")}}, "", digestOf("i"), false},
        {"UTF-8 surrogate", {{"Resources/\xED\xA0\x80", some("x")}}, "", digestOf("i"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto direct = CodeResources::serializedSeal(c.items, c.mainExecutable, c.infoPlist);
        // ASSERT_EQ returns from the whole test on a mismatch, so later rows are not run after the
        // first wrong answer.
        ASSERT_EQ(direct.has_value(), c.direct);
        if (!direct) {
            continue;
        }
        // Rebuilds the same seal through the structured path. Dereferencing each digest relies on
        // the fact that rows reaching this point have none missing, since a nullopt digest is
        // refused above.
        CodeResources seal;
        seal.infoPlist = c.infoPlist;
        for (const auto& [path, digest] : c.items) {
            if (path == c.mainExecutable) {
                seal.mainExecutable = CodeResources::SealedFile{path, *digest};
            } else {
                seal.files.emplace(path, *digest);
            }
        }
        // The bytes must match the writer's output exactly, not just parse equally.
        EXPECT_EQ(*direct, seal.serialize());
        EXPECT_EQ(CodeResources::parse(*direct), seal);
    }
}

}  // namespace
}  // namespace velmora::platform
