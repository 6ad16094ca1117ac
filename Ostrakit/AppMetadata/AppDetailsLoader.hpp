#pragma once

#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "Support/Date.hpp"

namespace velmora::platform {
class SystemRoot;
}

namespace ostrakit {

class FileSizeMeasuring;
class LastUsedReading;

// How much disk space an application's bundle takes and when it was last used.
struct AppUsageDetails {
    std::optional<std::int64_t> size;
    std::optional<velmora::support::Date> lastUsed;

    friend bool operator==(const AppUsageDetails&, const AppUsageDetails&) = default;
};

// Gets both slow facts off the caller's thread: size walks one at a time on one worker, Spotlight
// reads one at a time on another, both for one path side by side. Sizes are kept while the bundle's
// fingerprint stays the same (last-use dates are asked for every time), and callers asking for the
// same path while it loads share one load. Callable from any thread.
class AppDetailsLoader {
  public:
    static constexpr const char* sizeQueueLabel = "de.quenlid.Velmora.app-details.size";
    static constexpr const char* spotlightQueueLabel = "de.quenlid.Velmora.app-details.spotlight";

    AppDetailsLoader(std::shared_ptr<const velmora::platform::SystemRoot> root,
                     std::shared_ptr<const FileSizeMeasuring> sizes,
                     std::shared_ptr<const LastUsedReading> lastUsed);
    ~AppDetailsLoader();
    AppDetailsLoader(const AppDetailsLoader&) = delete;
    AppDetailsLoader& operator=(const AppDetailsLoader&) = delete;

    // The sizes already known and still valid; measures nothing.
    std::map<std::string, std::int64_t> cachedSizes(const std::vector<std::string>& paths) const;

    // Joins the path's running load, or starts one; a caller that is already cancelled and finds no
    // load running gets both fields absent at once. A joiner's cancellation never cancels the load.
    std::shared_future<AppUsageDetails> details(const std::string& path, std::stop_token stop = {});

    // One load, blocking: the size and the last-use date, both absent for a missing path or a link.
    AppUsageDetails load(const std::string& path);
    std::optional<std::int64_t> size(const std::string& path);

  private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace ostrakit
