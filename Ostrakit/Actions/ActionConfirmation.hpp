#pragma once

#include <functional>
#include <optional>
#include <string>

#include "Ostrakit/Actions/ReceiptEntry.hpp"
#include "Ostrakit/Records/AutostartItem.hpp"
#include "Ostrakit/Records/PermissionGrant.hpp"

namespace ostrakit {

// The wording of the sheet that asks before an action on a record starts.
struct ActionConfirmation {
    std::string title;
    std::optional<std::string> message;
    std::optional<std::string> note;
    std::string confirmTitle;
    bool isDestructive = false;

    // „<label>“, then " (<owner's name>)" when the item has an owner.
    static std::string quotedName(const AutostartItem& item);

    static ActionConfirmation resetPermission(const PermissionGrant& grant);
    static ActionConfirmation changeAutostart(const AutostartItem& item, bool enabled);
    static ActionConfirmation removeAutostart(const AutostartItem& item);
    static ActionConfirmation restore(const ReceiptEntry& entry);

    friend bool operator==(const ActionConfirmation&, const ActionConfirmation&) = default;
};

}  // namespace ostrakit

template <>
struct std::hash<ostrakit::ActionConfirmation> {
    std::size_t operator()(const ostrakit::ActionConfirmation& value) const;
};
