// The icon cache while the preset Mac's applications scroll by: the apps screen shown offscreen with
// the application's icon cache (the real icon loader reading the bundles' icon files, Qt's decoder
// behind a counting wrapper), its list scrolled a screenful at a time from the first row to the last
// and, after a new snapshot started a new generation of the cache, back again; the event loop turns
// between steps as a user's scroll gives it time to. Every decode is counted with the icon it decoded
// and the thread it ran on. An icon is a path's icon file: bundles that carry the same bytes share a
// count, which they may reach once each. Goal: each icon decoded at most once over both passes
// ("maxDecodesPerIcon" 1), none on the GUI thread ("guiThreadDecodes" 0). Also reported: the
// decodes, the icons ("icons": paths with an icon file of their own), the rows and the decoding
// threads.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>

#include "../BenchSupport.hpp"
#include "BenchApplication.hpp"
#include "Ostrakit/AppMetadata/AppIconLoader.hpp"
#include "Ostrakit/AppMetadata/BundleIconReader.hpp"
#include "Ostrakit/Presentation/PresentationSnapshot.hpp"
#include "Support/FileIO.hpp"
#include "Velmora/Components/AppIconCache.hpp"
#include "Velmora/Desktop/QtImageDecoding.hpp"
#include "Velmora/Models/AppDetailsModel.hpp"
#include "Velmora/Screens/AppsView.hpp"
#include "Velmora/Shell/AppModel.hpp"
#include "Velmora/Navigation/MainWindowModel.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velmora;

// Qt's decoder, counting what it is given: the bytes of each icon and the thread each decode ran on.
class CountingDecoding final : public platform::ImageDecoding {
  public:
    std::unique_ptr<platform::ImageSource> createSource(std::string_view bytes) const override {
        {
            std::lock_guard lock(mutex_);
            ++decodes_[std::string(bytes)];
            if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
                ++onGuiThread_;
            }
            threads_.insert(std::this_thread::get_id());
        }
        return decoding_.createSource(bytes);
    }

    std::unordered_map<std::string, int> decodes() const {
        std::lock_guard lock(mutex_);
        return decodes_;
    }
    int onGuiThread() const {
        std::lock_guard lock(mutex_);
        return onGuiThread_;
    }
    std::size_t threads() const {
        std::lock_guard lock(mutex_);
        return threads_.size();
    }

  private:
    app::QtImageDecoding decoding_;
    mutable std::mutex mutex_;
    mutable std::unordered_map<std::string, int> decodes_;
    mutable int onGuiThread_ = 0;
    mutable std::set<std::thread::id> threads_;
};

// Which paths' loads gave which icon bytes: two bundles may carry the same icon file, and the cache
// keeps (and decodes) an icon per path.
class PathsOfIcons {
  public:
    app::AppIconCache::Load recording(app::AppIconCache::Load load) {
        return [this, load = std::move(load)](const std::string& path, app::AppIconCache::Loaded completion) {
            load(path, [this, path, completion = std::move(completion)](ostrakit::LoadedAppIcon result) {
                if (result.icon.kind() == ostrakit::AppIcon::Kind::icns) {
                    paths_[result.icon.bytes()].insert(path);
                }
                completion(std::move(result));
            });
        };
    }
    std::size_t paths(const std::string& bytes) const {
        const auto found = paths_.find(bytes);
        return found == paths_.end() ? 1 : std::max<std::size_t>(1, found->second.size());
    }

  private:
    // Touched only on the GUI thread, where the loads complete.
    std::unordered_map<std::string, std::set<std::string>> paths_;
};

// The preset Mac's applications as a scan lists them: path, identifier and name from each Info.plist.
std::shared_ptr<const ostrakit::PresentationSnapshot> presentation() {
    auto snapshot = std::make_shared<ostrakit::PresentationSnapshot>();
    const auto& mac = bench::benchMac();
    for (const std::string& bundle : mac.bundles) {
        const fs::path plist = mac.host(bundle) / "Contents/Info.plist";
        const auto info = fs::is_regular_file(plist)
                              ? support::PlistValue::tryParse(support::readFile(plist, 1 << 20))
                              : std::nullopt;
        const std::string* identifier = info ? info->stringForKey("CFBundleIdentifier") : nullptr;
        const std::string* name = info ? info->stringForKey("CFBundleName") : nullptr;
        if (identifier != nullptr && name != nullptr) {
            ostrakit::InstalledApp app;
            app.path = bundle;
            app.bundleID = *identifier;
            app.name = *name;
            snapshot->installedApps.emplace_back(std::move(app));
        }
    }
    return snapshot;
}

// Moves the list a screenful at a time to the end (or the start), turning the event loop at each step
// as a scroll of about 60 steps a second would.
void scrollThrough(QAbstractItemView& list, bool down) {
    QScrollBar* bar = list.verticalScrollBar();
    const int step = std::max(1, list.viewport()->height());
    for (int value = down ? bar->minimum() : bar->maximum();; value += down ? step : -step) {
        bar->setValue(std::clamp(value, bar->minimum(), bar->maximum()));
        QTest::qWait(16);
        if (down ? value >= bar->maximum() : value <= bar->minimum()) {
            break;
        }
    }
}

void ScrollDecodes(benchmark::State& state) {
    bench::benchApplication();
    const auto& mac = bench::benchMac();
    const auto snapshot = presentation();
    int maxPerIcon = 0;
    int guiThreadDecodes = 0;
    double decodes = 0;
    double icons = 0;
    double threads = 0;
    for (auto _ : state) {
        auto decoding = std::make_shared<CountingDecoding>();
        app::AppModel appModel;
        app::MainWindowModel window;
        window.setSection(app::MainSection::apps);
        appModel.setPresentation(snapshot);
        app::AppDetailsModel details{[](const std::string&, app::AppDetailsModel::Completion) {}};
        details.update(snapshot->installedApps);
        // A loader of its own, so each iteration starts with nothing read.
        auto loader = std::make_shared<ostrakit::AppIconLoader>(
            mac.root, std::make_shared<const ostrakit::BundleIconReader>(mac.root));
        QObject context;
        PathsOfIcons paths;
        app::AppIconCache cache(paths.recording(app::AppIconCache::loading(loader, &context)), decoding);
        app::AppsView view(&appModel, &details, &window, &cache, &appModel.actions(),
                           app::AppsScreenModel::Environment{[] { return support::Date{1'900'000'000}; },
                                                             &support::Calendar::current, "/Users/anna"});
        view.resize(1100, 720);
        view.show();
        QTest::qWait(50);

        const auto start = std::chrono::steady_clock::now();
        scrollThrough(*view.list(), true);
        // A scan's new snapshot arrives between the passes: the rows ask for their icons again.
        cache.invalidate();
        scrollThrough(*view.list(), false);
        // The loads and decodes the last steps started, then the rows they repaint.
        const auto& apps = snapshot->installedApps;
        for (int i = 0; i < 1000 && std::any_of(apps.begin(), apps.end(),
                                                [&](const auto& a) { return cache.isLoading(a->path); });
             ++i) {
            QTest::qWait(10);
        }
        QTest::qWait(50);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());

        const auto counted = decoding->decodes();
        icons = 0;
        for (const auto& [bytes, count] : counted) {
            // Each path holding these bytes may decode them once.
            const auto holders = paths.paths(bytes);
            maxPerIcon = std::max(
                maxPerIcon, static_cast<int>((static_cast<std::size_t>(count) + holders - 1) / holders));
            decodes += count;
            icons += static_cast<double>(holders);
        }
        guiThreadDecodes = std::max(guiThreadDecodes, decoding->onGuiThread());
        threads = static_cast<double>(decoding->threads());
        state.counters["rows"] = view.model()->list()->rowCount();
    }
    state.counters["maxDecodesPerIcon"] = maxPerIcon;
    state.counters["guiThreadDecodes"] = guiThreadDecodes;
    state.counters["decodes"] = decodes / static_cast<double>(state.iterations());
    state.counters["icons"] = icons;
    state.counters["decodingThreads"] = threads;
}

}  // namespace

BENCHMARK(ScrollDecodes)
    ->Name("AppIconCache/ScrollDecodes")
    ->Iterations(bench::iterations(1))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
