/*
 * Tests the deep signature check: the reasons attached to verdicts,
 * `SecuritySignatureValidator::checkValidity` over bundles built in a `TempMac`, the validator's
 * timeout handling with a `BlockingCallGuard`, and how `DeepSignatureVerifier` shares and caches
 * results. The fixture builds signed app bundles through `MacBuilder`. It runs `checkValidity`
 * with a link budget of 50000 and a 120-second limit, measured on the fixture's clock. `describe`
 * flattens a validation into a string so a failed expectation prints a readable verdict. Scripted
 * validators replace the real check so the verifier's concurrency and cache timing can be driven
 * step by step.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <latch>
#include <thread>

#include "../Foundation/TempMac.hpp"
#include "Ostrakit/AppMetadata/DeepSignatureVerifier.hpp"
#include "Ostrakit/AppMetadata/MetadataFiles.hpp"
#include "Ostrakit/AppMetadata/SecuritySignatureValidator.hpp"
#include "Ostrakit/Foundation/BlockingCallGuard.hpp"
#include "Ostrakit/Foundation/BundleLayout.hpp"
#include "Platform/CodeSigning.hpp"
#include "Support/ContinuousClock.hpp"
#include "Support/Log.hpp"

namespace ostrakit {
namespace {

using testing::TempMac;
using velmora::sim::MacBuilder;
using velmora::support::Date;
namespace signatures = velmora::sim::signatures;

// Each described status has a fixed reason that ends with the numeric status. A status outside the
// described set, such as -1, falls back to the generic text, and a valid verdict carries no reason
// at all.
TEST(DeepSignatureVerdictTests, ReasonsNameTheStatus) {
    EXPECT_EQ(DeepSignatureVerdict::invalid(-67061).reason(),
              "Programm oder Signatur wurden verändert (Fehler -67061)");
    EXPECT_EQ(DeepSignatureVerdict::invalid(-67014).reason(),
              "unversiegelte Dateien im Hauptverzeichnis des Bundles (Fehler -67014)");
    EXPECT_EQ(DeepSignatureVerdict::invalid(-1).reason(), "unbekannter Fehler (Fehler -1)");
    EXPECT_EQ(DeepSignatureVerdict::valid().reason(), std::nullopt);
    // This set also decides, in `separately` below, whether a failing platform status becomes an
    // invalid verdict or an unverifiable one.
    EXPECT_EQ(DeepSignatureVerdict::describedStatuses().size(), 13u);
    EXPECT_FALSE(DeepSignatureVerdict::describedStatuses().contains(-67062));
}

// A timed-out validation has no verdict, so completion is checked before `verdict()` is read. An
// invalid verdict includes its status, so two invalid verdicts with different statuses print
// differently.
std::string describe(const DeepSignatureValidation& validation) {
    if (!validation.isCompleted()) {
        return "timed out";
    }
    const DeepSignatureVerdict verdict = validation.verdict();
    switch (verdict.kind()) {
        case DeepSignatureVerdict::Kind::invalid:
            return "invalid " + std::to_string(*verdict.status());
        case DeepSignatureVerdict::Kind::valid:
            return "valid";
        case DeepSignatureVerdict::Kind::unverifiable:
            return "unverifiable";
        case DeepSignatureVerdict::Kind::containsSpecialFiles:
            return "special files";
    }
    // Reached only if `kind()` holds a value outside the four enumerators handled above.
    return "?";
}

class DeepSignatureTests : public ::testing::Test {
  protected:
    // Every bundle gets the same identifier, name, icon and one resource plist, so tests have a
    // sealed file to edit or delete. Only the path and the signature record vary. The returned
    // path is whatever `addApp` reports.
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

    // A fresh `CodeSigning` over the shared root is made for every call, so no state carries over
    // between checks of the same path.
    DeepSignatureValidation check(const std::string& path) const {
        return SecuritySignatureValidator::checkValidity(mac.root(),
                                                         velmora::platform::CodeSigning(mac.sharedRoot()),
                                                         path, 50000, std::chrono::seconds(120), clock);
    }

    // The temporary simulated Mac that every test in this fixture builds into; `mac.host` maps its
    // paths onto the host filesystem.
    TempMac mac;
    velmora::support::SystemContinuousClock clock;
};

// The first check proves the freshly signed bundle is valid, so the later invalid verdict can only
// come from the edit.
TEST_F(DeepSignatureTests, ResourceEditedAfterSigningIsInvalidWithItsReason) {
    const std::string path = addApp("/Applications/Wolkenfahrt.app",
                                    signatures::developerID("de.w", "ABCDE12345", "Wolkenfahrt GmbH", true));
    EXPECT_EQ(check(path), DeepSignatureValidation::completed(DeepSignatureVerdict::valid()));
    // `addFile` overwrites the existing sealed resource with different content.
    mac.build().addFile(path + "/Contents/Resources/einstellungen.plist",
                        "<plist><dict><key>x</key></dict></plist>");
    const DeepSignatureVerdict verdict = check(path).verdict();
    EXPECT_EQ(verdict, DeepSignatureVerdict::invalid(-67054));
    EXPECT_EQ(verdict.reason(), "versiegelte Datei fehlt, wurde verändert oder hinzugefügt (Fehler -67054)");
}

TEST_F(DeepSignatureTests, SpecialFilesUnsignedAndMissingCode) {
    const std::string piped = addApp("/Applications/Rohr.app", signatures::adHoc("de.r"));
    // A named pipe inside the resources counts as a special file, so the check stops there before
    // any signature is looked at.
    ASSERT_EQ(::mkfifo(mac.host(piped + "/Contents/Resources/rohr").c_str(), 0600), 0);
    EXPECT_EQ(check(piped).verdict(), DeepSignatureVerdict::containsSpecialFiles());

    const std::string plain = addApp("/Applications/Ohne.app", signatures::unsignedCode());
    EXPECT_EQ(check(plain).verdict(), DeepSignatureVerdict::unverifiable());
    // A path that was never created gives unverifiable, not an error.
    EXPECT_EQ(check("/Applications/Fehlt.app").verdict(), DeepSignatureVerdict::unverifiable());
    // The deliberately broken signature record yields status -67061.
    const std::string broken = addApp("/Applications/Kaputt.app", signatures::invalid("de.k"));
    EXPECT_EQ(check(broken).verdict(), DeepSignatureVerdict::invalid(-67061));
}

// The deep check walks a bundle once for special files, its structure and its seal together. Each row
// changes a freshly signed bundle and names the verdict; the same bundle checked the way the parts
// check it on their own (the special-file scan, the structure checks and the platform's check, each
// reading the disk again) must come to the same one.
TEST_F(DeepSignatureTests, OneWalkAnswersAsTheSeparateChecksDo) {
    using velmora::platform::CodeSigning;
    using velmora::platform::CodeSigningCheckFlags;
    using velmora::platform::CodeSigningStatus;
    using velmora::platform::StaticCode;
    namespace fs = std::filesystem;
    // Rebuilds the deep check from its separate parts, each reading the disk again. First the
    // special-file scan runs: `nullopt` means it ran out of time or links, and `true` means
    // special files were found. Then inspectable code and static code creation are tried. Last
    // comes the platform check across all architectures without network access. A failing status
    // outside `describedStatuses` collapses to unverifiable. This serves as the reference the
    // single walk must match.
    const auto separately = [this](const std::string& path, std::size_t links) {
        const auto special =
            BundleLayout::scanForSpecialFiles(mac.root(), path, links, std::chrono::seconds(120), clock);
        if (!special) {
            return DeepSignatureValidation::timedOut();
        }
        if (*special) {
            return DeepSignatureValidation::completed(DeepSignatureVerdict::containsSpecialFiles());
        }
        const auto unverifiable = DeepSignatureValidation::completed(DeepSignatureVerdict::unverifiable());
        const CodeSigning codeSigning(mac.sharedRoot());
        std::optional<StaticCode> code;
        if (!MetadataFiles::isInspectableCode(mac.root(), path) ||
            codeSigning.createStaticCode(path, code) != CodeSigningStatus::success) {
            return unverifiable;
        }
        const std::int32_t status = codeSigning.checkValidity(
            *code, CodeSigningCheckFlags::checkAllArchitectures | CodeSigningCheckFlags::noNetworkAccess);
        if (status == CodeSigningStatus::success) {
            return DeepSignatureValidation::completed(DeepSignatureVerdict::valid());
        }
        return DeepSignatureVerdict::describedStatuses().contains(status)
                   ? DeepSignatureValidation::completed(DeepSignatureVerdict::invalid(status))
                   : unverifiable;
    };
    // Parent folders are created first because `mkfifo` does not create them. The `ASSERT` is
    // allowed here because the lambda returns void.
    const auto fifo = [this](const std::string& path) {
        fs::create_directories(mac.host(path).parent_path());
        ASSERT_EQ(::mkfifo(mac.host(path).c_str(), 0600), 0) << path;
    };
    // Moves the real entry elsewhere inside the root and leaves a symlink at the old path. The
    // content stays the same but is now reached through a link.
    const auto moveAway = [this](const std::string& path, const std::string& to) {
        fs::create_directories(mac.host(to).parent_path());
        fs::rename(mac.host(path), mac.host(to));
        mac.build().addSymlink(path, to);
    };
    const auto completed = [](DeepSignatureVerdict verdict) {
        return DeepSignatureValidation::completed(verdict);
    };
    const auto invalid = [&](std::int32_t status) {
        return completed(DeepSignatureVerdict::invalid(status));
    };
    const auto special = completed(DeepSignatureVerdict::containsSpecialFiles());
    const auto unverifiable = completed(DeepSignatureVerdict::unverifiable());
    // One shared pipe outside every bundle, used as the target of the "link to a FIFO elsewhere"
    // row.
    fifo("/private/var/rohr");

    struct Case {
        const char* change;
        std::function<void(const std::string& bundle)> apply;
        DeepSignatureValidation expected;
        // Matches the fixture's budget; only the "more links than allowed" row lowers it.
        std::size_t links = 50000;
    };
    const std::vector<Case> cases{
        {"nothing", [](const std::string&) {}, completed(DeepSignatureVerdict::valid())},
        {"FIFO deep in the resources",
         [&](const std::string& b) { fifo(b + "/Contents/Resources/a/b/rohr"); }, special},
        {"FIFO in the signature folder",
         [&](const std::string& b) { fifo(b + "/Contents/_CodeSignature/rohr"); }, special},
        {"FIFO beside Contents", [&](const std::string& b) { fifo(b + "/rohr"); }, special},
        {"FIFO as the executable",
         [&](const std::string& b) {
             // The executable is removed first, because `mkfifo` fails on an existing path.
             fs::remove(mac.host(b + "/Contents/MacOS/App"));
             fifo(b + "/Contents/MacOS/App");
         },
         special},
        {"link to a FIFO elsewhere in the root",
         [&](const std::string& b) {
             // The absolute target is resolved inside the simulated root, where it names the
             // shared pipe, so the bundle counts as containing special files.
             mac.build().addSymlink(b + "/Contents/Resources/r", "/private/var/rohr");
         },
         special},
        {"link climbing out of the root to a device stays inside it",
         [&](const std::string& b) {
             // The `..` steps cannot climb above the root. The expected verdict is a bad resource
             // rather than special files, so the link is not followed to the host's device.
             mac.build().addSymlink(b + "/Contents/Resources/null", "../../../../../../../../dev/null");
         },
         invalid(CodeSigningStatus::badResource)},
        {"link loop in the resources",
         [&](const std::string& b) {
             // Two links pointing at each other must end in a bad-resource verdict, not a hang or
             // a timeout.
             mac.build().addSymlink(b + "/Contents/Resources/a", "b");
             mac.build().addSymlink(b + "/Contents/Resources/b", "a");
         },
         invalid(CodeSigningStatus::badResource)},
        {"more links than allowed",
         [&](const std::string& b) {
             // With a budget of 1 link, the second link exceeds it. Both checks then report
             // `timedOut`, just as when time runs out.
             mac.build().addSymlink(b + "/Contents/Resources/a", "einstellungen.plist");
             mac.build().addSymlink(b + "/Contents/Resources/b", "einstellungen.plist");
         },
         DeepSignatureValidation::timedOut(), 1},
        {"sealed file changed",
         [&](const std::string& b) {
             // Overwriting a sealed file changes its content but not its name, and that alone
             // breaks the seal.
             mac.build().addFile(b + "/Contents/Resources/einstellungen.plist", "x");
         },
         invalid(CodeSigningStatus::badResource)},
        {"file added", [&](const std::string& b) { mac.build().addFile(b + "/Contents/Resources/neu", "x"); },
         invalid(CodeSigningStatus::badResource)},
        {"sealed file removed",
         [&](const std::string& b) { fs::remove(mac.host(b + "/Contents/Resources/einstellungen.plist")); },
         invalid(CodeSigningStatus::badResource)},
        {"empty folder added", [&](const std::string& b) { mac.build().addDirectory(b + "/Contents/Leer"); },
         completed(DeepSignatureVerdict::valid())},
        {"file beside Contents", [&](const std::string& b) { mac.build().addFile(b + "/LIESMICH", "x"); },
         invalid(CodeSigningStatus::unsealedAppRoot)},
        {"Info.plist changed",
         [&](const std::string& b) {
             // The executable name is kept, so the code is still found. The rewritten Info.plist
             // no longer matches the signature, giving `infoPlistFailed`.
             mac.build().addFile(b + "/Contents/Info.plist",
                                 "<plist><dict><key>CFBundleExecutable</key>"
                                 "<string>App</string></dict></plist>");
         },
         invalid(CodeSigningStatus::infoPlistFailed)},
        {"Info.plist larger than is parsed",
         [&](const std::string& b) {
             // One byte over `propertyListBytesLimit` is still reported as `infoPlistFailed`
             // rather than unverifiable.
             mac.build().addFile(b + "/Contents/Info.plist",
                                 std::string(BundleLayout::propertyListBytesLimit + 1, ' '));
         },
         invalid(CodeSigningStatus::infoPlistFailed)},
        {"Info.plist is a folder",
         [&](const std::string& b) {
             // An Info.plist that is a folder makes the bundle uninspectable, so the platform
             // check is never reached.
             fs::remove(mac.host(b + "/Contents/Info.plist"));
             mac.build().addDirectory(b + "/Contents/Info.plist");
         },
         unverifiable},
        {"executable name leads out of its folder",
         [&](const std::string& b) {
             // An executable name containing `..` leaves the executable folder, which also makes
             // the code uninspectable.
             mac.build().addFile(b + "/Contents/Info.plist",
                                 "<plist><dict><key>CFBundleExecutable</key>"
                                 "<string>../App</string></dict></plist>");
         },
         unverifiable},
        {"executable is a folder",
         [&](const std::string& b) {
             // A folder where the executable should be is likewise uninspectable, unlike a missing
             // executable, which reaches the platform check.
             fs::remove(mac.host(b + "/Contents/MacOS/App"));
             mac.build().addDirectory(b + "/Contents/MacOS/App");
         },
         unverifiable},
        {"executable changed",
         [&](const std::string& b) { mac.build().addFile(b + "/Contents/MacOS/App", "x", true); },
         invalid(CodeSigningStatus::signatureFailed)},
        {"executable removed", [&](const std::string& b) { fs::remove(mac.host(b + "/Contents/MacOS/App")); },
         invalid(CodeSigningStatus::badMainExecutable)},
        {"seal removed",
         [&](const std::string& b) { fs::remove(mac.host(b + "/Contents/_CodeSignature/CodeResources")); },
         invalid(CodeSigningStatus::resourcesNotFound)},
        {"seal is a link to a copy",
         [&](const std::string& b) {
             // Only the seal file itself is moved out and linked back, which the platform reports
             // as `resourcesInvalid`. Linking whole folders, as in the next rows, does not give
             // this status.
             moveAway(b + "/Contents/_CodeSignature/CodeResources", "/Library/Kopie/CR");
         },
         invalid(CodeSigningStatus::resourcesInvalid)},
        {"signature folder is a link to a copy",
         [&](const std::string& b) { moveAway(b + "/Contents/_CodeSignature", "/Library/Kopie/Sig"); },
         completed(DeepSignatureVerdict::valid())},
        {"executable folder is a link to a copy",
         [&](const std::string& b) { moveAway(b + "/Contents/MacOS", "/Library/Kopie/MacOS"); },
         invalid(CodeSigningStatus::badMainExecutable)},
        {"Contents is a link to a copy",
         [&](const std::string& b) { moveAway(b + "/Contents", "/Library/Kopie/Contents"); },
         completed(DeepSignatureVerdict::valid())},
        {"flat bundle",
         [&](const std::string& b) {
             // Rebuilds the bundle flat, with Info.plist and the executable at its top and no
             // Contents folder. It is then resealed, so the expected verdict is valid.
             fs::remove_all(mac.host(b));
             mac.build().addFile(b + "/Info.plist",
                                 "<plist><dict><key>CFBundleExecutable</key>"
                                 "<string>App</string></dict></plist>");
             mac.build().addFile(b + "/App", "programm", true);
             mac.build().addFile(b + "/Daten/x", "x");
             mac.build().sealBundle(b);
         },
         completed(DeepSignatureVerdict::valid())},
        {"flat bundle changed",
         [&](const std::string& b) {
             // This flat bundle has no Info.plist. Changing a data file after sealing still gives
             // a bad resource.
             fs::remove_all(mac.host(b));
             mac.build().addFile(b + "/App", "programm", true);
             mac.build().addFile(b + "/Daten/x", "x");
             mac.build().sealBundle(b);
             mac.build().addFile(b + "/Daten/x", "y");
         },
         invalid(CodeSigningStatus::badResource)},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        // Each row gets its own bundle, Fall0.app, Fall1.app and so on, so no row sees another
        // row's changes.
        const std::string bundle = "/Applications/Fall" + std::to_string(index++) + ".app";
        MacBuilder::AppBundle app;
        app.path = bundle;
        app.bundleIdentifier = "de.example.fall";
        app.name = "App";
        app.icon = true;
        app.files["Contents/Resources/einstellungen.plist"] = "<plist><dict/></plist>";
        app.signature = signatures::developerID("de.example.fall", "ABCDE12345", "Beispiel GmbH", true);
        mac.build().addApp(app);
        // The change is applied after signing, so every non-valid verdict comes from the change
        // alone.
        c.apply(bundle);
        const auto walked = SecuritySignatureValidator::checkValidity(
            mac.root(), velmora::platform::CodeSigning(mac.sharedRoot()), bundle, c.links,
            std::chrono::seconds(120), clock);
        // Comparing through `describe` makes a mismatch print both verdicts as readable text.
        EXPECT_EQ(describe(walked), describe(c.expected));
        // The single walk must agree with the separate checks, using the same link budget.
        EXPECT_EQ(describe(walked), describe(separately(bundle, c.links)));
    }
}

// The injected check blocks on the latch, so with a 20 ms limit every call times out while the
// check keeps hanging.
TEST_F(DeepSignatureTests, ValidatorLogsAndFoldsTimeOuts) {
    // The guard is created with room for 2 hanging calls.
    auto guard = std::make_shared<BlockingCallGuard>(2);
    std::latch release(1);
    SecuritySignatureValidator validator(
        mac.sharedRoot(), std::chrono::milliseconds(20), guard, [&](const std::string&) {
            release.wait();
            return DeepSignatureValidation::completed(DeepSignatureVerdict::valid());
        });
    velmora::support::LogCapture capture;
    // `validate` gives up after 20 ms and reports `timedOut`, while the injected check is still
    // blocked.
    EXPECT_EQ(validator.validate("/Users/anna/Applications/X.app"), DeepSignatureValidation::timedOut());
    // `verdict` folds a timeout into unverifiable.
    EXPECT_EQ(validator.verdict("/Users/anna/Applications/X.app"), DeepSignatureVerdict::unverifiable());
    // Both calls above left a check hanging on the latch, which fills the guard created with 2.
    EXPECT_TRUE(guard->isSaturated());
    ASSERT_FALSE(capture.entries().empty());
    // The logged path shortens the home folder prefix to `~`.
    EXPECT_EQ(capture.entries().back().message,
              "Tiefenprüfung von ~/Applications/X.app nicht prüfbar (Zeitüberschreitung)");
    // Releasing the latch lets both hanging checks finish. The loop then waits until the guard
    // counts none, so the local latch outlives every thread still using it.
    release.count_down();
    while (guard->hanging() > 0) {
        std::this_thread::yield();
    }
}

// A validator whose answers the test hands out one by one.
class ScriptedValidator final : public SignatureValidating {
  public:
    // Counts the call, signals that it has started, then blocks until the test sets `answer`. A
    // promise's future can be taken only once, so only one call can wait on the answer.
    DeepSignatureValidation validate(std::string_view) const override {
        ++calls;
        started.count_down();
        return answer.get_future().get();
    }
    // These members are `mutable` because `validate` is `const`.
    mutable std::atomic<int> calls = 0;
    mutable std::latch started{1};
    mutable std::promise<DeepSignatureValidation> answer;
};

// Two concurrent `verify` calls for one path must share one running validation. Later calls must
// be answered from the cache until the bundle changes or disappears.
TEST_F(DeepSignatureTests, VerifierSharesRunningChecksAndRemembersVerdicts) {
    const std::string path = addApp("/Applications/Foo.app", signatures::adHoc("de.f"));
    auto validator = std::make_shared<ScriptedValidator>();
    Date now{1000};
    DeepSignatureVerifier verifier(mac.sharedRoot(), validator, [&] { return now; });

    auto first = std::async(std::launch::async, [&] { return verifier.verify(path); });
    // Waits until the first request is inside the validator, so the second one starts while the
    // check is running.
    validator->started.wait();
    auto second = std::async(std::launch::async, [&] { return verifier.verify(path); });
    // A request count of 2 shows the second `verify` has joined the running check before the
    // answer exists.
    while (verifier.requestCount() < 2) {
        std::this_thread::yield();
    }
    validator->answer.set_value(DeepSignatureValidation::completed(DeepSignatureVerdict::invalid(-67054)));
    EXPECT_EQ(first.get(), DeepSignatureVerdict::invalid(-67054));
    EXPECT_EQ(second.get(), DeepSignatureVerdict::invalid(-67054));
    // The single validator call served both requests.
    EXPECT_EQ(validator->calls, 1);

    // Answered from the cache: the call count stays at 1.
    EXPECT_EQ(verifier.verify(path), DeepSignatureVerdict::invalid(-67054));
    EXPECT_EQ(validator->calls, 1);
    // Only paths holding a verdict appear; the never-checked path is absent rather than mapped to
    // a default.
    EXPECT_EQ(verifier.cachedVerdicts({path, "/Applications/Anderes.app"}),
              (std::map<std::string, DeepSignatureVerdict>{{path, DeepSignatureVerdict::invalid(-67054)}}));

    // Updated: the seal changed, the cached verdict no longer counts.
    mac.build().addFile(path + "/Contents/Resources/neu", "x");
    // Resealing changes the seal, which makes the cached verdict stale, so `cachedVerdicts` drops
    // it.
    mac.build().sealBundle(path);
    EXPECT_TRUE(verifier.cachedVerdicts({path}).empty());

    // Gone: unverifiable, and the verdict is dropped.
    std::filesystem::remove_all(mac.host(path));
    // A removed bundle is reported unverifiable without asking the validator, as the unchanged
    // count shows.
    EXPECT_EQ(verifier.verify(path), DeepSignatureVerdict::unverifiable());
    EXPECT_EQ(validator->calls, 1);
}

TEST_F(DeepSignatureTests, VerifierLeavesATimedOutBundleAloneForHalfAnHour) {
    const std::string path = addApp("/Applications/Foo.app", signatures::adHoc("de.f"));
    // Returns whatever `next` holds and counts each call, so the test can tell cache hits from
    // real checks.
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
    // 1799 seconds after the timeout, the bundle is still left alone: the second `verify` repeats
    // unverifiable without a call.
    now = now.addingSeconds(1799);
    EXPECT_EQ(verifier.verify(path), DeepSignatureVerdict::unverifiable());
    EXPECT_EQ(validator->calls, 1);
    // 1800 seconds after the first call, the timeout no longer blocks a retry, so the validator
    // runs again.
    now = now.addingSeconds(1);
    validator->next = DeepSignatureValidation::completed(DeepSignatureVerdict::valid());
    EXPECT_EQ(verifier.verify(path), DeepSignatureVerdict::valid());
    EXPECT_EQ(validator->calls, 2);

    // A link and its target are two entries, checked once each.
    mac.build().addSymlink("/Users/anna/Foo.app", path);
    // A link to the bundle is cached under its own path, so checking through it calls the
    // validator a third time.
    EXPECT_EQ(verifier.verify("/Users/anna/Foo.app"), DeepSignatureVerdict::valid());
    EXPECT_EQ(validator->calls, 3);
}

}  // namespace
}  // namespace ostrakit
