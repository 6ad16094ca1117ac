/*
 * Hands icon loads to a serial worker and answers each path from a cache keyed by the bundle's
 * fingerprint, reading the icon only when that fingerprint is new. Reads pass through a call guard
 * with a time limit. Icons that are not kept in the cache carry revision 0.
 */
#include "Ostrakit/AppMetadata/AppIconLoader.hpp"

#include "Ostrakit/AppMetadata/BundleIconReader.hpp"
#include "Ostrakit/AppMetadata/MetadataFiles.hpp"
#include "Ostrakit/Foundation/BlockingCallGuard.hpp"
#include "Platform/SystemRoot.hpp"

namespace ostrakit {

AppIconLoader::AppIconLoader(std::shared_ptr<const velmora::platform::SystemRoot> root,
                             std::shared_ptr<const AppIconReading> reader)
    : AppIconLoader(std::move(root), std::move(reader), defaultTimeout,
                    BlockingCallGuard::sharedIconGuard()) {}

AppIconLoader::AppIconLoader(std::shared_ptr<const velmora::platform::SystemRoot> root,
                             std::shared_ptr<const AppIconReading> reader, std::chrono::nanoseconds timeout,
                             std::shared_ptr<BlockingCallGuard> callGuard)
    : root_(std::move(root)),
      reader_(std::move(reader)),
      timeout_(timeout),
      callGuard_(std::move(callGuard)) {}

const std::shared_ptr<AppIconLoader>& AppIconLoader::shared(
    std::shared_ptr<const velmora::platform::SystemRoot> root) {
    // Never destroyed: views may still ask while the process exits.
    static const auto& loader = *new std::shared_ptr<AppIconLoader>(
        std::make_shared<AppIconLoader>(root, std::make_shared<const BundleIconReader>(root)));
    return loader;
}

std::future<LoadedAppIcon> AppIconLoader::icon(const std::string& path) {
    // The path is copied into the task because the caller's string may be gone by the time the
    // worker runs it.
    return queue_.submit([this, path] { return loadIcon(path); });
}

std::optional<AppIcon> AppIconLoader::guardedRead(const std::string& path) const {
    // The lambda holds its own copies of the reader and the path, so the guarded read does not
    // reach through `this`.
    auto icon = callGuard_->run(timeout_, [reader = reader_, path] { return reader->readIcon(path); });
    if (!icon) {
        MetadataFiles::logger("icons").error("Symbol von {} nicht lesbar (Zeitüberschreitung)",
                                             MetadataFiles::displayPath(*root_, path));
    }
    return icon;
}

LoadedAppIcon AppIconLoader::loadIcon(const std::string& path) {
    const auto fingerprint = FileFingerprint::ofBundle(*root_, path);
    // Without a fingerprint, a stale entry cannot be told from a current one, so the old entry is
    // dropped and the icon is read uncached, with revision 0.
    if (!fingerprint) {
        {
            std::lock_guard lock(mutex_);
            cache_.removeValue(path);
        }
        return LoadedAppIcon{guardedRead(path).value_or(AppIcon::genericApplication()), 0};
    }
    {
        std::lock_guard lock(mutex_);
        if (auto cached = cache_.value(path, *fingerprint)) {
            return *cached;
        }
    }
    auto icon = guardedRead(path);
    // A failed read is not cached, so the next request for this path reads again.
    if (!icon) {
        return LoadedAppIcon{AppIcon::genericApplication(), 0};
    }
    std::lock_guard lock(mutex_);
    // Revisions count up under the lock across all paths: the first fresh read gets 1, the next
    // gets 2.
    LoadedAppIcon loaded{std::move(*icon), nextRevision_++};
    cache_.setValue(loaded, path, *fingerprint);
    return loaded;
}

}  // namespace ostrakit
