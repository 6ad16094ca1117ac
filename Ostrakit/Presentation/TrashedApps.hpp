#pragma once

#include <map>
#include <memory>
#include <string>

#include "Ostrakit/Actions/RemovalReport.hpp"
#include "Ostrakit/Records/Snapshot.hpp"
#include "Support/Date.hpp"

namespace ostrakit {

// Applications a removal has just put in the Trash, by bundle path as the removal report names it, with
// the time of the removal. They are hidden from every list until a snapshot taken after the removal
// arrives (which no longer lists them anyway).
struct TrashedApps {
    std::map<std::string, velmora::support::Date> removedAt;

    // Every application bundle the report moved (done, or done with a warning), dated `now`.
    void record(const RemovalReport& report, velmora::support::Date now);
    // Keeps only the entries removed later than `date`.
    void prune(velmora::support::Date before);
    // The snapshot without the applications removed after it was taken; the same snapshot when nothing
    // is to be hidden. Grants and autostart items stay.
    Snapshot applied(const Snapshot& snapshot) const;
    std::shared_ptr<const Snapshot> applied(std::shared_ptr<const Snapshot> snapshot) const;
    bool isEmpty() const { return removedAt.empty(); }

    friend bool operator==(const TrashedApps&, const TrashedApps&) = default;
};

}  // namespace ostrakit
