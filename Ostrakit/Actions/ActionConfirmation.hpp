#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Ostrakit/Actions/RemovalPlan.hpp"
#include "Ostrakit/History/ReceiptEntry.hpp"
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
    // Before a removal or a cleanup runs: what goes to the Trash, what is reset and removed, how to undo
    // it and what could not be searched. `home`: the user's home folder, for shortening paths.
    static ActionConfirmation removal(const RemovalPlan& plan, std::string_view home);

    friend bool operator==(const ActionConfirmation&, const ActionConfirmation&) = default;
};

}  // namespace ostrakit

template <>
struct std::hash<ostrakit::ActionConfirmation> {
    std::size_t operator()(const ostrakit::ActionConfirmation& value) const;
};
