#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Ostrakit/Foundation/FileFingerprint.hpp"
#include "Ostrakit/Scanning/AppInventorySource.hpp"

namespace ostrakit {

// What one inventory scan read of one of its application folders: the folder walk and, for every
// entry it found, the bundle fingerprint as the scan took it (none for a link, or where none could be
// taken), in walk order. Each part carries the moment, on the observer's clock, taken right before it
// was read.
struct AppFolderRead {
    struct Bundle {
        std::uint64_t readAt = 0;
        std::optional<FileFingerprint> fingerprint;

        friend bool operator==(const Bundle&, const Bundle&) = default;
    };

    // As the inventory's root names it.
    std::string folder;
    std::uint64_t walkedAt = 0;
    AppInventorySource::Walk walk;
    // One per entry of the walk; a link's part is read with the walk.
    std::vector<Bundle> bundles;

    friend bool operator==(const AppFolderRead&, const AppFolderRead&) = default;
};

// Hears what the inventory reads of its application folders, so that whoever needs the same state of
// those folders (the file watcher's starting point) takes it from the scan instead of reading every
// bundle again.
class AppFolderReadObserver {
  public:
    // One scan's reading. Dropped without finished(), it tells that the scan read nothing usable.
    class Read {
      public:
        virtual ~Read() = default;
        // The observer's clock; the scan takes it right before it reads each part.
        virtual std::uint64_t moment() const = 0;
        // Every folder the scan walked, once all its bundles were read.
        virtual void finished(std::vector<AppFolderRead> folders) = 0;
    };

    virtual ~AppFolderReadObserver() = default;

    // Before the scan walks the first folder.
    virtual std::unique_ptr<Read> readBegins() = 0;
};

}  // namespace ostrakit
