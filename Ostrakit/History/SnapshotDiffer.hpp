#pragma once

#include <optional>
#include <vector>

#include "Ostrakit/History/ChangeEvent.hpp"
#include "Ostrakit/Records/Snapshot.hpp"

namespace ostrakit {

// Turns the stored snapshot and a new one into the change events of one scan: grants, then autostart
// items, then security checks, then applications, each group ascending by record identifier, all
// detected at the new snapshot's takenAt. Pure and stateless.
//
// What comes from the scan rather than the system stays out: a record of a source that had no baseline
// in the previous snapshot is not "added", one of a source that failed now is not "removed", and a
// record on both sides is "modified" only by its notable-change test.
//
// Identifiers are matched and ordered as Unicode text: canonically equivalent spellings are one record,
// and the order is by scalar values of the NFC form (byte order of the NFC UTF-8).
struct SnapshotDiffer {
    std::vector<ChangeEvent> diff(const std::optional<Snapshot>& previous, const Snapshot& current) const;
    std::vector<ChangeEvent> diff(const Snapshot* previous, const Snapshot& current) const;
};

}  // namespace ostrakit
