#pragma once

#include <optional>
#include <string>

#include "Support/Date.hpp"
#include "Support/UUID.hpp"

namespace ostrakit {

// What the removal of an autostart item leaves to put it back: where the property-list backup lies
// and the state the item had.
struct RemovalReceipt {
    std::string label;
    std::string backupPath;
    // The item lay in the system domain, so it was removed through the helper.
    bool isPrivileged = false;
    bool wasEnabled = false;
    bool wasLoaded = false;

    friend bool operator==(const RemovalReceipt&, const RemovalReceipt&) = default;
};

// One receipt as the receipt store keeps it. eventID names the history event of the removal when a
// writer knew it; the history pairs receipts by it first and by label, domain, path and time otherwise.
struct ReceiptEntry {
    velmora::support::UUID id;
    RemovalReceipt receipt;
    std::string label;
    velmora::support::Date removedAt;
    std::optional<velmora::support::UUID> eventID;

    friend bool operator==(const ReceiptEntry&, const ReceiptEntry&) = default;
};

}  // namespace ostrakit
