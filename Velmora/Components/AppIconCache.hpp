#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QImage>
#include <QObject>

#include "Ostrakit/AppMetadata/AppIcon.hpp"
#include "Ostrakit/Records/AppIdentity.hpp"
#include "Platform/ImageDecoding.hpp"

namespace ostrakit {
class AppIconLoader;
}

namespace velmora::app {

// The icons of applications, for every view that names one: each path is loaded by the core's icon
// loader (which answers unchanged files from its fingerprint cache under the same revision) and decoded
// at most once per revision on a serial queue away from the GUI thread. Any number of views asking for
// one path share one load; a path whose bundle is gone is remembered until the next generation.
//
// Lives on the GUI thread; every field is touched only there. The decode queue only turns bytes into an
// image and hands it back.
class AppIconCache : public QObject {
    Q_OBJECT
  public:
    using Loaded = std::function<void(ostrakit::LoadedAppIcon)>;
    // Reads the icon of a path away from the GUI thread and calls the completion later on it (never from
    // within the call).
    using Load = std::function<void(const std::string& path, Loaded completion)>;
    // Runs a decode away from the GUI thread, one after another.
    using Executor = std::function<void(std::function<void()>)>;
    using Result = std::function<void(std::optional<QImage>)>;

    static constexpr int maxPixelSize = 256;

    // Without an executor, decoding runs on a worker thread of the cache's own.
    AppIconCache(Load load, std::shared_ptr<const velmora::platform::ImageDecoding> decoding,
                 Executor decodeQueue = {}, QObject* parent = nullptr);

    // The loader's answers waited for on one worker thread (the loader reads one path at a time anyway)
    // and queued back to the GUI thread; dropped when `context` is gone by then.
    static Load loading(std::shared_ptr<ostrakit::AppIconLoader> loader, QObject* context);

    // Only an application with a path that is present or unknown has an icon to load.
    static bool isEligible(const ostrakit::AppIdentity& app);

    // Grows by one with each invalidate(); views load again when it changes.
    int generation() const { return generation_; }

    // The stored image, whatever its revision, without loading.
    std::optional<QImage> cachedIcon(const ostrakit::AppIdentity& app) const;

    // The icon, loaded and decoded when needed; the completion runs on the GUI thread, at once when
    // there is nothing to load (no usable path, a bundle known to be missing). Nothing when the
    // application has no icon.
    void icon(const ostrakit::AppIdentity& app, Result completion);

    // A new snapshot arrived: forget the missing paths and start a new generation. Stored icons stay;
    // loads in flight finish.
    void invalidate();

    // Drops every stored icon (as the platform's cache does under memory pressure).
    void evictAll() { icons_.clear(); }

    bool isMissing(const std::string& path) const { return missingPaths_.contains(path); }
    bool isLoading(const std::string& path) const { return loading_.contains(path); }

    // What an icon becomes; never fails. Thread-safe.
    static QImage decode(const velmora::platform::ImageDecoding& decoding, const ostrakit::AppIcon& icon);
    // The stand-ins for a bundle without a usable icon and for a plain executable. Thread-safe.
    static QImage genericApplicationIcon();
    static QImage genericExecutableIcon();

  signals:
    void generationChanged();

  private:
    struct CachedIcon {
        QImage image;
        std::uint64_t revision = 0;
    };
    struct PendingLoad {
        std::string path;
        int generation = 0;
        std::vector<Result> waiters;
    };

    void loaded(std::uint64_t loadID, const ostrakit::LoadedAppIcon& result);
    void finish(std::uint64_t loadID, const std::optional<QImage>& image);
    void decoded(const std::string& path, std::uint64_t revision, const QImage& image);

    Load load_;
    std::shared_ptr<const velmora::platform::ImageDecoding> decoding_;
    Executor decodeQueue_;
    int generation_ = 0;
    std::unordered_map<std::string, CachedIcon> icons_;
    std::set<std::string> missingPaths_;
    // The load a new request of the current generation joins, by path.
    std::unordered_map<std::string, std::uint64_t> loading_;
    // Every load in flight, also those of older generations that newer requests no longer join.
    std::map<std::uint64_t, PendingLoad> loads_;
    std::uint64_t nextLoadID_ = 1;
    // Decodes in flight by path and revision, with the loads waiting for them.
    std::map<std::pair<std::string, std::uint64_t>, std::vector<std::uint64_t>> decodes_;
};

}  // namespace velmora::app
