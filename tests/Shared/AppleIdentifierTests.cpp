/*
 * Checks the com.apple. prefix test and the JSON coding of SoftwareUpdateKey with plain tests that
 * need no fixture.
 */
#include "Shared/AppleIdentifier.hpp"

#include <gtest/gtest.h>

#include "Shared/SoftwareUpdateKey.hpp"
#include "Support/JsonCoding.hpp"

namespace velmora::shared {
namespace {

TEST(AppleIdentifierTests, PrefixIsCaseSensitive) {
    EXPECT_EQ(AppleIdentifier::prefix, "com.apple.");
    struct Case {
        const char* identifier;
        bool apple;
    };
    // The match is an exact, case-sensitive prefix: the bare prefix counts, but a missing trailing
    // dot, other letter case or a longer segment does not, and empty input is false.
    for (const auto& c : std::vector<Case>{{"com.apple.Safari", true},
                                           {"com.apple.", true},
                                           {"com.apple", false},
                                           {"COM.APPLE.Safari", false},
                                           {"com.applecorp.tool", false},
                                           {"de.quenlid.Velmora", false},
                                           {"", false}}) {
        EXPECT_EQ(AppleIdentifier::isApple(c.identifier), c.apple) << c.identifier;
    }
}

TEST(SoftwareUpdateKeyCodingTests, StoredAsRawText) {
    EXPECT_EQ(support::encodeJson(SoftwareUpdateKey::configDataInstall), support::Json("ConfigDataInstall"));
    EXPECT_EQ(support::decodeJson<SoftwareUpdateKey>(support::Json("AutomaticallyInstallMacOSUpdates")),
              SoftwareUpdateKey::automaticallyInstallMacOSUpdates);
    // A text that is not one of the known raw values must throw DecodingError instead of mapping
    // to any case.
    EXPECT_THROW(support::decodeJson<SoftwareUpdateKey>(support::Json("automaticDownload")),
                 support::DecodingError);
}

}  // namespace
}  // namespace velmora::shared
