#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "Ostrakit/History/ChangeEvent.hpp"
#include "Ostrakit/History/HistoryEvent.hpp"
#include "Ostrakit/Records/Snapshot.hpp"
#include "Support/Date.hpp"

namespace ostrakit {

// The history: the latest snapshot with its check time, and every change event with its read flag.
// Shared by the monitoring engine, the history model and the application model; an implementation
// serialises its operations itself. Every operation blocks until done and may throw a
// SnapshotStoreError or an error of the database unchanged, so callers run it off the UI thread.
class SnapshotStore {
  public:
    virtual ~SnapshotStore() = default;

    // The snapshot saved last; none when none was saved or the stored one no longer reads.
    virtual std::optional<Snapshot> latestSnapshot() = 0;
    // Makes the snapshot the latest one (checked at its takenAt) and appends the events after every
    // stored one; returns them with fresh identifiers, unread, in the given order. All or nothing.
    virtual std::vector<HistoryEvent> save(const Snapshot& snapshot, const std::vector<ChangeEvent>& events) = 0;
    // Sets the stored snapshot's check time; without one nothing changes.
    virtual void markChecked(velmora::support::Date at) = 0;
    virtual std::optional<velmora::support::Date> lastCheckedAt() = 0;
    // At most `limit` events, newest first (detection time, then the one saved later); with a cursor
    // only those strictly after it in that order, and for a cursor no longer stored those detected
    // strictly before its detection time. A limit below 1 gives nothing without touching the store.
    virtual std::vector<HistoryEvent> events(std::int64_t limit, const HistoryEvent* after) = 0;
    virtual std::int64_t unreadCount() = 0;
    virtual void markAllRead() = 0;
    // Deletes every event detected strictly before `before`; the snapshot stays.
    virtual void deleteEvents(velmora::support::Date before) = 0;

    // The newest `limit` events.
    std::vector<HistoryEvent> events(std::int64_t limit) { return events(limit, nullptr); }
    // The additions detected at or after `since`, newest first, read page by page.
    std::vector<HistoryEvent> events(velmora::support::Date since);

    static constexpr std::int64_t sincePageSize = 200;
};

}  // namespace ostrakit
