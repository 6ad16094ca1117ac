/*
 * Copies a snapshot's grants and autostart items into shared values once each, reserving the exact
 * counts first.
 */
#include "Ostrakit/Records/SharedRecords.hpp"

namespace ostrakit {

SharedRecords::SharedRecords(const Snapshot& snapshot) {
    grants.reserve(snapshot.grants.size());
    for (const PermissionGrant& grant : snapshot.grants) {
        grants.emplace_back(grant);
    }
    autostartItems.reserve(snapshot.autostartItems.size());
    for (const AutostartItem& item : snapshot.autostartItems) {
        autostartItems.emplace_back(item);
    }
}

}  // namespace ostrakit
