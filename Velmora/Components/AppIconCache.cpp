/*
 * Loads, decodes and caches application icons by bundle path, and merges requests that overlap.
 * icon() registers a pending load under a fresh ID and asks the injected loader. loaded() records
 * missing paths, reuses a stored image of the same revision, or queues a decode keyed by path and
 * revision. decoded() keeps the newest revision, and finish() answers every waiter of a load.
 * Decode results come back through runOnGuiThread, and so do loader answers from the loading()
 * helper. invalidate() raises the generation, so later requests ask the loader afresh.
 */
#include "Velmora/Components/AppIconCache.hpp"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include "Ostrakit/AppMetadata/AppIconDecoder.hpp"
#include "Ostrakit/AppMetadata/AppIconLoader.hpp"
#include "Support/SerialExecutor.hpp"
#include "Velmora/Components/GuiThread.hpp"

namespace velmora::app {

namespace {

// Hands `work` to the GUI thread; `guard` decides there whether anyone still wants it.
QImage blankIcon() {
    // A premultiplied ARGB image filled with transparency leaves the generic icons see-through
    // outside their shapes.
    QImage image(AppIconCache::maxPixelSize, AppIconCache::maxPixelSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

}  // namespace

AppIconCache::AppIconCache(Load load, std::shared_ptr<const velmora::platform::ImageDecoding> decoding,
                           Executor decodeQueue, QObject* parent)
    : QObject(parent), load_(std::move(load)), decoding_(std::move(decoding)),
      decodeQueue_(std::move(decodeQueue)) {
    // Without an injected queue, decodes run one at a time on a private serial executor that the
    // lambda keeps alive.
    if (!decodeQueue_) {
        auto queue = std::make_shared<velmora::support::SerialExecutor>();
        decodeQueue_ = [queue](std::function<void()> work) { queue->post(std::move(work)); };
    }
}

AppIconCache::Load AppIconCache::loading(std::shared_ptr<ostrakit::AppIconLoader> loader, QObject* context) {
    // Each Load has one serial waiter, so the blocking future::get() calls run there one after
    // another and never on the GUI thread.
    auto waiter = std::make_shared<velmora::support::SerialExecutor>();
    return [loader = std::move(loader), waiter, guard = QPointer<QObject>(context)](const std::string& path,
                                                                                   Loaded completion) {
        // The future sits in a shared_ptr so the posted task can copy it. The loader's icon() call
        // is made now, and only the wait for its answer is posted.
        auto future = std::make_shared<std::future<ostrakit::LoadedAppIcon>>(loader->icon(path));
        waiter->post([future, guard, completion = std::move(completion)] {
            // The result moves into a shared_ptr so the lambda for the GUI thread stays copyable.
            auto result = std::make_shared<ostrakit::LoadedAppIcon>(future->get());
            runOnGuiThread([guard, completion, result] {
                // The guard drops the answer once the context object is destroyed.
                if (guard) {
                    completion(std::move(*result));
                }
            });
        });
    };
}

bool AppIconCache::isEligible(const ostrakit::AppIdentity& app) {
    // Only an app with a path whose presence is present or unknown is looked up. Any other app
    // gets no icon.
    return app.path && (app.presence == ostrakit::Presence::present || app.presence == ostrakit::Presence::unknown);
}

std::optional<QImage> AppIconCache::cachedIcon(const ostrakit::AppIdentity& app) const {
    if (!isEligible(app)) {
        return std::nullopt;
    }
    const auto found = icons_.find(*app.path);
    if (found == icons_.end()) {
        return std::nullopt;
    }
    // A stored image is returned even if the path has since been marked missing or invalidated;
    // only icon() consults missingPaths_.
    return found->second.image;
}

void AppIconCache::icon(const ostrakit::AppIdentity& app, Result completion) {
    // A path already found missing answers with nothing at once, until invalidate() clears the
    // set.
    if (!isEligible(app) || missingPaths_.contains(*app.path)) {
        completion(std::nullopt);
        return;
    }
    const std::string& path = *app.path;
    // A load of an older generation may have started before the bundle was reinstalled: a newer
    // request asks the loader again rather than taking its answer.
    if (const auto joined = loading_.find(path); joined != loading_.end()) {
        PendingLoad& pending = loads_.at(joined->second);
        // A second request for the same path in the same generation waits on the running load
        // instead of starting another one.
        if (pending.generation == generation_) {
            pending.waiters.push_back(std::move(completion));
            return;
        }
    }
    // Load IDs come from a counter that only grows, so a late callback for a finished load finds
    // nothing in loads_.
    const std::uint64_t loadID = nextLoadID_++;
    loads_.emplace(loadID, PendingLoad{path, generation_, {std::move(completion)}});
    // A load of a newer generation replaces the path's entry. The older load keeps its ID in
    // loads_ and still answers its own waiters.
    loading_[path] = loadID;
    QPointer<AppIconCache> self(this);
    // The QPointer drops the answer if the cache was destroyed before the loader finished.
    load_(path, [self, loadID](ostrakit::LoadedAppIcon result) {
        if (self) {
            self->loaded(loadID, result);
        }
    });
}

void AppIconCache::loaded(std::uint64_t loadID, const ostrakit::LoadedAppIcon& result) {
    // Unknown IDs belong to loads that have already finished, so they are ignored.
    const auto pending = loads_.find(loadID);
    if (pending == loads_.end()) {
        return;
    }
    const std::string path = pending->second.path;
    if (result.icon.kind() == ostrakit::AppIcon::Kind::missing) {
        // Only what the loader found in this generation counts: an older load may have looked before
        // the application came back.
        if (pending->second.generation == generation_) {
            missingPaths_.insert(path);
            icons_.erase(path);
        }
        // Waiters of a missing icon receive nothing, whatever the generation of their load.
        finish(loadID, std::nullopt);
        return;
    }
    // Revision 0 is an answer the loader did not keep (a time-out's generic icon): it matches nothing
    // stored and is never stored, so the real icon comes back with the next load.
    if (result.revision != 0) {
        if (const auto stored = icons_.find(path);
            stored != icons_.end() && stored->second.revision == result.revision) {
            finish(loadID, stored->second.image);
            return;
        }
        // Loads with the same path and revision share one decode. Only the first entry in the list
        // starts it; later ones wait for decoded().
        auto& waiting = decodes_[{path, result.revision}];
        waiting.push_back(loadID);
        if (waiting.size() > 1) {
            return;
        }
    }
    QPointer<AppIconCache> self(this);
    // The decoding and the icon are captured by value, so the task runs without touching the
    // cache's members off the GUI thread.
    decodeQueue_([self, decoding = decoding_, icon = result.icon, path, revision = result.revision, loadID] {
        auto image = std::make_shared<QImage>(decode(*decoding, icon));
        runOnGuiThread([self, image, path, revision, loadID] {
            if (!self) {
                return;
            }
            // A revision-0 result answers only this load and never enters icons_ or decodes_.
            if (revision == 0) {
                self->finish(loadID, *image);
            } else {
                self->decoded(path, revision, *image);
            }
        });
    });
}

void AppIconCache::decoded(const std::string& path, std::uint64_t revision, const QImage& image) {
    // Revisions only grow: a slow decode of an older revision never overwrites a newer one.
    const auto stored = icons_.find(path);
    // Example: with revision 5 stored, a late decode of revision 4 leaves 5 in place, but it still
    // answers the waiters of revision 4 with the image of revision 4.
    if (stored == icons_.end() || stored->second.revision < revision) {
        icons_[path] = CachedIcon{image, revision};
    }
    const auto waiting = decodes_.find({path, revision});
    if (waiting == decodes_.end()) {
        return;
    }
    // The list is moved out and erased before any waiter runs, so a waiter that calls icon() for
    // this path again starts fresh and does not join a finished decode.
    const std::vector<std::uint64_t> loadIDs = std::move(waiting->second);
    decodes_.erase(waiting);
    for (const std::uint64_t loadID : loadIDs) {
        finish(loadID, image);
    }
}

void AppIconCache::finish(std::uint64_t loadID, const std::optional<QImage>& image) {
    const auto pending = loads_.find(loadID);
    if (pending == loads_.end()) {
        return;
    }
    // The pending load is moved out and erased before its waiters run, so calls made from inside a
    // waiter see the maps already updated.
    PendingLoad done = std::move(pending->second);
    loads_.erase(pending);
    // The path's entry is removed only if it still points at this load, since a load of a newer
    // generation may have replaced it.
    if (const auto joined = loading_.find(done.path); joined != loading_.end() && joined->second == loadID) {
        loading_.erase(joined);
    }
    for (const Result& waiter : done.waiters) {
        waiter(image);
    }
}

void AppIconCache::invalidate() {
    // Stored images are kept: a new load whose revision matches still reuses them.
    missingPaths_.clear();
    ++generation_;
    emit generationChanged();
}

QImage AppIconCache::decode(const velmora::platform::ImageDecoding& decoding, const ostrakit::AppIcon& icon) {
    switch (icon.kind()) {
    case ostrakit::AppIcon::Kind::icns:
        // The thumbnail is accepted only with positive dimensions and exactly width × height × 4
        // RGBA bytes; 64 × 64, for example, needs 16384 bytes. Anything else falls back to the
        // generic application icon.
        if (auto bitmap = ostrakit::AppIconDecoder::thumbnail(decoding, icon.bytes(), maxPixelSize);
            bitmap && bitmap->width > 0 && bitmap->height > 0 &&
            bitmap->rgba.size() == static_cast<std::size_t>(bitmap->width) * bitmap->height * 4) {
            const QImage view(bitmap->rgba.data(), bitmap->width, bitmap->height, bitmap->width * 4,
                              QImage::Format_RGBA8888_Premultiplied);
            // The QImage only wraps the bitmap's buffer, which is destroyed when this branch ends;
            // copy() gives the image pixels of its own.
            return view.copy();
        }
        return genericApplicationIcon();
    case ostrakit::AppIcon::Kind::genericExecutable:
        return genericExecutableIcon();
    case ostrakit::AppIcon::Kind::genericApplication:
    case ostrakit::AppIcon::Kind::missing:
        break;
    }
    // Both the generic-application and the missing kind draw the tile.
    return genericApplicationIcon();
}

QImage AppIconCache::genericApplicationIcon() {
    // Drawn once: every app without artwork of its own shows the same picture.
    static const QImage icon = [] {
        // A rounded tile with a grid of four dots: an application without an artwork of its own.
        QImage image = blankIcon();
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // Coordinates are fractions of maxPixelSize, so the drawing scales with it; the tile spans
        // from 10% to 90% on each axis.
        const double s = maxPixelSize;
        const QRectF tile(s * 0.1, s * 0.1, s * 0.8, s * 0.8);
        p.setPen(QPen(QColor(120, 128, 140), s * 0.02));
        p.setBrush(QColor(214, 220, 228));
        p.drawRoundedRect(tile, s * 0.18, s * 0.18);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(120, 128, 140));
        // Four dots at 36% and 64% on each axis make a 2 × 2 grid centred in the tile.
        for (const double x : {0.36, 0.64}) {
            for (const double y : {0.36, 0.64}) {
                p.drawEllipse(QPointF(s * x, s * y), s * 0.08, s * 0.08);
            }
        }
        return image;
    }();
    return icon;
}

QImage AppIconCache::genericExecutableIcon() {
    // Drawn once: every plain program shows the same picture.
    static const QImage icon = [] {
        // A dark terminal window with a prompt: a plain Unix program.
        QImage image = blankIcon();
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        const double s = maxPixelSize;
        const QRectF window(s * 0.08, s * 0.16, s * 0.84, s * 0.68);
        p.setPen(QPen(QColor(90, 90, 96), s * 0.02));
        p.setBrush(QColor(34, 34, 38));
        p.drawRoundedRect(window, s * 0.06, s * 0.06);
        p.setPen(QPen(QColor(90, 220, 110), s * 0.04, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath prompt;
        // The prompt is a chevron from (20%, 36%) to (30%, 44%) and back to (20%, 52%), followed
        // by a short horizontal line at 54% height.
        prompt.moveTo(s * 0.2, s * 0.36);
        prompt.lineTo(s * 0.3, s * 0.44);
        prompt.lineTo(s * 0.2, s * 0.52);
        p.setBrush(Qt::NoBrush);
        p.drawPath(prompt);
        p.drawLine(QPointF(s * 0.36, s * 0.54), QPointF(s * 0.5, s * 0.54));
        return image;
    }();
    return icon;
}

}  // namespace velmora::app
