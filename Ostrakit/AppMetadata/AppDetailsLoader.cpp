/*
 * Loads an application's size and last-use date off the caller's thread. Callers of details()
 * share one load per path through the `loading` map of shared futures. Each load runs on a
 * detached thread that holds the shared State, so the loads can outlive the loader. The mutex
 * guards only the size cache and that map and is never held while measuring or querying Spotlight.
 */
#include "Ostrakit/AppMetadata/AppDetailsLoader.hpp"

#include <sys/stat.h>

#include <mutex>
#include <thread>

#include "Ostrakit/AppMetadata/MetadataFiles.hpp"
#include "Ostrakit/AppMetadata/SpotlightLastUsedReader.hpp"
#include "Ostrakit/Foundation/FileSizeCalculator.hpp"
#include "Ostrakit/Foundation/FingerprintCache.hpp"
#include "Platform/SystemRoot.hpp"
#include "Support/SerialExecutor.hpp"

namespace ostrakit {

struct AppDetailsLoader::State {
    std::shared_ptr<const velmora::platform::SystemRoot> root;
    std::shared_ptr<const FileSizeMeasuring> sizes;
    std::shared_ptr<const LastUsedReading> lastUsed;
    std::mutex mutex;
    FingerprintCache<std::int64_t> sizeCache;
    std::map<std::string, std::shared_future<AppUsageDetails>> loading;
    // Last: destroyed first, they finish their queued work while the rest is alive.
    velmora::support::SerialExecutor sizeQueue;
    velmora::support::SerialExecutor spotlightQueue;

    std::optional<std::int64_t> size(const std::string& path) {
        // Without a fingerprint, nothing is measured or cached and the size is absent.
        const auto fingerprint = FileFingerprint::ofBundle(*root, path);
        if (!fingerprint) {
            return std::nullopt;
        }
        {
            std::lock_guard lock(mutex);
            if (auto cached = sizeCache.value(path, *fingerprint)) {
                return cached;
            }
        }
        const auto measured =
            sizeQueue.submit([sizes = sizes, path] { return sizes->measureBlocking(path); }).get();
        // Only a measured size is cached; an absent result is measured again on the next call.
        if (measured) {
            std::lock_guard lock(mutex);
            sizeCache.setValue(*measured, path, *fingerprint);
        }
        return measured;
    }

    AppUsageDetails load(const std::string& path) {
        const auto host = root->resolveParent(path);
        struct stat status {};
        // An unresolvable parent, a failed lstat or a link there returns empty details before
        // either query starts.
        if (!host || ::lstat(host->c_str(), &status) != 0 || S_ISLNK(status.st_mode)) {
            return {};
        }
        // The Spotlight query is queued first, so it runs while this thread waits on the size
        // queue; date.get() then waits for the query.
        auto date = spotlightQueue.submit([reader = lastUsed, path] { return reader->lastUsedDate(path); });
        AppUsageDetails details;
        details.size = size(path);
        details.lastUsed = date.get();
        return details;
    }
};

AppDetailsLoader::AppDetailsLoader(std::shared_ptr<const velmora::platform::SystemRoot> root,
                                   std::shared_ptr<const FileSizeMeasuring> sizes,
                                   std::shared_ptr<const LastUsedReading> lastUsed)
    : state_(std::make_shared<State>()) {
    state_->root = std::move(root);
    state_->sizes = std::move(sizes);
    state_->lastUsed = std::move(lastUsed);
}

AppDetailsLoader::~AppDetailsLoader() = default;

std::map<std::string, std::int64_t> AppDetailsLoader::cachedSizes(
    const std::vector<std::string>& paths) const {
    std::map<std::string, std::int64_t> result;
    for (const std::string& path : paths) {
        // A path is left out when it has no fingerprint or no valid cached entry; the lock is
        // taken per path.
        const auto fingerprint =
            FileFingerprint::ofBundle(*state_->root, MetadataFiles::resolvedPath(*state_->root, path));
        if (!fingerprint) {
            continue;
        }
        std::lock_guard lock(state_->mutex);
        if (auto size = state_->sizeCache.value(path, *fingerprint)) {
            result.insert_or_assign(path, *size);
        }
    }
    return result;
}

std::shared_future<AppUsageDetails> AppDetailsLoader::details(const std::string& path, std::stop_token stop) {
    std::lock_guard lock(state_->mutex);
    // A joiner gets the running future; its stop token is not looked at.
    if (const auto running = state_->loading.find(path); running != state_->loading.end()) {
        return running->second;
    }
    if (stop.stop_requested()) {
        // A ready future with empty details; nothing is recorded in `loading`.
        std::promise<AppUsageDetails> nothing;
        nothing.set_value({});
        return nothing.get_future().share();
    }
    auto promise = std::make_shared<std::promise<AppUsageDetails>>();
    std::shared_future<AppUsageDetails> task = promise->get_future().share();
    // Inserted under the lock before the thread starts, so a caller arriving in between joins this
    // load.
    state_->loading.emplace(path, task);
    // A thread of its own holds the state, so a load may outlive the loader's owner.
    std::thread([state = state_, path, promise, task] {
        AppUsageDetails details;
        try {
            // Any exception is swallowed, so the future always carries a value, possibly empty,
            // and never an exception.
            details = state->load(path);
        } catch (...) {
        }
        {
            std::lock_guard lock(state->mutex);
            // The entry goes before the value is set; a later caller starts a fresh load, so it
            // gets a new last-use date.
            if (const auto entry = state->loading.find(path); entry != state->loading.end()) {
                state->loading.erase(entry);
            }
        }
        promise->set_value(details);
    }).detach();
    return task;
}

AppUsageDetails AppDetailsLoader::load(const std::string& path) {
    // Runs on the caller's thread and bypasses the `loading` map, so it is never shared with a
    // running load.
    return state_->load(path);
}

std::optional<std::int64_t> AppDetailsLoader::size(const std::string& path) {
    return state_->size(path);
}

}  // namespace ostrakit
