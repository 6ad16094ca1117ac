#pragma once

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "Ostrakit/AppMetadata/AppIcon.hpp"
#include "Ostrakit/Foundation/FingerprintCache.hpp"
#include "Support/SerialExecutor.hpp"

namespace velmora::platform {
class SystemRoot;
}

namespace ostrakit {

class BlockingCallGuard;

// Loads icons off the caller's thread, one read at a time on the loader's own worker, keeps each
// path's icon while the bundle's fingerprint is unchanged, numbers freshly read icons with revisions,
// and bounds every read by a time limit under the shared icon guard.
class AppIconLoader {
  public:
    static constexpr std::chrono::seconds defaultTimeout{5};
    static constexpr const char* queueLabel = "de.quenlid.Velmora.app-icons";

    // A given reader, 5 s, the shared icon guard.
    AppIconLoader(std::shared_ptr<const velmora::platform::SystemRoot> root,
                  std::shared_ptr<const AppIconReading> reader);
    AppIconLoader(std::shared_ptr<const velmora::platform::SystemRoot> root,
                  std::shared_ptr<const AppIconReading> reader, std::chrono::nanoseconds timeout,
                  std::shared_ptr<BlockingCallGuard> callGuard);

    // The application's one loader, with the bundle reader, created on the first call; later calls get
    // the same loader whatever root they pass (a process serves one Mac).
    static const std::shared_ptr<AppIconLoader>& shared(
        std::shared_ptr<const velmora::platform::SystemRoot> root);

    // Never fails; the value arrives once the loader's worker got to it.
    std::future<LoadedAppIcon> icon(const std::string& path);

    // The load itself, on the calling thread.
    LoadedAppIcon loadIcon(const std::string& path);

  private:
    std::optional<AppIcon> guardedRead(const std::string& path) const;

    std::shared_ptr<const velmora::platform::SystemRoot> root_;
    std::shared_ptr<const AppIconReading> reader_;
    std::chrono::nanoseconds timeout_;
    std::shared_ptr<BlockingCallGuard> callGuard_;
    std::mutex mutex_;
    FingerprintCache<LoadedAppIcon> cache_;
    std::uint64_t nextRevision_ = 1;
    // Last: destroyed first, it finishes queued loads while the rest is alive.
    velmora::support::SerialExecutor queue_;
};

}  // namespace ostrakit
