#pragma once

#include "Ostrakit/Monitoring/ScanReason.hpp"
#include "Support/AsyncStream.hpp"

namespace ostrakit {

// What the monitoring engine sees of its scan triggers: one stream of reasons for one consumer, the
// user's request for a scan, which arrives through that same stream, and word of each scan's end.
class ScanTriggering {
  public:
    virtual ~ScanTriggering() = default;

    virtual velmora::support::AsyncStream<ScanReason> reasons() = 0;
    virtual void requestScan() = 0;
    // Called after each scan the engine ran for a reason, whatever came of it.
    virtual void scanEnded() {}
};

}  // namespace ostrakit
