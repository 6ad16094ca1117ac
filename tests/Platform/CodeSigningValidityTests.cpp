/*
 * Runs CodeSigning's validity checks against app bundles and loose programs that MacBuilder
 * creates inside a temporary system root. For each case, the fixture builds a freshly signed app,
 * applies one change to the tree, and expects a specific status twice: from a deep check and from
 * the same check fed a BundleWalk result. The basic check must still succeed, because it skips
 * executable and resource validation. Further tests cover unsigned, invalid and missing code,
 * requirement checks, following links, content-keyed signatures for programs outside bundles, and
 * whether each CodeSigning object sees registry changes after the builder flushes them.
 */
#include "Platform/CodeSigning.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "../Simulator/TemporaryFolder.hpp"
#include "Platform/BundleWalk.hpp"
#include "Platform/CodeResources.hpp"
#include "Simulator/MacBuilder.hpp"
#include "Support/ContinuousClock.hpp"
#include "Support/FileIO.hpp"
#include "Support/Sha256.hpp"

namespace velmora::platform {
namespace {

using sim::MacBuilder;
namespace signatures = sim::signatures;

// The deep check covers every architecture and validates the executable and resources, with
// network access turned off.
constexpr std::uint32_t deepFlags =
    CodeSigningCheckFlags::checkAllArchitectures | CodeSigningCheckFlags::noNetworkAccess;
// The basic check also skips the executable and the resources, so it looks at the signature record
// alone.
constexpr std::uint32_t basicFlags = CodeSigningCheckFlags::noNetworkAccess |
                                     CodeSigningCheckFlags::doNotValidateExecutable |
                                     CodeSigningCheckFlags::doNotValidateResources;

class CodeSigningValidityTests : public ::testing::Test {
  protected:
    // Members are initialised in declaration order. folder must be created before builder and
    // root, which both use its path, and codeSigning must come after root, which it is given.
    CodeSigningValidityTests()
        : builder(folder.path() / "mac", noTools()),
          root(std::make_shared<const SystemRoot>(folder.path() / "mac")),
          codeSigning(root) {}

    // Builder options with toolLinks off. The registry test reuses them so that its second root is
    // built the same way.
    static MacBuilder::Options noTools() {
        MacBuilder::Options options;
        options.toolLinks = false;
        return options;
    }

    // Adds a localised strings file and a nested framework binary, so the seal covers both
    // resources and nested code. The default record is a Developer ID signature for team
    // ABCDE12345.
    std::string addSignedApp(const SignatureRecord& record = signatures::developerID("de.example.foo",
                                                                                     "ABCDE12345",
                                                                                     "Example GmbH", true)) {
        MacBuilder::AppBundle app;
        app.path = "/Applications/Foo.app";
        app.bundleIdentifier = "de.example.foo";
        app.name = "Foo";
        app.icon = true;
        app.files["Contents/Resources/de.lproj/InfoPlist.strings"] = "\"CFBundleName\" = \"Foo\";\n";
        app.files["Contents/Frameworks/Kit.framework/Versions/A/Kit"] = "kit";
        app.signature = record;
        return builder.addApp(app);
    }

    // Returns createStaticCode's status unchanged when it fails, so a missing path shows up as
    // staticCodeNotFound. A null requirement means no requirement is checked.
    std::int32_t check(const std::string& path, std::uint32_t flags = deepFlags,
                       const CodeRequirement* requirement = nullptr) {
        std::optional<StaticCode> code;
        const std::int32_t created = codeSigning.createStaticCode(path, code);
        if (created != CodeSigningStatus::success) {
            return created;
        }
        return codeSigning.checkValidity(*code, flags, requirement);
    }

    // The same check of a bundle that a BundleWalk has just hashed.
    std::int32_t checkWalked(const std::string& path) {
        // Opens the bundle through the root. A failure to open the folder or to create the code is
        // reported as staticCodeNotFound.
        const auto bundle = root->openFolder(path);
        std::optional<StaticCode> code;
        if (!bundle || codeSigning.createStaticCode(*bundle, code) != CodeSigningStatus::success) {
            return CodeSigningStatus::staticCodeNotFound;
        }
        const support::SystemContinuousClock clock;
        WalkedBundle walked;
        // A walk that ends in any outcome other than clean returns 1, a value no case expects, so
        // the failure shows up as a status mismatch.
        if (BundleWalk(*root, 50000, std::chrono::seconds(120), clock).run(*bundle, &walked) !=
            BundleWalk::Outcome::clean) {
            return 1;
        }
        // Passing the walked bundle selects the overload that checks against what the walk hashed.
        return codeSigning.checkValidity(*code, deepFlags, walked);
    }

    TemporaryFolder folder;
    MacBuilder builder;
    std::shared_ptr<const SystemRoot> root;
    CodeSigning codeSigning;
};

TEST_F(CodeSigningValidityTests, DeepCheckReHashesTheBundleAgainstItsSeal) {
    struct Case {
        const char* change;
        std::function<void(MacBuilder&)> apply;
        std::int32_t status;
    };
    // A changed framework reports badNestedCode rather than badResource, a changed Info.plist
    // reports infoPlistFailed, and a changed executable reports signatureFailed. A missing seal
    // file and a _CodeSignature that is a plain file both give resourcesNotFound, while garbled
    // content or a folder in the seal's place gives resourcesInvalid.
    const std::vector<Case> cases = {
        {"nothing", [](MacBuilder&) {}, CodeSigningStatus::success},
        {"resource edited",
         [](MacBuilder& b) {
             b.addFile("/Applications/Foo.app/Contents/Resources/de.lproj/InfoPlist.strings",
                       "\"CFBundleName\" = \"X\";");
         },
         CodeSigningStatus::badResource},
        {"resource added",
         [](MacBuilder& b) { b.addFile("/Applications/Foo.app/Contents/Resources/neu.txt", "x"); },
         CodeSigningStatus::badResource},
        {"resource removed",
         [](MacBuilder& b) {
             std::filesystem::remove(b.hostPath("/Applications/Foo.app/Contents/Resources/AppIcon.icns"));
         },
         CodeSigningStatus::badResource},
        {"framework edited",
         [](MacBuilder& b) {
             b.addFile("/Applications/Foo.app/Contents/Frameworks/Kit.framework/Versions/A/Kit", "x");
         },
         CodeSigningStatus::badNestedCode},
        {"Info.plist edited",
         [](MacBuilder& b) { b.addFile("/Applications/Foo.app/Contents/Info.plist", "<plist/>"); },
         CodeSigningStatus::infoPlistFailed},
        {"executable edited",
         [](MacBuilder& b) { b.addFile("/Applications/Foo.app/Contents/MacOS/Foo", "x", true); },
         CodeSigningStatus::signatureFailed},
        {"executable removed",
         [](MacBuilder& b) {
             std::filesystem::remove(b.hostPath("/Applications/Foo.app/Contents/MacOS/Foo"));
         },
         CodeSigningStatus::badMainExecutable},
        {"seal names an executable outside the bundle",
         [](MacBuilder& b) {
             // The seal is the bundle's own file: its path must not make the check read elsewhere.
             b.addFile("/Users/Shared/Foo", "x", true);
             // Reads the current seal, up to 1 MiB. value() throws if it does not parse.
             const auto sealFile = b.hostPath("/Applications/Foo.app/Contents/_CodeSignature/CodeResources");
             auto seal = CodeResources::parse(support::readFile(sealFile, 1 << 20)).value();
             // The escaping path and the digest of "x" match the file placed outside the bundle,
             // so only path confinement can make this check fail.
             seal.mainExecutable =
                 CodeResources::SealedFile{"../../../Users/Shared/Foo", support::Sha256::of("x")};
             b.addFile("/Applications/Foo.app/Contents/_CodeSignature/CodeResources", seal.serialize());
             std::filesystem::remove(b.hostPath("/Applications/Foo.app/Contents/MacOS/Foo"));
         },
         CodeSigningStatus::badMainExecutable},
        {"file beside Contents", [](MacBuilder& b) { b.addFile("/Applications/Foo.app/LIESMICH", "x"); },
         CodeSigningStatus::unsealedAppRoot},
        {"seal removed",
         [](MacBuilder& b) {
             std::filesystem::remove(
                 b.hostPath("/Applications/Foo.app/Contents/_CodeSignature/CodeResources"));
         },
         CodeSigningStatus::resourcesNotFound},
        {"seal garbled",
         [](MacBuilder& b) {
             b.addFile("/Applications/Foo.app/Contents/_CodeSignature/CodeResources", "kaputt");
         },
         CodeSigningStatus::resourcesInvalid},
        {"seal is a folder",
         [](MacBuilder& b) {
             std::filesystem::remove(
                 b.hostPath("/Applications/Foo.app/Contents/_CodeSignature/CodeResources"));
             b.addDirectory("/Applications/Foo.app/Contents/_CodeSignature/CodeResources");
         },
         CodeSigningStatus::resourcesInvalid},
        {"signature folder is a file",
         [](MacBuilder& b) {
             std::filesystem::remove_all(b.hostPath("/Applications/Foo.app/Contents/_CodeSignature"));
             b.addFile("/Applications/Foo.app/Contents/_CodeSignature", "x");
         },
         CodeSigningStatus::resourcesNotFound},
        // Links the seal check follows inside the root, where a walk that follows none cannot tell.
        {"signature folder is a link",
         [](MacBuilder& b) {
             std::filesystem::rename(b.hostPath("/Applications/Foo.app/Contents/_CodeSignature"),
                                     b.hostPath("/Users/Shared/Siegel"));
             b.addSymlink("/Applications/Foo.app/Contents/_CodeSignature", "/Users/Shared/Siegel");
         },
         CodeSigningStatus::success},
        {"Contents is a link",
         [](MacBuilder& b) {
             std::filesystem::rename(b.hostPath("/Applications/Foo.app/Contents"),
                                     b.hostPath("/Users/Shared/Inhalt"));
             b.addSymlink("/Applications/Foo.app/Contents", "/Users/Shared/Inhalt");
         },
         CodeSigningStatus::success},
        {"link added", [](MacBuilder& b) { b.addSymlink("/Applications/Foo.app/Contents/Resources/l", "x"); },
         CodeSigningStatus::badResource},
        {"executable replaced by a link to it",
         [](MacBuilder& b) {
             std::filesystem::rename(b.hostPath("/Applications/Foo.app/Contents/MacOS/Foo"),
                                     b.hostPath("/Users/Shared/Programm"));
             b.addSymlink("/Applications/Foo.app/Contents/MacOS/Foo", "/Users/Shared/Programm");
         },
         CodeSigningStatus::signatureFailed},
    };
    // Each case removes the app and signs it again, so changes never carry over from one case to
    // the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        std::filesystem::remove_all(builder.hostPath("/Applications/Foo.app"));
        const std::string path = addSignedApp();
        c.apply(builder);
        EXPECT_EQ(check(path), c.status);
        EXPECT_EQ(checkWalked(path), c.status);
        // The quick check hashes nothing, so only a missing seal file could matter to it; it does not.
        if (c.status != CodeSigningStatus::success) {
            EXPECT_EQ(check(path, basicFlags), CodeSigningStatus::success);
        }
    }
}

TEST_F(CodeSigningValidityTests, StatusesOfUnsignedInvalidAndMissingCodeAndRequirements) {
    // An app added without a signature.
    MacBuilder::AppBundle plain;
    plain.path = "/Applications/Plain.app";
    plain.bundleIdentifier = "de.example.plain";
    plain.name = "Plain";
    builder.addApp(plain);
    EXPECT_EQ(check("/Applications/Plain.app"), CodeSigningStatus::unsignedCode);
    // Building an unsigned app writes no signature folder, so the unsignedCode result does not
    // come from a leftover seal.
    EXPECT_FALSE(
        std::filesystem::exists(builder.hostPath("/Applications/Plain.app/Contents/_CodeSignature")));

    // The basic check is enough to detect an invalid signature record, because the record itself
    // fails.
    addSignedApp(signatures::invalid("de.example.foo"));
    EXPECT_EQ(check("/Applications/Foo.app", basicFlags), CodeSigningStatus::signatureFailed);
    EXPECT_EQ(check("/Applications/Nirgends.app"), CodeSigningStatus::staticCodeNotFound);

    std::filesystem::remove_all(builder.hostPath("/Applications/Foo.app"));
    addSignedApp();
    // "anchor apple" rejects the default Developer ID record, which matches the requirement tests,
    // while the team clause accepts it.
    const auto apple = CodeRequirement::parse("anchor apple");
    const auto team = CodeRequirement::parse("certificate leaf[subject.OU] = ABCDE12345");
    EXPECT_EQ(check("/Applications/Foo.app", basicFlags, &apple), CodeSigningStatus::requirementFailed);
    EXPECT_EQ(check("/Applications/Foo.app", basicFlags, &team), CodeSigningStatus::success);

    // A link is the code it leads to.
    builder.addSymlink("/Users/anna/Foo-Link.app", "/Applications/Foo.app");
    std::optional<StaticCode> code;
    // Creating code through a link succeeds and records the path of the link's target, not the
    // link itself.
    ASSERT_EQ(codeSigning.createStaticCode("/Users/anna/Foo-Link.app", code), CodeSigningStatus::success);
    EXPECT_EQ(code->path, "/Applications/Foo.app");
    const auto information = codeSigning.signingInformation(*code);
    ASSERT_TRUE(information);
    EXPECT_EQ(information->teamIdentifier, "ABCDE12345");
    EXPECT_EQ(information->certificates.front().summary,
              "Developer ID Application: Example GmbH (ABCDE12345)");
    EXPECT_EQ(information->flags & CodeSignatureFlags::runtime, CodeSignatureFlags::runtime);
}

TEST_F(CodeSigningValidityTests, ProgramsOutsideBundlesAreKnownByPathOrContent) {
    // A script with no registry entry: createStaticCode still succeeds, but the check reports
    // unsignedCode.
    builder.addFile("/usr/local/bin/werkzeug", "#!/bin/sh\necho hallo\n", true);
    builder.addFile("/usr/local/bin/bekannt", "inhalt", true);
    // Registers a signature under this file's content, so a program outside any bundle is found by
    // what it contains.
    builder.addSignatureForContent("inhalt", signatures::adHoc("bekannt"));
    std::optional<StaticCode> code;
    ASSERT_EQ(codeSigning.createStaticCode("/usr/local/bin/werkzeug", code), CodeSigningStatus::success);
    EXPECT_EQ(codeSigning.checkValidity(*code, deepFlags), CodeSigningStatus::unsignedCode);
    ASSERT_EQ(codeSigning.createStaticCode("/usr/local/bin/bekannt", code), CodeSigningStatus::success);
    EXPECT_EQ(codeSigning.checkValidity(*code, deepFlags), CodeSigningStatus::success);
    EXPECT_EQ(codeSigning.signingInformation(*code)->flags & CodeSignatureFlags::adhoc,
              CodeSignatureFlags::adhoc);
}

// The registry is parsed once for every object of the process and again when the simulator rewrites
// it: an object made before the change, one made after it and one of another root all see their own
// root's records as they are now.
TEST_F(CodeSigningValidityTests, EveryObjectSeesTheRegistryAsItIsNow) {
    // Only this root registers a signature for the content. The other root holds an identical file
    // with no registration, so it must stay unsigned.
    builder.addFile("/usr/local/bin/werkzeug", "werkzeug", true);
    builder.addSignatureForContent("werkzeug", signatures::adHoc("werkzeug"));
    TemporaryFolder otherFolder;
    MacBuilder other(otherFolder.path() / "mac", noTools());
    other.addFile("/usr/local/bin/werkzeug", "werkzeug", true);
    const CodeSigning otherSigning(std::make_shared<const SystemRoot>(otherFolder.path() / "mac"));

    // Counts as signed only if creating the code and the basic check both succeed.
    const auto signedNow = [](const CodeSigning& signing) {
        std::optional<StaticCode> code;
        return signing.createStaticCode("/usr/local/bin/werkzeug", code) == CodeSigningStatus::success &&
               signing.checkValidity(*code, basicFlags) == CodeSigningStatus::success;
    };
    EXPECT_TRUE(signedNow(codeSigning));
    // A freshly made object on the same root must agree with the one the fixture made earlier.
    EXPECT_TRUE(signedNow(CodeSigning(root)));
    EXPECT_FALSE(signedNow(otherSigning));

    // Registry entries are keyed by the hex SHA-256 of the content, so the removal names the hash
    // of the same text.
    builder.removeSignatureForHash(support::Sha256::hex(support::Sha256::of("werkzeug")));
    // The change reaches CodeSigning objects only after flush. Both the old and the new object
    // must then see the signature as gone.
    builder.flush();
    EXPECT_FALSE(signedNow(codeSigning));
    EXPECT_FALSE(signedNow(CodeSigning(root)));

    builder.addSignatureForContent("werkzeug", signatures::adHoc("werkzeug"));
    builder.flush();
    // The new object is asked first and the fixture's older one second, so neither result can
    // depend on the other, and the other root stays unaffected.
    EXPECT_TRUE(signedNow(CodeSigning(root)));
    EXPECT_TRUE(signedNow(codeSigning));
    EXPECT_FALSE(signedNow(otherSigning));
}

}  // namespace
}  // namespace velmora::platform
