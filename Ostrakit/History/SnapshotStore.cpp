/*
 * Reads the additions since a date by paging newest first through the cursor form of events,
 * stopping at the first event detected before that date.
 */
#include "Ostrakit/History/SnapshotStore.hpp"

namespace ostrakit {

std::vector<HistoryEvent> SnapshotStore::events(velmora::support::Date since) {
    std::vector<HistoryEvent> result;
    std::optional<HistoryEvent> cursor;
    while (true) {
        const std::vector<HistoryEvent> page = events(sincePageSize, cursor ? &*cursor : nullptr);
        std::int64_t inRange = 0;
        for (const HistoryEvent& event : page) {
            if (event.event.detectedAt() < since) {
                break;
            }
            ++inRange;
            if (event.event.kind() == ChangeEvent::Kind::added) {
                result.push_back(event);
            }
        }
        // A short page, or one that reached an older event, ends the walk; so page.back() is only
        // taken from a full, non-empty page.
        if (inRange != sincePageSize) {
            return result;
        }
        cursor = page.back();
    }
}

}  // namespace ostrakit
