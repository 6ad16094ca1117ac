#pragma once

#include <map>
#include <vector>

#include "Ostrakit/History/HistoryEvent.hpp"
#include "Ostrakit/History/ReceiptEntry.hpp"
#include "Support/UUID.hpp"

namespace ostrakit {

// Joins the receipts of removed launchd items to the removal events the history shows, so the restore
// button sits on the right event: first by the event identifier a receipt carries, else by label,
// domain, the property list's file name and folder, and how close the removal lies to the detection.
// Pure; lives with the history because the history model joins on every load.
struct RestoreMatching {
    using ReceiptsByEvent = std::map<velmora::support::UUID, ReceiptEntry>;

    // The greatest distance in seconds between a removal and the detection of an event that a receipt
    // without an event identifier can still be joined to.
    static constexpr double tolerance = 600;

    // Every event holds at most one receipt and a receipt joins at most one event. Only removal events
    // of items the launchd source reported are ever joined.
    static ReceiptsByEvent match(const std::vector<ReceiptEntry>& receipts,
                                 const std::vector<HistoryEvent>& events, double toleranceSeconds);
};

}  // namespace ostrakit
