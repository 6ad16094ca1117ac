/*
 * Compares two published monitoring states field by field; snapshots match when both are absent or
 * their contents are equal.
 */
#include "Ostrakit/Monitoring/MonitoringState.hpp"

namespace ostrakit {

bool operator==(const MonitoringState& a, const MonitoringState& b) {
    // A null snapshot equals only another null; the same pointer skips the deep comparison.
    const bool sameSnapshot = (a.snapshot == nullptr || b.snapshot == nullptr)
                                  ? a.snapshot == nullptr && b.snapshot == nullptr
                                  : a.snapshot == b.snapshot || *a.snapshot == *b.snapshot;
    return sameSnapshot && a.findings == b.findings && a.lastCheckedAt == b.lastCheckedAt &&
           a.isScanning == b.isScanning && a.unreadCount == b.unreadCount && a.recentEvents == b.recentEvents;
}

}  // namespace ostrakit
