/*
 * Reads an item's last-used date from Spotlight metadata through a blocking-call guard with a time
 * limit.
 */
#include "Ostrakit/AppMetadata/SpotlightLastUsedReader.hpp"

#include "Ostrakit/Foundation/BlockingCallGuard.hpp"
#include "Platform/SpotlightIndex.hpp"

namespace ostrakit {

SpotlightLastUsedReader::SpotlightLastUsedReader(std::shared_ptr<const velmora::platform::SystemRoot> root)
    : timeout_(defaultTimeout), callGuard_(BlockingCallGuard::sharedLastUsedGuard()) {
    auto metadata = std::make_shared<const velmora::platform::SpotlightMetadata>(std::move(root));
    // The metadata object is owned by the reader, so an abandoned read keeps it alive.
    reader_ = [metadata](const std::string& path) { return metadata->lastUsedDate(path); };
}

SpotlightLastUsedReader::SpotlightLastUsedReader(Reader reader, std::chrono::nanoseconds timeout,
                                                 std::shared_ptr<BlockingCallGuard> callGuard)
    : reader_(std::move(reader)), timeout_(timeout), callGuard_(std::move(callGuard)) {}

std::optional<velmora::support::Date> SpotlightLastUsedReader::lastUsedDate(std::string_view path) const {
    auto result =
        callGuard_->run(timeout_, [reader = reader_, path = std::string(path)] { return reader(path); });
    // A time-out or refused call gives no date, just as an item without one does, and callers
    // cannot tell the two apart.
    return result.value_or(std::nullopt);
}

}  // namespace ostrakit
