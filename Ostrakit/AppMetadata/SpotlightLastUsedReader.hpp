#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Support/Date.hpp"

namespace velmora::platform {
class SystemRoot;
}

namespace ostrakit {

class BlockingCallGuard;

// When an application was last used.
class LastUsedReading {
  public:
    virtual ~LastUsedReading() = default;

    // Blocks its caller for at most the reader's time limit.
    virtual std::optional<velmora::support::Date> lastUsedDate(std::string_view path) const = 0;
};

// Spotlight's kMDItemLastUsedDate of an item, read under the shared last-used guard with a limit of
// 2 s: a stalled metadata query gives no date instead of a stalled caller.
class SpotlightLastUsedReader final : public LastUsedReading {
  public:
    // The unguarded, blocking read.
    using Reader = std::function<std::optional<velmora::support::Date>(const std::string& path)>;

    static constexpr std::chrono::seconds defaultTimeout{2};

    explicit SpotlightLastUsedReader(std::shared_ptr<const velmora::platform::SystemRoot> root);
    // Another read, limit and guard (tests of the time limit).
    SpotlightLastUsedReader(Reader reader, std::chrono::nanoseconds timeout,
                            std::shared_ptr<BlockingCallGuard> callGuard);

    std::optional<velmora::support::Date> lastUsedDate(std::string_view path) const override;

  private:
    Reader reader_;
    std::chrono::nanoseconds timeout_;
    std::shared_ptr<BlockingCallGuard> callGuard_;
};

}  // namespace ostrakit
