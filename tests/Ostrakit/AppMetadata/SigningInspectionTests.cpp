/*
 * Tests how app bundles are classified by signer, and how signing inspection behaves with caching,
 * hanging reads and time-out log lines. The fixture builds a simulated Mac and adds bundles with a
 * chosen signature record. `classify` calls the static reader directly. `countingInspector` wraps
 * the same reader in a `SecuritySigningInspector` that counts reads, so the
 * `CachingSigningInspector` tests tell a cache hit from a fresh read by that count. The hanging
 * tests swap the reader for a closure blocked on a latch, so the time limit and the
 * `BlockingCallGuard` decide the outcome; each opens the latch and waits for the guard's hanging
 * count to reach zero before it ends.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <latch>
#include <thread>

#include "../Foundation/TempMac.hpp"
#include "Ostrakit/AppMetadata/CachingSigningInspector.hpp"
#include "Ostrakit/AppMetadata/SecuritySigningInspector.hpp"
#include "Ostrakit/AppMetadata/SigningGuardLimitations.hpp"
#include "Ostrakit/Foundation/BlockingCallGuard.hpp"
#include "Ostrakit/Foundation/FileFingerprint.hpp"
#include "Platform/CodeSigning.hpp"
#include "Support/Log.hpp"

namespace ostrakit {
namespace {

using testing::TempMac;
using velmora::sim::MacBuilder;
namespace signatures = velmora::sim::signatures;
using Kind = SigningInfo::Kind;

class SigningInspectionTests : public ::testing::Test {
  protected:
    // Each call gets a new bundle identifier from `counter` (de.example.1, de.example.2, …), so
    // several apps in one test never share one; a `nullopt` signature gives a bundle with no
    // signature record at all.
    std::string addApp(const std::string& path, std::optional<velmora::platform::SignatureRecord> signature) {
        MacBuilder::AppBundle app;
        app.path = path;
        app.bundleIdentifier = "de.example." + std::to_string(++counter);
        app.name = "App";
        app.signature = std::move(signature);
        return mac.build().addApp(app);
    }

    // The real inspector, counting how often it reads a signature.
    std::shared_ptr<SecuritySigningInspector> countingInspector(std::atomic<int>& reads) {
        // The `CodeSigning` is built once and captured by `shared_ptr`, so it lives as long as the
        // inspector's reader; the limit is ten seconds and the guard allows four hanging calls.
        auto codeSigning = std::make_shared<const velmora::platform::CodeSigning>(mac.sharedRoot());
        return std::make_shared<SecuritySigningInspector>(
            mac.sharedRoot(), std::chrono::seconds(10), std::make_shared<BlockingCallGuard>(4),
            [&reads, root = mac.sharedRoot(), codeSigning](const std::string& p) {
                // Counted before the read, so a read that ends in `unknown` (the removed bundle
                // below) still counts.
                ++reads;
                return SecuritySigningInspector::readSigningInfo(*root, *codeSigning, p);
            });
    }

    // Reads synchronously with no guard, time limit or cache, using a fresh `CodeSigning` on each
    // call.
    SigningInfo classify(const std::string& path) const {
        return SecuritySigningInspector::readSigningInfo(
            mac.root(), velmora::platform::CodeSigning(mac.sharedRoot()), path);
    }

    TempMac mac;
    // Feeds the identifiers in `addApp`.
    int counter = 0;
};

TEST_F(SigningInspectionTests, ClassifiesEveryKindOfSigner) {
    auto foreign = signatures::developerID("de.x", "FOREIGN123", "Fremd", true);
    // A Developer ID record with no anchor: the table expects `Kind::unknown`, yet the team and
    // notarised flag are still reported, without the signer name.
    foreign.anchor = velmora::platform::SignatureRecord::Anchor::none;
    const struct {
        const char* what;
        std::optional<velmora::platform::SignatureRecord> record;
        SigningInfo expected;
    } cases[] = {
        {"apple", signatures::apple("com.apple.x"), {Kind::apple, std::nullopt, true, std::nullopt}},
        {"app store",
         signatures::appStore("de.a", "TEAMAPPST1", "Laden GmbH"),
         {Kind::appStore, "TEAMAPPST1", true, std::nullopt}},
        {"developer id",
         signatures::developerID("de.d", "ABCDE12345", "Beispiel GmbH", true),
         {Kind::developerID, "ABCDE12345", true, "Beispiel GmbH"}},
        {"developer id, not notarised",
         signatures::developerID("de.d", "ABCDE12345", "Beispiel GmbH", false),
         {Kind::developerID, "ABCDE12345", false, "Beispiel GmbH"}},
        {"development",
         signatures::development("de.p", "DEVTEAM001", "Jonas Probst"),
         {Kind::development, "DEVTEAM001", false, "Jonas Probst"}},
        {"ad hoc", signatures::adHoc("de.h"), {Kind::adHoc, std::nullopt, false, std::nullopt}},
        {"unsigned", signatures::unsignedCode(), {Kind::unsigned_, std::nullopt, false, std::nullopt}},
        {"no record", std::nullopt, {Kind::unsigned_, std::nullopt, false, std::nullopt}},
        {"invalid", signatures::invalid("de.i"), SigningInfo::unknown},
        {"foreign chain", foreign, {Kind::unknown, "FOREIGN123", true, std::nullopt}},
    };
    for (const auto& c : cases) {
        // Each case gets its own bundle, named after it, e.g. "/Applications/ad hoc.app".
        const std::string path = addApp("/Applications/" + std::string(c.what) + ".app", c.record);
        // Streaming `c.what` names the failing case in the test output.
        EXPECT_EQ(classify(path), c.expected) << c.what;
        // A bundle whose key files the caller has just read classifies the same without their look.
        EXPECT_EQ(SecuritySigningInspector::readSigningInfoOfReadBundle(
                      mac.root(), velmora::platform::CodeSigning(mac.sharedRoot()), path),
                  c.expected)
            << c.what;
    }
}

TEST_F(SigningInspectionTests, UnreadableAndIrregularItemsAreUnknownWithoutBlocking) {
    // A readable script without a signature is `unsigned_`, not `unknown`; only items that cannot
    // be read or are irregular give `unknown`.
    mac.build().addFile("/usr/local/bin/tool", "#!/bin/sh\n", true);
    EXPECT_EQ(classify("/usr/local/bin/tool").kind, Kind::unsigned_);
    EXPECT_EQ(classify("/Applications/Fehlt.app"), SigningInfo::unknown);

    // A FIFO would block a plain open until a writer appears; classification must give `unknown`
    // and return instead.
    ASSERT_EQ(::mkfifo(mac.host("/usr/local/bin/rohr").c_str(), 0600), 0);
    EXPECT_EQ(classify("/usr/local/bin/rohr"), SigningInfo::unknown);

    const std::string pipeExecutable = addApp("/Applications/Rohr.app", signatures::adHoc("de.r"));
    std::filesystem::remove(mac.host(pipeExecutable + "/Contents/MacOS/App"));
    // The bundle is otherwise intact; only its main executable is now a FIFO.
    ASSERT_EQ(::mkfifo(mac.host(pipeExecutable + "/Contents/MacOS/App").c_str(), 0600), 0);
    EXPECT_EQ(classify(pipeExecutable), SigningInfo::unknown);

    const std::string plistFolder = addApp("/Applications/Ordner.app", signatures::adHoc("de.o"));
    std::filesystem::remove(mac.host(plistFolder + "/Contents/Info.plist"));
    // Info.plist replaced by a directory of the same name.
    mac.build().addDirectory(plistFolder + "/Contents/Info.plist");
    EXPECT_EQ(classify(plistFolder), SigningInfo::unknown);
}

TEST_F(SigningInspectionTests, CachingInspectorKeysByPathAndFollowsTheFingerprint) {
    const std::string path =
        addApp("/Applications/Foo.app", signatures::developerID("de.f", "ABCDE12345", "Foo", true));
    mac.build().addSymlink("/Users/anna/Foo.app", "/Applications/Foo.app");
    std::atomic<int> reads = 0;
    CachingSigningInspector caching(mac.sharedRoot(), countingInspector(reads));

    // The second call is answered from the cache, so `reads` stays at 1.
    EXPECT_EQ(caching.signingInfo(path).kind, Kind::developerID);
    EXPECT_EQ(caching.signingInfo(path).kind, Kind::developerID);
    EXPECT_EQ(reads, 1);
    // The link leads to the same bundle but is another key, so it costs a fresh read.
    EXPECT_EQ(caching.signingInfo("/Users/anna/Foo.app").kind, Kind::developerID);
    EXPECT_EQ(reads, 2);

    // Re-signed by another team: the seal changes, so does the answer.
    mac.build().addSignature(path, signatures::appStore("de.f", "OTHERTEAM1", "Foo"));
    mac.build().addFile(path + "/Contents/Resources/neu", "x");
    // Adding a file and resealing changes the bundle's fingerprint, so the cached developer ID
    // answer no longer matches.
    mac.build().sealBundle(path);
    EXPECT_EQ(caching.signingInfo(path).kind, Kind::appStore);
    EXPECT_EQ(reads, 3);

    // Even with the bundle gone, a read is made (4) and its `unknown` replaces the stale answer.
    std::filesystem::remove_all(mac.host(path));
    EXPECT_EQ(caching.signingInfo(path), SigningInfo::unknown);
    EXPECT_EQ(reads, 4);
}

// A caller's fingerprint stands in for the inspector's own only where the path leads through no link;
// through a link the inspector fingerprints what the link leads to, whatever the caller passed.
TEST_F(SigningInspectionTests, CachingInspectorTakesTheCallersFingerprintOnlyForALinkFreePath) {
    const std::string path =
        addApp("/Applications/Foo.app", signatures::developerID("de.f", "ABCDE12345", "Foo", true));
    mac.build().addSymlink("/Users/anna/Foo.app", "/Applications/Foo.app");
    std::atomic<int> reads = 0;
    CachingSigningInspector caching(mac.sharedRoot(), countingInspector(reads));
    // The inspector's own fingerprint for this bundle; `other` below differs only by one in size.
    const auto own = FileFingerprint::ofBundle(mac.root(), path);
    ASSERT_TRUE(own);
    FileFingerprint other = *own;
    other.size = *own->size + 1;

    EXPECT_EQ(caching.inspectFingerprinted(path, *own).signingInfo().kind, Kind::developerID);
    // `signingInfo` fingerprints on its own and finds the entry stored from the caller's matching
    // fingerprint: no second read.
    EXPECT_EQ(caching.signingInfo(path).kind, Kind::developerID);
    EXPECT_EQ(reads, 1);
    // Another fingerprint for the same link-free path counts as a change.
    EXPECT_EQ(caching.inspectFingerprinted(path, other).signingInfo().kind, Kind::developerID);
    EXPECT_EQ(reads, 2);

    EXPECT_EQ(caching.signingInfo("/Users/anna/Foo.app").kind, Kind::developerID);
    EXPECT_EQ(reads, 3);
    // Through the link, `other` is ignored; the inspector's fingerprint of the target matches the
    // entry stored just before, so `reads` stays 3.
    EXPECT_EQ(caching.inspectFingerprinted("/Users/anna/Foo.app", other).signingInfo().kind, Kind::developerID);
    EXPECT_EQ(reads, 3);

    // A caller that proved the path link-free is taken at its word: the path as given, its fingerprint.
    EXPECT_EQ(caching.inspectLinkFree(path, *own).signingInfo().kind, Kind::developerID);
    EXPECT_EQ(reads, 4);
    EXPECT_EQ(caching.inspectLinkFree(path, *own).signingInfo().kind, Kind::developerID);
    EXPECT_EQ(caching.signingInfo(path).kind, Kind::developerID);
    EXPECT_EQ(reads, 4);
}

TEST_F(SigningInspectionTests, HangingReadsTimeOutSaturateTheGuardAndAreNotCached) {
    const std::string path = addApp("/Users/anna/Applications/Foo.app", signatures::adHoc("de.f"));
    // Room for two hanging calls, so the two time-outs below saturate it.
    auto guard = std::make_shared<BlockingCallGuard>(2);
    std::latch release(1);
    std::atomic<int> started = 0;
    auto hanging = std::make_shared<SecuritySigningInspector>(
        mac.sharedRoot(), std::chrono::milliseconds(20), guard, [&](const std::string&) {
            ++started;
            release.wait();
            return SigningInfo{Kind::adHoc, std::nullopt, false, std::nullopt};
        });
    CachingSigningInspector caching(mac.sharedRoot(), hanging);
    velmora::support::LogCapture capture;

    // After 20 ms the direct call gives up while its read keeps waiting on the latch.
    EXPECT_EQ(hanging->inspect(path), SigningInspection::timedOut());
    // The cache turns the time-out into `unknown`; this is the second hanging read.
    EXPECT_EQ(caching.signingInfo(path), SigningInfo::unknown);
    EXPECT_TRUE(guard->isSaturated());
    BlockingCallGuard quiet(2);
    // The first argument's saturation yields the signing text; the next check, with the arguments
    // swapped, yields the deep-validation text.
    EXPECT_EQ(SigningGuardLimitations::texts(*guard, quiet),
              std::vector<std::string>{"Signaturprüfung ausgesetzt, bis hängende Prüfungen enden"});
    EXPECT_EQ(
        SigningGuardLimitations::texts(quiet, *guard),
        std::vector<std::string>{"Tiefenprüfung der Signaturen ausgesetzt, bis hängende Prüfungen enden"});

    // Refused at once while two hang; the read is not even started. The two given-up reads may begin only
    // after their callers stopped waiting for them, on a loaded machine well after.
    while (started < 2) {
        // Given-up reads may start late, so wait until both closures run before testing the
        // refusal.
        std::this_thread::yield();
    }
    EXPECT_FALSE(caching.inspect(path).isCompleted());
    // Still 2: the refused call never reached the reader.
    EXPECT_EQ(started, 2);
    int lines = 0;
    for (const auto& entry : capture.entries()) {
        if (entry.category == "signing" && entry.level == velmora::support::LogLevel::error) {
            EXPECT_EQ(entry.message,
                      "Signatur von ~/Applications/Foo.app nicht prüfbar (Zeitüberschreitung)");
            ++lines;
        }
    }
    // Three error lines: the two time-outs and the refusal, all with the home folder shown as `~`.
    EXPECT_EQ(lines, 3);

    release.count_down();
    // Wait until both late reads have returned, or the guard would still refuse.
    while (guard->hanging() > 0) {
        std::this_thread::yield();
    }
    // A fresh `adHoc` answer: nothing from the timed-out reads was cached.
    EXPECT_EQ(caching.signingInfo(path).kind, Kind::adHoc);
    EXPECT_TRUE(SigningGuardLimitations::texts(*guard, quiet).empty());
}

// A caller that runs several inspections at once writes their time-outs itself, in its own order: while
// a deferral lives on a thread, that thread's time-outs are kept in it, and none is lost.
TEST_F(SigningInspectionTests, TimeOutLinesWaitForTheirCallerWhileADeferralLivesOnTheThread) {
    const std::string path = addApp("/Users/anna/Applications/Foo.app", signatures::adHoc("de.f"));
    const std::string shown = "~/Applications/Foo.app";
    const std::string line = "Signatur von " + shown + " nicht prüfbar (Zeitüberschreitung)";
    auto release = std::make_shared<std::latch>(1);
    // Large enough that none of the five hanging calls below is refused.
    auto guard = std::make_shared<BlockingCallGuard>(20);
    const SecuritySigningInspector hanging(mac.sharedRoot(), std::chrono::milliseconds(10), guard,
                                           [release](const std::string&) {
                                               release->wait();
                                               return SigningInfo::unknown;
                                           });
    velmora::support::LogCapture capture;
    // Collects only the messages of the `signing` category, in the order written.
    const auto written = [&capture] {
        std::vector<std::string> lines;
        for (const auto& entry : capture.entries()) {
            if (entry.category == "signing") {
                lines.push_back(entry.message);
            }
        }
        return lines;
    };

    {
        SecuritySigningInspector::DeferredTimeoutLines outer;
        // Kept by `outer`, so nothing is written yet.
        EXPECT_FALSE(hanging.inspect(path).isCompleted());
        // Another thread has no deferral: its line is written at once.
        std::thread([&] { EXPECT_FALSE(hanging.inspect(path).isCompleted()); }).join();
        EXPECT_EQ(written(), std::vector<std::string>{line});
        {
            // The innermost deferral keeps the lines; one that ends untaken writes them then.
            SecuritySigningInspector::DeferredTimeoutLines inner;
            EXPECT_FALSE(hanging.inspect(path).isCompleted());
            // The inner deferral holds this line; still only the other thread's line.
            EXPECT_EQ(written().size(), 1u);
        }
        // `inner` ended without `take`, so it wrote its line; `outer`'s line is still held.
        EXPECT_EQ(written(), (std::vector<std::string>{line, line}));
        // `take` hands back the shown paths, not finished lines, and empties the deferral without
        // writing.
        EXPECT_EQ(outer.take(), std::vector<std::string>{shown});
        EXPECT_TRUE(outer.take().empty());
        EXPECT_EQ(written().size(), 2u);
        // The static `write` formats each path into a full line, so two more lines appear.
        SecuritySigningInspector::DeferredTimeoutLines::write({shown, shown});
        EXPECT_EQ(written().size(), 4u);
    }
    // Taken lines are the caller's to write; after the deferral, lines are written at once again.
    EXPECT_EQ(written().size(), 4u);
    // With no deferral on the thread, the fifth line is written at once.
    EXPECT_FALSE(hanging.inspect(path).isCompleted());
    EXPECT_EQ(written(), std::vector<std::string>(5, line));

    release->count_down();
    // The five closures all wait on the latch; release them and let the guard count them out
    // before the test ends.
    while (guard->hanging() > 0) {
        std::this_thread::yield();
    }
}

}  // namespace
}  // namespace ostrakit
