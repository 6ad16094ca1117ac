/*
 * Tests how app icons are found, cached and decoded. BundleIconReader runs against a simulated Mac
 * built for each test: it reads the icon file named in a bundle's Info.plist, gives generic
 * symbols for unreadable, oversized or absent icons, and follows links only into system folders.
 * AppIconLoader is checked for keeping icons by the bundle's fingerprint with a revision per new
 * read, and for giving the generic symbol and a log line when a read hangs past its timeout.
 * AppIconDecoder is checked with scripted image sources for the image it picks and the thumbnail
 * it makes.
 */
#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "../Foundation/TempMac.hpp"
#include "Ostrakit/AppMetadata/AppIconDecoder.hpp"
#include "Ostrakit/AppMetadata/AppIconLoader.hpp"
#include "Ostrakit/AppMetadata/BundleIconReader.hpp"
#include "Ostrakit/Foundation/BlockingCallGuard.hpp"
#include "Support/Log.hpp"

namespace ostrakit {
namespace {

using velmora::sim::MacBuilder;
using velmora::support::PlistValue;

class AppIconTests : public ::testing::Test {
  protected:
    // Every bundle gets the same identifier and name; only path, extra Info.plist keys and files
    // differ. The value the builder returns is used as the path to read.
    std::string addApp(const std::string& path, PlistValue::Dictionary extra,
                       std::map<std::string, std::string> files) {
        MacBuilder::AppBundle app;
        app.path = path;
        app.bundleIdentifier = "de.example.icon";
        app.name = "Icon";
        app.extraInfo = std::move(extra);
        app.files = std::move(files);
        return mac.build().addApp(app);
    }

    testing::TempMac mac;
    // Declared after mac, so the simulated root exists when the reader is built; files added
    // through mac.build() are visible to it.
    BundleIconReader reader{mac.sharedRoot()};
};

TEST_F(AppIconTests, ReaderFindsTheBundlesOwnIconFile) {
    // A short valid icon body; some cases append to it so the expected bytes tell which file was
    // read.
    const std::string icns = "icns\x00\x00\x00\x08";
    // The test expects a bare name to gain .icns and a name in capitals to be found as written.
    // The relative path outside Resources is passed over in favour of CFBundleIconName, which the
    // appended 2 shows. PNG bytes, an oversized file, and a bundle without icon keys all give the
    // generic application symbol.
    const struct {
        const char* what;
        PlistValue::Dictionary info;
        std::map<std::string, std::string> files;
        AppIcon expected;
    } cases[] = {
        {"name without extension",
         {{"CFBundleIconFile", "AppIcon"}},
         {{"Contents/Resources/AppIcon.icns", icns}},
         AppIcon::icns(icns)},
        {"name with extension in capitals",
         {{"CFBundleIconFile", "AppIcon.ICNS"}},
         {{"Contents/Resources/AppIcon.ICNS", icns}},
         AppIcon::icns(icns)},
        {"relative path, then the icon name",
         {{"CFBundleIconFile", "../AppIcon"}, {"CFBundleIconName", "Zweit"}},
         {{"Contents/AppIcon.icns", icns}, {"Contents/Resources/Zweit.icns", icns + "2"}},
         AppIcon::icns(icns + "2")},
        {"a PNG",
         {{"CFBundleIconFile", "AppIcon"}},
         {{"Contents/Resources/AppIcon.icns", "\x89PNG\r\n"}},
         AppIcon::genericApplication()},
        {"too large",
         {{"CFBundleIconFile", "AppIcon"}},
         {{"Contents/Resources/AppIcon.icns", "icns" + std::string(4'194'301, 'x')}},
         AppIcon::genericApplication()},
        {"no icon keys", {}, {}, AppIcon::genericApplication()},
    };
    // Numbers the bundles I1, I2 and so on, so each case has its own path.
    int n = 0;
    for (const auto& c : cases) {
        const std::string path = addApp("/Applications/I" + std::to_string(++n) + ".app", c.info, c.files);
        EXPECT_EQ(reader.readIcon(path), c.expected) << c.what;
    }
    // Overwrites the first case's icon with 4 + 4'194'300 = 4'194'304 bytes, which is read; the
    // "too large" case with one byte more gave the generic symbol, so this length is the largest
    // accepted.
    const std::string exact = "icns" + std::string(4'194'300, 'x');
    mac.build().addFile("/Applications/I1.app/Contents/Resources/AppIcon.icns", exact);
    EXPECT_EQ(reader.readIcon("/Applications/I1.app"), AppIcon::icns(exact));

    // An executable file that is no bundle gets the generic executable symbol; a path that does
    // not exist gets the missing symbol.
    mac.build().addFile("/usr/local/bin/tool", "x", true);
    EXPECT_EQ(reader.readIcon("/usr/local/bin/tool"), AppIcon::genericExecutable());
    EXPECT_EQ(reader.readIcon("/Applications/Fehlt.app"), AppIcon::missing());
}

TEST_F(AppIconTests, LinksAreFollowedOnlyIntoSystemFoldersAndWrappedAppsGetTheSymbol) {
    const std::string icns = "icns-system";
    addApp("/System/Applications/Rechner.app", {{"CFBundleIconFile", "AppIcon"}},
           {{"Contents/Resources/AppIcon.icns", icns}});
    addApp("/Users/anna/Applications/Eigen.app", {{"CFBundleIconFile", "AppIcon"}},
           {{"Contents/Resources/AppIcon.icns", icns}});
    // The link into /System/Applications is followed to the real icon. The link into a user folder
    // gets the generic symbol, although its target has the same icon. The link to a target that
    // does not exist reads as missing.
    mac.build().addSymlink("/Applications/Rechner.app", "/System/Applications/Rechner.app");
    mac.build().addSymlink("/Applications/Eigen.app", "/Users/anna/Applications/Eigen.app");
    mac.build().addSymlink("/Applications/Weg.app", "/Applications/Nirgends.app");
    EXPECT_EQ(reader.readIcon("/Applications/Rechner.app"), AppIcon::icns(icns));
    EXPECT_EQ(reader.readIcon("/Applications/Eigen.app"), AppIcon::genericApplication());
    EXPECT_EQ(reader.readIcon("/Applications/Weg.app"), AppIcon::missing());

    // A bundle that only wraps another app under Wrapper gets the generic application symbol
    // rather than the inner app's icon.
    mac.build().addFile("/Applications/Spiel.app/Wrapper/Spiel.app/Info.plist", "x");
    EXPECT_EQ(reader.readIcon("/Applications/Spiel.app"), AppIcon::genericApplication());
}

TEST_F(AppIconTests, LoaderCachesByFingerprintWithRevisions) {
    MacBuilder::AppBundle app;
    app.path = "/Applications/Foo.app";
    app.bundleIdentifier = "de.example.foo";
    app.name = "Foo";
    // With icon set, the built bundle carries an icon that the loader reads as icns bytes.
    app.icon = true;
    app.signature = velmora::sim::signatures::adHoc("de.example.foo");
    mac.build().addApp(app);
    AppIconLoader loader(mac.sharedRoot(), std::make_shared<BundleIconReader>(mac.sharedRoot()));

    // The first read of a bundle gives revision 1.
    const LoadedAppIcon first = loader.icon("/Applications/Foo.app").get();
    EXPECT_EQ(first.icon.kind(), AppIcon::Kind::icns);
    EXPECT_TRUE(first.icon.bytes().starts_with("icns"));
    EXPECT_EQ(first.revision, 1u);
    // An unchanged bundle gives back an equal result, revision included, so the icon was not read
    // again.
    EXPECT_EQ(loader.icon("/Applications/Foo.app").get(), first);

    // Another build: a new seal, a new revision.
    app.buildVersion = "2";
    mac.build().addApp(app);
    EXPECT_EQ(loader.icon("/Applications/Foo.app").get().revision, 2u);

    // Once the bundle is removed, the result is the missing symbol with revision 0.
    std::filesystem::remove_all(mac.host("/Applications/Foo.app"));
    EXPECT_EQ(loader.icon("/Applications/Foo.app").get(), (LoadedAppIcon{AppIcon::missing(), 0}));
}

TEST_F(AppIconTests, HangingReadsGiveTheGenericSymbolAndTheLogLine) {
    struct Stalled final : AppIconReading {
        // Blocks every read until the test opens release; the genericExecutable it would return
        // never shows up in the results.
        AppIcon readIcon(std::string_view) const override {
            release->wait();
            return AppIcon::genericExecutable();
        }
        std::shared_ptr<std::latch> release = std::make_shared<std::latch>(1);
    };
    auto stalled = std::make_shared<Stalled>();
    // Guard of 2 with a 20 ms timeout: the first two reads are given up and stay hanging, and the
    // third is refused. All three give genericApplication with revision 0, not the reader's own
    // answer.
    auto guard = std::make_shared<BlockingCallGuard>(2);
    AppIconLoader loader(mac.sharedRoot(), stalled, std::chrono::milliseconds(20), guard);
    mac.build().addFile("/Users/anna/tool", "x", true);
    // Collects the log lines written while it lives: one per call, in category icons, with the
    // user folder prefix of the path shown as ~.
    velmora::support::LogCapture capture;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(loader.icon("/Users/anna/tool").get(), (LoadedAppIcon{AppIcon::genericApplication(), 0}));
    }
    EXPECT_EQ(guard->hanging(), 2);
    const auto entries = capture.entries();
    ASSERT_EQ(entries.size(), 3u);
    for (const auto& entry : entries) {
        EXPECT_EQ(entry.category, "icons");
        EXPECT_EQ(entry.message, "Symbol von ~/tool nicht lesbar (Zeitüberschreitung)");
    }
    // Releases the hanging reads and waits until the guard is empty, so no read is still running
    // when the test's objects go away.
    stalled->release->count_down();
    while (guard->hanging() > 0) {
        std::this_thread::yield();
    }
}

// An image source with given sizes; thumbnails report which image was decoded.
struct SizedSource final : velmora::platform::ImageSource {
    // A pair of optional dimensions per image; nullopt stands for a dimension the image does not
    // report.
    std::vector<std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>>> sizes;
    int imageCount() const override { return static_cast<int>(sizes.size()); }
    Properties properties(int index) const override { return {sizes[index].first, sizes[index].second}; }
    // The bitmap's width is the image index, so a caller can read from the width which image was
    // decoded.
    std::optional<velmora::platform::Bitmap> thumbnail(int index, int) const override {
        return velmora::platform::Bitmap{index, 0, {}};
    }
};

TEST(AppIconDecoderTests, ChoosesTheSmallestImageThatIsLargeEnough) {
    SizedSource icon;
    for (std::int64_t side : {16, 32, 128, 256, 512, 1024}) {
        icon.sizes.emplace_back(side, side);
    }
    // Sides 16, 32, 128, 256, 512 and 1024 sit at indices 0 to 5. For 256 the exact match at 3 is
    // chosen; for 300 it is 512 at 4, the smallest that is large enough; for 2048 nothing is large
    // enough, so the largest, at 5; for 1 it is 16 at 0.
    const std::pair<int, std::optional<int>> cases[] = {{256, 3}, {300, 4}, {2048, 5}, {1, 0}};
    for (const auto& [wanted, index] : cases) {
        EXPECT_EQ(AppIconDecoder::imageIndex(icon, wanted), index) << wanted;
    }
    SizedSource odd;
    // The test expects the 2048 image, the one with a missing dimension and the one with a side of
    // 1025 to be passed over. Of the two equal 64 by 64 images, the first, at index 3, is taken,
    // although none reaches 256.
    odd.sizes = {{2048, 2048}, {std::nullopt, 64}, {64, 1025}, {64, 64}, {64, 64}};
    EXPECT_EQ(AppIconDecoder::imageIndex(odd, 256), 3);
    SizedSource huge;
    huge.sizes = {{2048, 2048}};
    // An icon whose only image is passed over gives no index at all.
    EXPECT_EQ(AppIconDecoder::imageIndex(huge, 256), std::nullopt);

    struct Decoder final : velmora::platform::ImageDecoding {
        // Gives no source for empty bytes; any other bytes give a source with images of 32 and
        // 512.
        std::unique_ptr<velmora::platform::ImageSource> createSource(std::string_view bytes) const override {
            if (bytes.empty()) {
                return nullptr;
            }
            auto source = std::make_unique<SizedSource>();
            source->sizes = {{32, 32}, {512, 512}};
            return source;
        }
    } decoder;
    // For 256 the 512 image at index 1 is chosen, so the thumbnail's width is 1; empty bytes give
    // no source and so no thumbnail.
    EXPECT_EQ(AppIconDecoder::thumbnail(decoder, "x", 256)->width, 1);
    EXPECT_EQ(AppIconDecoder::thumbnail(decoder, "", 256), std::nullopt);
}

}  // namespace
}  // namespace ostrakit
