/*
 * Tests the cache that turns app paths into icon images. A load function fetches an icon together
 * with a revision, an executor runs the decode, and each request's completion receives an optional
 * QImage. The test supplies its own version of every part. FakeLoader holds each request until the
 * test answers it. ManualQueue holds decode jobs until runAll. FakeDecoding turns "icns" plus one
 * byte into an image whose red channel is that byte, so a single pixel shows which icon arrived.
 * Generations from invalidate, revisions and the missing mark decide when the loader is asked,
 * what is stored and which requests share a load. The view and row tests check these rules as
 * drawn.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPainter>
#include <QTest>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

#include "../../Ostrakit/Foundation/TempMac.hpp"
#include "../QtTestApp.hpp"
#include "Ostrakit/AppMetadata/AppIconLoader.hpp"
#include "Ostrakit/AppMetadata/BundleIconReader.hpp"
#include "Simulator/SignatureRegistry.hpp"
#include "Velmora/Desktop/QtImageDecoding.hpp"
#include "Ostrakit/Records/PermissionCatalog.hpp"
#include "Velmora/Components/AppIconCache.hpp"
#include "Velmora/Components/AppIconView.hpp"
#include "Velmora/Components/ServiceIconView.hpp"
#include "Velmora/Screens/InstalledAppRowView.hpp"

namespace velmora::app {
namespace {

using ostrakit::AppIcon;
using ostrakit::AppIdentity;
using ostrakit::LoadedAppIcon;
using ostrakit::Presence;

// Decodes "icns" followed by one byte into a 4 × 4 image whose red channel is that byte; anything else
// is no image. Counts its work and remembers the threads it ran on.
struct FakeDecoding final : platform::ImageDecoding {
    // Every source holds one 4 × 4 image. The thumbnail ignores the size it is asked for and fills
    // all 16 pixels with opaque red of the given strength.
    struct Source final : platform::ImageSource {
        explicit Source(unsigned char red) : red(red) {}
        int imageCount() const override { return 1; }
        Properties properties(int) const override { return {4, 4}; }
        std::optional<platform::Bitmap> thumbnail(int, int) const override {
            platform::Bitmap bitmap{4, 4, {}};
            for (int i = 0; i < 16; ++i) {
                bitmap.rgba.insert(bitmap.rgba.end(), {red, 0, 0, 255});
            }
            return bitmap;
        }
        unsigned char red;
    };

    // Every call is counted and its thread recorded, including calls with rejected bytes. The lock
    // is needed because decodes may run on worker threads while the test reads the list.
    std::unique_ptr<platform::ImageSource> createSource(std::string_view bytes) const override {
        ++decodes;
        {
            const std::lock_guard lock(mutex);
            threads.push_back(std::this_thread::get_id());
        }
        if (bytes.size() != 5 || !bytes.starts_with("icns")) {
            return nullptr;
        }
        return std::make_unique<Source>(static_cast<unsigned char>(bytes[4]));
    }

    // These fields are mutable because createSource is const, yet it must count calls and record
    // threads.
    mutable std::atomic<int> decodes{0};
    mutable std::mutex mutex;
    mutable std::vector<std::thread::id> threads;
};

// The loader's side by hand: every request waits until the test answers it.
struct FakeLoader {
    // The completion is stored, not called. Index 0 is the first request the cache made, index 1
    // the second, and so on.
    AppIconCache::Load function() {
        return [this](const std::string& path, AppIconCache::Loaded completion) {
            requests.push_back({path, std::move(completion)});
        };
    }
    void answer(std::size_t index, LoadedAppIcon icon) {
        auto completion = std::move(requests.at(index).second);
        completion(std::move(icon));
    }
    // Counts the requests for one path. A path the cache must skip gives 0.
    int calls(const std::string& path) const {
        int n = 0;
        for (const auto& request : requests) {
            n += request.first == path ? 1 : 0;
        }
        return n;
    }
    std::vector<std::pair<std::string, AppIconCache::Loaded>> requests;
};

struct ManualQueue {
    // Jobs are kept in the order they were given. runAll runs them first in, first out, including
    // jobs queued while it runs, then processes pending events before the test checks results.
    AppIconCache::Executor function() {
        return [this](std::function<void()> job) { jobs.push_back(std::move(job)); };
    }
    void runAll() {
        while (!jobs.empty()) {
            auto job = std::move(jobs.front());
            jobs.pop_front();
            job();
        }
        QCoreApplication::processEvents();
    }
    std::deque<std::function<void()>> jobs;
};

// The payload is "icns" followed by the red byte, which FakeDecoding accepts. For example,
// icns(40, 1) decodes to red 40 at revision 1.
LoadedAppIcon icns(char red, std::uint64_t revision) {
    return {AppIcon::icns(std::string("icns") + red), revision};
}

AppIdentity app(std::optional<std::string> path = "/Applications/Foo.app", Presence presence = Presence::present) {
    AppIdentity identity;
    identity.path = std::move(path);
    identity.displayName = "Foo";
    identity.presence = presence;
    return identity;
}

// Returns -1 for no image. Real images give 0 to 255.
int red(const std::optional<QImage>& image) {
    return image ? qRed(image->pixel(0, 0)) : -1;
}

class AppIconCacheTests : public ::testing::Test {
  protected:
    void SetUp() override { testing::application(); }

    // Collects what each request got; -1 for nothing yet, -2 for no icon.
    std::function<void(std::optional<QImage>)> into(int& slot) {
        // slot is captured by reference, so it must outlive the request. -1 means no answer yet,
        // and -2 means an answer without an image.
        slot = -1;
        return [&slot](std::optional<QImage> image) { slot = image ? red(image) : -2; };
    }

    FakeLoader loader;
    ManualQueue queue;
    std::shared_ptr<FakeDecoding> decoding = std::make_shared<FakeDecoding>();
    // The fakes are declared before the cache, so their functions exist when the cache is built
    // from them.
    AppIconCache cache{loader.function(), decoding, queue.function()};
};

TEST_F(AppIconCacheTests, OnlyAppsWithAPathThatMayExistAreLoaded) {
    struct Case {
        std::optional<std::string> path;
        Presence presence;
        bool loads;
    };
    // Apps with no path, or with a presence of missing or probablyMissing, are answered at once
    // with no image and without a loader call. Apps that are present, or whose presence is
    // unknown, wait for a load.
    const Case cases[] = {
        {std::nullopt, Presence::present, false},
        {"/Applications/A.app", Presence::missing, false},
        {"/Applications/B.app", Presence::probablyMissing, false},
        {"/Applications/C.app", Presence::unknown, true},
        {"/Applications/D.app", Presence::present, true},
    };
    for (const Case& c : cases) {
        int got = 0;
        cache.icon(app(c.path, c.presence), into(got));
        EXPECT_EQ(got, c.loads ? -1 : -2) << c.path.value_or("none");
        EXPECT_EQ(loader.calls(c.path.value_or("")), c.loads ? 1 : 0) << c.path.value_or("none");
    }
}

TEST_F(AppIconCacheTests, RequestsOfOnePathShareOneLoadAndOneDecode) {
    // Twenty requests for one path must cause one loader call and, after the answer, one decode
    // for all of them.
    std::vector<int> got(20);
    for (int& slot : got) {
        cache.icon(app(), into(slot));
    }
    ASSERT_EQ(loader.requests.size(), 1u);
    EXPECT_TRUE(cache.isLoading("/Applications/Foo.app"));
    loader.answer(0, icns(40, 1));
    // Answering the load alone does not decode. The decode only runs when the queue does.
    EXPECT_EQ(decoding->decodes, 0) << "decoding waits for the queue";
    queue.runAll();
    EXPECT_EQ(decoding->decodes, 1);
    for (const int slot : got) {
        EXPECT_EQ(slot, 40);
    }
    EXPECT_FALSE(cache.isLoading("/Applications/Foo.app"));
    EXPECT_EQ(red(cache.cachedIcon(app())), 40);

    // A new generation with the file unchanged: the loader is asked again, nothing is decoded.
    cache.invalidate();
    int again = 0;
    cache.icon(app(), into(again));
    loader.answer(1, icns(40, 1));
    queue.runAll();
    EXPECT_EQ(again, 40);
    EXPECT_EQ(decoding->decodes, 1);

    // A changed file decodes once more and replaces the stored image.
    int changed = 0;
    cache.icon(app(), into(changed));
    // Revision 2 is higher than the stored one, so it is decoded, the count becomes 2, and red 90
    // replaces red 40 in the store.
    loader.answer(2, icns(90, 2));
    queue.runAll();
    EXPECT_EQ(changed, 90);
    EXPECT_EQ(red(cache.cachedIcon(app())), 90);
    EXPECT_EQ(decoding->decodes, 2);
}

TEST_F(AppIconCacheTests, AMissingBundleIsRememberedUntilTheNextGeneration) {
    cache.icon(app(), [](auto) {});
    loader.answer(0, icns(40, 1));
    queue.runAll();
    int got = 0;
    cache.icon(app(), into(got));
    // The missing answer clears the stored red-40 image and marks the path. From then on, requests
    // are answered with no image.
    loader.answer(1, {AppIcon::missing(), 0});
    EXPECT_EQ(got, -2);
    EXPECT_TRUE(cache.isMissing("/Applications/Foo.app"));
    EXPECT_FALSE(cache.cachedIcon(app()));

    cache.icon(app(), into(got));
    EXPECT_EQ(got, -2);
    EXPECT_EQ(loader.requests.size(), 2u) << "no loader call for a known missing bundle";

    // invalidate clears the mark and raises the generation from 0 to 1, so the next request asks
    // the loader again.
    cache.invalidate();
    EXPECT_EQ(cache.generation(), 1);
    cache.icon(app(), into(got));
    ASSERT_EQ(loader.requests.size(), 3u);
    loader.answer(2, icns(70, 2));
    queue.runAll();
    EXPECT_EQ(got, 70);
}

TEST_F(AppIconCacheTests, AnIconOfRevisionZeroIsNeverStoredNorTakenFromStore) {
    // A time-out's generic icon (revision 0) before anything is stored: shown to the caller, not kept.
    int got = 0;
    cache.icon(app(), into(got));
    // A revision-0 icon still reaches the caller as an image, so got is no longer -1.
    loader.answer(0, {AppIcon::genericApplication(), 0});
    queue.runAll();
    EXPECT_NE(got, -1);
    EXPECT_FALSE(cache.cachedIcon(app())) << "a time-out must not stick to the application";

    // The real icon arrives with the next load.
    cache.icon(app(), into(got));
    loader.answer(1, icns(40, 3));
    queue.runAll();
    EXPECT_EQ(got, 40);

    // Another time-out neither replaces the stored icon nor counts as a hit.
    const int before = decoding->decodes;
    cache.icon(app(), [](auto) {});
    // A decodable icon of revision 0 is decoded for the caller, so the count rises by one. It does
    // not replace the stored revision-3 image.
    loader.answer(2, {AppIcon::icns("icns\x10"), 0});
    queue.runAll();
    EXPECT_EQ(decoding->decodes, before + 1);
    EXPECT_EQ(red(cache.cachedIcon(app())), 40);
}

TEST_F(AppIconCacheTests, ALoadOfAnOlderGenerationNeitherMarksMissingNorIsJoined) {
    int old = 0;
    // This request belongs to generation 0. After invalidate, the next request cannot join it and
    // makes a load of its own.
    cache.icon(app(), into(old));
    cache.invalidate();  // the application was reinstalled meanwhile
    int fresh = 0;
    cache.icon(app(), into(fresh));
    ASSERT_EQ(loader.requests.size(), 2u) << "the newer generation asks the loader itself";
    int joined = 0;
    cache.icon(app(), into(joined));
    EXPECT_EQ(loader.requests.size(), 2u) << "within one generation requests join";

    // A missing answer for the old generation reaches only the old request. It leaves no missing
    // mark and does not end the newer load.
    loader.answer(0, {AppIcon::missing(), 0});
    EXPECT_EQ(old, -2);
    EXPECT_FALSE(cache.isMissing("/Applications/Foo.app"));
    EXPECT_TRUE(cache.isLoading("/Applications/Foo.app")) << "the newer load is still in flight";

    // The newer load's answer reaches both its own request and the one that joined it.
    loader.answer(1, icns(55, 4));
    queue.runAll();
    EXPECT_EQ(fresh, 55);
    EXPECT_EQ(joined, 55);
    EXPECT_FALSE(cache.isLoading("/Applications/Foo.app"));
}

TEST_F(AppIconCacheTests, ASlowDecodeOfAnOlderRevisionDoesNotReplaceANewerOne) {
    cache.icon(app(), [](auto) {});
    cache.invalidate();
    cache.icon(app(), [](auto) {});
    loader.answer(1, icns(60, 6));
    loader.answer(0, icns(50, 5));
    // Run the decode of revision 6 first.
    std::swap(queue.jobs.front(), queue.jobs.back());
    queue.runAll();
    // The higher revision's image, red 60, is the one kept.
    EXPECT_EQ(red(cache.cachedIcon(app())), 60);
}

TEST_F(AppIconCacheTests, TheDecodeNeverFails) {
    const QImage generic = AppIconCache::genericApplicationIcon();
    // Bytes that cannot be decoded, and the generic application icon, both give the generic
    // application image. The generic executable gives an image of its own.
    EXPECT_EQ(AppIconCache::decode(*decoding, AppIcon::icns("not an image")), generic);
    EXPECT_EQ(AppIconCache::decode(*decoding, AppIcon::genericApplication()), generic);
    EXPECT_EQ(AppIconCache::decode(*decoding, AppIcon::genericExecutable()),
              AppIconCache::genericExecutableIcon());
    EXPECT_NE(generic, AppIconCache::genericExecutableIcon());
    EXPECT_EQ(red(AppIconCache::decode(*decoding, AppIcon::icns("icns\x21"))), 0x21);
}

TEST_F(AppIconCacheTests, DecodingRunsAwayFromTheGuiThread) {
    // Built without a queue, this cache uses its default executor. qWaitFor runs the event loop
    // until the completion arrives.
    AppIconCache threaded(loader.function(), decoding);
    int got = 0;
    threaded.icon(app(), into(got));
    loader.answer(0, icns(40, 1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return got != -1; }, 5000));
    EXPECT_EQ(got, 40);
    // The decode thread wrote threads, so the vector is read under the same mutex. There was
    // exactly one decode, on a thread other than the test's.
    const std::lock_guard lock(decoding->mutex);
    ASSERT_EQ(decoding->threads.size(), 1u);
    EXPECT_NE(decoding->threads.front(), std::this_thread::get_id());
}

TEST_F(AppIconCacheTests, TheRealLoaderAndDecoderFillTheCache) {
    ostrakit::testing::TempMac mac;
    sim::MacBuilder::AppBundle bundle;
    bundle.path = "/Applications/Foo.app";
    bundle.bundleIdentifier = "de.example.foo";
    bundle.name = "Foo";
    bundle.icon = true;
    bundle.signature = sim::signatures::adHoc("de.example.foo");
    // One app bundle with an icon, and one executable shell script that is not a bundle.
    mac.build().addApp(bundle);
    mac.build().addFile("/usr/local/bin/tool", "#!/bin/sh\n", true);
    auto iconLoader = std::make_shared<ostrakit::AppIconLoader>(
        mac.sharedRoot(), std::make_shared<ostrakit::BundleIconReader>(mac.sharedRoot()));
    QObject context;
    // AppIconCache::loading binds the real loader to context. The completion arrives later, which
    // is why done is still false right after the request.
    AppIconCache real(AppIconCache::loading(iconLoader, &context), std::make_shared<QtImageDecoding>());

    std::optional<QImage> icon;
    bool done = false;
    real.icon(app(), [&](std::optional<QImage> image) {
        icon = std::move(image);
        done = true;
    });
    EXPECT_FALSE(done) << "the answer comes later, on the GUI thread";
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
    ASSERT_TRUE(icon);
    // The bundle's own icon is decoded, no side longer than maxPixelSize, and is stored for the
    // app.
    EXPECT_NE(*icon, AppIconCache::genericApplicationIcon()) << "the bundle's own icon";
    EXPECT_LE(std::max(icon->width(), icon->height()), AppIconCache::maxPixelSize);
    EXPECT_EQ(real.cachedIcon(app()), icon);

    std::optional<QImage> tool;
    done = false;
    real.icon(app("/usr/local/bin/tool"), [&](std::optional<QImage> image) {
        tool = std::move(image);
        done = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
    // A plain executable gets the generic executable image.
    EXPECT_EQ(tool, AppIconCache::genericExecutableIcon());
}

TEST_F(AppIconCacheTests, TheViewShowsTheStoredIconAtOnceAndThePlaceholderOtherwise) {
    AppIconView first(cache, app(), 32);
    first.show();
    // While the load is in flight, the view shows the placeholder rather than an image.
    EXPECT_FALSE(first.shownImage()) << "placeholder while loading";
    // Hidden before its load finished: the load still fills the cache.
    first.hide();
    loader.answer(0, icns(40, 1));
    queue.runAll();
    EXPECT_EQ(red(cache.cachedIcon(app())), 40);

    // A view created after the load takes the stored image at once.
    AppIconView second(cache, app(), 32);
    EXPECT_EQ(red(second.shownImage()), 40) << "no placeholder flash for a stored icon";

    // Nothing to load for a missing application: the placeholder, no loader call.
    AppIconView gone(cache, app("/Applications/Gone.app", Presence::missing), 32);
    gone.show();
    EXPECT_FALSE(gone.shownImage());
    EXPECT_EQ(loader.calls("/Applications/Gone.app"), 0);
    // The dashed outline is drawn inside an inset of a tenth of the size, nothing outside it.
    const QImage drawn = gone.grab().toImage();
    const QRgb background = drawn.pixel(0, 0);
    int outside = 0;
    int inside = 0;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const bool inInset = x >= 3 && x < 29 && y >= 3 && y < 29;
            (inInset ? inside : outside) += drawn.pixel(x, y) != background ? 1 : 0;
        }
    }
    EXPECT_EQ(outside, 0);
    EXPECT_GT(inside, 20);
}

TEST_F(AppIconCacheTests, VisibleViewsLoadAgainForEachGeneration) {
    AppIconView view(cache, app(), 32);
    view.show();
    ASSERT_EQ(loader.requests.size(), 1u);
    loader.answer(0, icns(40, 1));
    queue.runAll();
    // A shown view asks again for the new generation, so the request count rises to 2. Once the
    // view is hidden, a further invalidate adds no request.
    cache.invalidate();
    EXPECT_EQ(loader.requests.size(), 2u);
    view.hide();
    cache.invalidate();
    EXPECT_EQ(loader.requests.size(), 2u) << "a hidden view does not load";

    view.show();
    // Changing the app of a shown view loads the new path at once.
    view.setApp(app("/Applications/Bar.app"));
    EXPECT_EQ(loader.calls("/Applications/Bar.app"), 1);
}

// After a new generation a list row asks again, also while it shows a stored image: an app whose icon
// changed shows the new one without its detail (whose icon view loads anyway) being opened. Checked on
// what is drawn: the red channel of the icon's middle.
TEST_F(AppIconCacheTests, AListRowTakesTheNewRevisionAfterANewGeneration) {
    ostrakit::InstalledApp installed;
    installed.path = "/Applications/Foo.app";
    installed.name = "Foo";
    const AppIdentity identity = InstalledAppRowView::iconIdentity(installed);
    InstalledAppRowView rowView(&cache);
    const QRect rowRect(0, 0, 300, 40);
    // Paints only the icon part of the row onto white and reads the red channel of a pixel in the
    // icon's middle.
    const auto drawnRow = [&] {
        QImage canvas(rowRect.size(), QImage::Format_ARGB32);
        canvas.fill(Qt::white);
        QPainter painter(&canvas);
        rowView.paintIcon(&painter, rowRect, installed);
        painter.end();
        // The icon stands at the row's leading edge, centred vertically.
        return qRed(canvas.pixel(6 + InstalledAppRowView::iconSize / 2, rowRect.center().y()));
    };

    drawnRow();
    ASSERT_EQ(loader.requests.size(), 1u);
    // The row's first paint requests the path of the identity derived from the installed app.
    EXPECT_EQ(loader.requests[0].first, *identity.path);
    loader.answer(0, icns(40, 1));
    queue.runAll();
    EXPECT_EQ(drawnRow(), 40);

    // The icon file changed; a new scan starts a new generation.
    cache.invalidate();
    drawnRow();
    // The already drawn row asks again after invalidate, and keeps drawing the stored red-40 image
    // until the answer arrives.
    ASSERT_EQ(loader.requests.size(), 2u) << "the shown row asks again";
    EXPECT_EQ(drawnRow(), 40) << "the stored image stands until the new one is there";
    // char(200) comes back as red 200 because FakeDecoding reads the byte as unsigned char.
    loader.answer(1, icns(char(200), 2));
    queue.runAll();
    EXPECT_EQ(drawnRow(), 200);

    // Within a generation a drawn row does not ask again.
    drawnRow();
    EXPECT_EQ(loader.requests.size(), 2u);
}

TEST_F(AppIconCacheTests, TheServiceIconIsTheCataloguesSymbol) {
    // A service the catalogue does not know gets the dashed question-mark symbol. The view is 20 ×
    // 20, but its symbol pixmap is 14 wide.
    const ServiceIconView unknown(ostrakit::PermissionCatalog::service("kTCCServiceSomethingNew"), 20);
    EXPECT_EQ(unknown.symbol(), "questionmark.square.dashed");
    EXPECT_EQ(unknown.size(), QSize(20, 20));
    const auto camera = ostrakit::PermissionCatalog::service("kTCCServiceCamera");
    EXPECT_EQ(ServiceIconView(camera, 20).symbol(), QString::fromStdString(camera.systemImage));
    EXPECT_EQ(unknown.pixmap().width(), 14);
}

}  // namespace
}  // namespace velmora::app
