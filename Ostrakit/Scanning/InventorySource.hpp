#pragma once

#include <stop_token>

#include "Ostrakit/Records/InventoryContribution.hpp"
#include "Ostrakit/Records/SourceID.hpp"

namespace ostrakit {

// One kind of record that a scan takes stock of. Every scan calls collect() on a thread of its own, and
// a call that outlives the scan's time limit may still run while the next scan starts, so conformers
// must be safe to call from any thread.
class InventorySource {
  public:
    virtual ~InventorySource() = default;

    virtual SourceID id() const = 0;

    // Blocks until the source has read what it can. Any exception is the source's failure, its
    // displayMessage the text shown; support::CancellationError when `stop` was requested in time to
    // matter. The coordinator requests a stop once it no longer waits for the answer.
    virtual InventoryContribution collect(std::stop_token stop) const = 0;
};

}  // namespace ostrakit
