/*
 * Builds the recheck's state once, when it is constructed. With no snapshot, or an inventory that
 * is unavailable, the state is Unavailable with a text ready for display. Otherwise it is Current,
 * holding the inventory and its own copy of the snapshot. skipReason then answers from that state
 * alone and never reads the disk again.
 */
#include "Ostrakit/Leftovers/OrphanRecheck.hpp"

#include "Ostrakit/Leftovers/LibraryLayout.hpp"

namespace ostrakit {

OrphanRecheck::OrphanRecheck(const Snapshot* snapshot, const LibraryLayout& layout,
                             const OrphanInventory::PreferredLanguages& preferredLanguages) {
    if (snapshot == nullptr) {
        state = Unavailable{noSnapshotText};
        return;
    }
    OrphanInventory inventory = OrphanInventory::build(*snapshot, layout, preferredLanguages);
    if (inventory.coverage.isUnavailable()) {
        // The inventory's reason is given the untouched suffix, so the text tells the user that
        // the file was left alone.
        state = Unavailable{inventory.coverage.reason() + untouchedSuffix};
        return;
    }
    state = Current{std::move(inventory), *snapshot};
}

std::optional<std::string> OrphanRecheck::skipReason(const AutostartItem& item) const {
    if (const auto* unavailable = std::get_if<Unavailable>(&state)) {
        return unavailable->reason;
    }
    const std::string id = item.id();
    // Items are matched by id against the current snapshot. An item that is no longer listed falls
    // through to none, so it may go.
    for (const AutostartItem& current : std::get<Current>(state).snapshot.autostartItems) {
        if (current.id() == id) {
            if (current.programPresence == Presence::missing) {
                return std::nullopt;
            }
            return std::string(programBackText);
        }
    }
    return std::nullopt;
}

}  // namespace ostrakit
