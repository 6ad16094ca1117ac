/*
 * Builds the demo preset Mac in a temporary folder, then inspects every `.app` in three
 * application folders with a signing inspector and a deep validator. The test checks that all
 * seven signer kinds occur, that developer-ID apps carry a team and a developer name, and that
 * exactly three bundles fail the deep check, each with the listed verdict. It also checks that one
 * named app is not notarized.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "Ostrakit/AppMetadata/SecuritySignatureValidator.hpp"
#include "Ostrakit/AppMetadata/SecuritySigningInspector.hpp"
#include "Ostrakit/Foundation/BlockingCallGuard.hpp"
#include "Platform/SystemRoot.hpp"
#include "Simulator/MacPreset.hpp"

namespace ostrakit {
namespace {

namespace fs = std::filesystem;

// The demo Mac as the application meets it: every kind of signer, and signatures that hold over every
// file except where the preset breaks them on purpose.
TEST(DemoMacSigningTests, AppsCarrySignaturesOfEveryKindThatHoldOverTheirFiles) {
    // `mkdtemp` rewrites the trailing `XXXXXX` in place, which is why it gets the string's mutable
    // buffer.
    std::string pattern = (fs::temp_directory_path() / "velmora-demo-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path folder = pattern;
    velmora::sim::MacBuilder::Options options;
    options.toolLinks = false;
    velmora::sim::MacPresets::create(folder / "mac", velmora::sim::MacPreset::demo,
                                     velmora::sim::MacPresets::defaultSeed, options);
    const auto root = std::make_shared<const velmora::platform::SystemRoot>(folder / "mac");
    const SecuritySigningInspector inspector(root, std::chrono::seconds(10),
                                             std::make_shared<BlockingCallGuard>(4));
    // The 600-second limit is generous so the demo bundles finish rather than time out; timed-out
    // bundles would show up in `broken` as unverifiable.
    const SecuritySignatureValidator validator(root, std::chrono::seconds(600),
                                               std::make_shared<BlockingCallGuard>(2));

    std::set<SigningInfo::Kind> kinds;
    std::map<std::string, DeepSignatureVerdict> broken;
    for (const char* applications : {"/Applications", "/Users/anna/Applications", "/System/Applications"}) {
        // `resolve` maps the simulated folder to its host path; it is dereferenced without a
        // check, assuming each folder exists in the preset.
        for (const auto& entry : fs::directory_iterator(*root->resolve(applications))) {
            if (entry.path().extension() != ".app") {
                continue;
            }
            const std::string path = std::string(applications) + "/" + entry.path().filename().string();
            const SigningInfo info = inspector.signingInfo(path);
            kinds.insert(info.kind);
            if (info.kind == SigningInfo::Kind::developerID) {
                EXPECT_TRUE(info.teamID && info.developerName) << path;
            }
            const DeepSignatureVerdict verdict = validator.verdict(path);
            // Only non-valid verdicts are collected, so the expected map lists just the
            // exceptions.
            if (verdict != DeepSignatureVerdict::valid()) {
                broken.emplace(path, verdict);
            }
        }
    }
    EXPECT_EQ(kinds, (std::set<SigningInfo::Kind>{SigningInfo::Kind::apple, SigningInfo::Kind::appStore,
                                                  SigningInfo::Kind::developerID,
                                                  SigningInfo::Kind::development, SigningInfo::Kind::adHoc,
                                                  SigningInfo::Kind::unsigned_, SigningInfo::Kind::unknown}));
    EXPECT_EQ(broken, (std::map<std::string, DeepSignatureVerdict>{
                          {"/Applications/Altes Werkzeug.app", DeepSignatureVerdict::unverifiable()},
                          {"/Applications/Bastelkiste.app", DeepSignatureVerdict::unverifiable()},
                          {"/Applications/Flickwerk.app", DeepSignatureVerdict::invalid(-67061)}}));
    EXPECT_FALSE(inspector.signingInfo("/Applications/Altmeister Tools.app").isNotarized);
    std::error_code error;
    // The `error_code` overload keeps a failed cleanup from throwing at the end of the test.
    fs::remove_all(folder, error);
}

}  // namespace
}  // namespace ostrakit
