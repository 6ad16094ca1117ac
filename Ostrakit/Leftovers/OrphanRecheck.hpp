#pragma once

#include <optional>
#include <string>
#include <variant>

#include "Ostrakit/Leftovers/OrphanInventory.hpp"
#include "Ostrakit/Records/Snapshot.hpp"

namespace ostrakit {

class LibraryLayout;

// The last word on cleanup data right before it goes to the Trash: the inventory built again from the
// current snapshot, which says whether something installed now owns a claimed file and whether the
// program of a removed application's autostart item is back. Whatever cannot be judged is left alone.
//
// Files: on `Unavailable` every claimed file is skipped with its text; on `Current` the caller asks
// the inventory's owner(claim) for each.
struct OrphanRecheck {
    struct Unavailable {
        // Ready for display.
        std::string reason;
        friend bool operator==(const Unavailable&, const Unavailable&) = default;
    };
    struct Current {
        OrphanInventory inventory;
        Snapshot snapshot;
        friend bool operator==(const Current&, const Current&) = default;
    };
    using State = std::variant<Unavailable, Current>;

    static constexpr const char* noSnapshotText =
        "Aktueller Stand der installierten Apps liegt nicht vor – nicht angefasst.";
    static constexpr const char* untouchedSuffix = " – nicht angefasst.";
    static constexpr const char* programBackText = "Programm ist wieder vorhanden – nicht angefasst.";

    State state;

    // `snapshot` is the current one, absent when none is at hand. Reads the disk like the inventory.
    OrphanRecheck(const Snapshot* snapshot, const LibraryLayout& layout,
                  const OrphanInventory::PreferredLanguages& preferredLanguages);

    // None when the item may go: the current snapshot no longer lists it, or lists its program as
    // missing. Any other presence, or no usable inventory, keeps it.
    std::optional<std::string> skipReason(const AutostartItem& item) const;
};

}  // namespace ostrakit
