#pragma once

#include <vector>

#include "Ostrakit/History/ReceiptEntry.hpp"

namespace ostrakit {

// The part of the receipt store that the history reads: every receipt, newest first. Blocks; throws
// with a German text when the receipts cannot be read.
class ReceiptReading {
  public:
    virtual ~ReceiptReading() = default;
    virtual std::vector<ReceiptEntry> allEntries() = 0;
};

}  // namespace ostrakit
