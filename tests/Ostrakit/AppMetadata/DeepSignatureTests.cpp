#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <future>
#include <latch>
#include <thread>

#include "../Foundation/TempMac.hpp"
#include "Ostrakit/AppMetadata/DeepSignatureVerifier.hpp"
#include "Ostrakit/AppMetadata/SecuritySignatureValidator.hpp"
#include "Ostrakit/Foundation/BlockingCallGuard.hpp"
#include "Platform/CodeSigning.hpp"
#include "Support/ContinuousClock.hpp"
#include "Support/Log.hpp"

namespace ostrakit {
namespace {

using testing::TempMac;
using velmora::sim::MacBuilder;
using velmora::support::Date;
namespace signatures = velmora::sim::signatures;

TEST(DeepSignatureVerdictTests, ReasonsNameTheStatus) {
    EXPECT_EQ(DeepSignatureVerdict::invalid(-67061).reason(),
              "Programm oder Signatur wurden verändert (Fehler -67061)");
    EXPECT_EQ(DeepSignatureVerdict::invalid(-67014).reason(),
              "unversiegelte Dateien im Hauptverzeichnis des Bundles (Fehler -67014)");
    EXPECT_EQ(DeepSignatureVerdict::invalid(-1).reason(), "unbekannter Fehler (Fehler -1)");
    EXPECT_EQ(DeepSignatureVerdict::valid().reason(), std::nullopt);
    EXPECT_EQ(DeepSignatureVerdict::describedStatuses().size(), 13u);
    EXPECT_FALSE(DeepSignatureVerdict::describedStatuses().contains(-67062));
}

class DeepSignatureTests : public ::testing::Test {
  protected:
    std::string addApp(const std::string& path, const velmora::platform::SignatureRecord& signature) {
        MacBuilder::AppBundle app;
        app.path = path;
        app.bundleIdentifier = "de.example.app";
        app.name = "App";
        app.icon = true;
        app.files["Contents/Resources/einstellungen.plist"] = "<plist><dict/></plist>";
        app.signature = signature;
        return mac.build().addApp(app);
    }

    DeepSignatureValidation check(const std::string& path) const {
        return SecuritySignatureValidator::checkValidity(mac.root(),
                                                         velmora::platform::CodeSigning(mac.sharedRoot()),
                                                         path, 50000, std::chrono::seconds(120), clock);
    }

    TempMac mac;
    velmora::support::SystemContinuousClock clock;
};

TEST_F(DeepSignatureTests, ResourceEditedAfterSigningIsInvalidWithItsReason) {
    const std::string path = addApp("/Applications/Wolkenfahrt.app",
                                    signatures::developerID("de.w", "ABCDE12345", "Wolkenfahrt GmbH", true));
    EXPECT_EQ(check(path), DeepSignatureValidation::completed(DeepSignatureVerdict::valid()));
    mac.build().addFile(path + "/Contents/Resources/einstellungen.plist",
                        "<plist><dict><key>x</key></dict></plist>");
    const DeepSignatureVerdict verdict = check(path).verdict();
    EXPECT_EQ(verdict, DeepSignatureVerdict::invalid(-67054));
    EXPECT_EQ(verdict.reason(), "versiegelte Datei fehlt, wurde verändert oder hinzugefügt (Fehler -67054)");
}

TEST_F(DeepSignatureTests, SpecialFilesUnsignedAndMissingCode) {
    const std::string piped = addApp("/Applications/Rohr.app", signatures::adHoc("de.r"));
    ASSERT_EQ(::mkfifo(mac.host(piped + "/Contents/Resources/rohr").c_str(), 0600), 0);
    EXPECT_EQ(check(piped).verdict(), DeepSignatureVerdict::containsSpecialFiles());

    const std::string plain = addApp("/Applications/Ohne.app", signatures::unsignedCode());
    EXPECT_EQ(check(plain).verdict(), DeepSignatureVerdict::unverifiable());
    EXPECT_EQ(check("/Applications/Fehlt.app").verdict(), DeepSignatureVerdict::unverifiable());
    const std::string broken = addApp("/Applications/Kaputt.app", signatures::invalid("de.k"));
    EXPECT_EQ(check(broken).verdict(), DeepSignatureVerdict::invalid(-67061));
}

TEST_F(DeepSignatureTests, ValidatorLogsAndFoldsTimeOuts) {
    auto guard = std::make_shared<BlockingCallGuard>(2);
    std::latch release(1);
    SecuritySignatureValidator validator(
        mac.sharedRoot(), std::chrono::milliseconds(20), guard, [&](const std::string&) {
            release.wait();
            return DeepSignatureValidation::completed(DeepSignatureVerdict::valid());
        });
    velmora::support::LogCapture capture;
    EXPECT_EQ(validator.validate("/Users/anna/Applications/X.app"), DeepSignatureValidation::timedOut());
    EXPECT_EQ(validator.verdict("/Users/anna/Applications/X.app"), DeepSignatureVerdict::unverifiable());
    EXPECT_TRUE(guard->isSaturated());
    ASSERT_FALSE(capture.entries().empty());
    EXPECT_EQ(capture.entries().back().message,
              "Tiefenprüfung von ~/Applications/X.app nicht prüfbar (Zeitüberschreitung)");
    release.count_down();
    while (guard->hanging() > 0) {
        std::this_thread::yield();
    }
}

// A validator whose answers the test hands out one by one.
class ScriptedValidator final : public SignatureValidating {
  public:
    DeepSignatureValidation validate(std::string_view) const override {
        ++calls;
        started.count_down();
        return answer.get_future().get();
    }
    mutable std::atomic<int> calls = 0;
    mutable std::latch started{1};
    mutable std::promise<DeepSignatureValidation> answer;
};

TEST_F(DeepSignatureTests, VerifierSharesRunningChecksAndRemembersVerdicts) {
    const std::string path = addApp("/Applications/Foo.app", signatures::adHoc("de.f"));
    auto validator = std::make_shared<ScriptedValidator>();
    Date now{1000};
    DeepSignatureVerifier verifier(mac.sharedRoot(), validator, [&] { return now; });

    auto first = std::async(std::launch::async, [&] { return verifier.verify(path); });
    validator->started.wait();
    auto second = std::async(std::launch::async, [&] { return verifier.verify(path); });
    while (verifier.requestCount() < 2) {
        std::this_thread::yield();
    }
    validator->answer.set_value(DeepSignatureValidation::completed(DeepSignatureVerdict::invalid(-67054)));
    EXPECT_EQ(first.get(), DeepSignatureVerdict::invalid(-67054));
    EXPECT_EQ(second.get(), DeepSignatureVerdict::invalid(-67054));
    EXPECT_EQ(validator->calls, 1);

    EXPECT_EQ(verifier.verify(path), DeepSignatureVerdict::invalid(-67054));
    EXPECT_EQ(validator->calls, 1);
    EXPECT_EQ(verifier.cachedVerdicts({path, "/Applications/Anderes.app"}),
              (std::map<std::string, DeepSignatureVerdict>{{path, DeepSignatureVerdict::invalid(-67054)}}));

    // Updated: the seal changed, the cached verdict no longer counts.
    mac.build().addFile(path + "/Contents/Resources/neu", "x");
    mac.build().sealBundle(path);
    EXPECT_TRUE(verifier.cachedVerdicts({path}).empty());

    // Gone: unverifiable, and the verdict is dropped.
    std::filesystem::remove_all(mac.host(path));
    EXPECT_EQ(verifier.verify(path), DeepSignatureVerdict::unverifiable());
    EXPECT_EQ(validator->calls, 1);
}

TEST_F(DeepSignatureTests, VerifierLeavesATimedOutBundleAloneForHalfAnHour) {
    const std::string path = addApp("/Applications/Foo.app", signatures::adHoc("de.f"));
    struct Counting final : SignatureValidating {
        DeepSignatureValidation validate(std::string_view) const override {
            ++calls;
            return next;
        }
        mutable int calls = 0;
        DeepSignatureValidation next = DeepSignatureValidation::timedOut();
    };
    auto validator = std::make_shared<Counting>();
    Date now{5000};
    DeepSignatureVerifier verifier(mac.sharedRoot(), validator, [&] { return now; });

    EXPECT_EQ(verifier.verify(path), DeepSignatureVerdict::unverifiable());
    now = now.addingSeconds(1799);
    EXPECT_EQ(verifier.verify(path), DeepSignatureVerdict::unverifiable());
    EXPECT_EQ(validator->calls, 1);
    now = now.addingSeconds(1);
    validator->next = DeepSignatureValidation::completed(DeepSignatureVerdict::valid());
    EXPECT_EQ(verifier.verify(path), DeepSignatureVerdict::valid());
    EXPECT_EQ(validator->calls, 2);

    // A link and its target are two entries, checked once each.
    mac.build().addSymlink("/Users/anna/Foo.app", path);
    EXPECT_EQ(verifier.verify("/Users/anna/Foo.app"), DeepSignatureVerdict::valid());
    EXPECT_EQ(validator->calls, 3);
}

}  // namespace
}  // namespace ostrakit
