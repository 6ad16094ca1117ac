#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "Ostrakit/History/ChangeEvent.hpp"
#include "Ostrakit/Records/SecurityCheckKind.hpp"
#include "Support/PlistValue.hpp"

namespace ostrakit {

// Where a click on a notification leads: the history, one security check, or one installed
// application by its record identifier. The text form under the user-info key "destination" is the
// only form in which a destination leaves the process; what comes back is a key to look up in the
// current snapshot, never a path to open or run.
struct NotificationDestination {
    struct History {
        friend bool operator==(const History&, const History&) = default;
    };
    struct SecurityCheck {
        SecurityCheckKind kind;
        friend bool operator==(const SecurityCheck&, const SecurityCheck&) = default;
    };
    struct InstalledApp {
        // The application's record identifier, its bundle path.
        std::string recordID;
        friend bool operator==(const InstalledApp&, const InstalledApp&) = default;
    };

    using Value = std::variant<History, SecurityCheck, InstalledApp>;

    static constexpr std::string_view userInfoKey = "destination";

    Value value;

    template <class Case>
    bool is() const {
        return std::holds_alternative<Case>(value);
    }

    // Where the notification of one event leads: the history for every removal and for grants and
    // autostart items, the check for a security check, the application for an installed app.
    static NotificationDestination forEvent(const ChangeEvent& event);

    // "history", "securityCheck:" + the kind's raw value, "installedApp:" + the record identifier.
    std::string userInfoValue() const;
    // The one entry under "destination".
    velmora::support::PlistValue::Dictionary userInfo() const;
    // The inverse of userInfo(): none without the key, for a value that is not a text, for an unknown
    // kind (letter case counts) or for "installedApp:" with nothing after it.
    static std::optional<NotificationDestination> fromUserInfo(
        const velmora::support::PlistValue::Dictionary& userInfo);

    friend bool operator==(const NotificationDestination&, const NotificationDestination&) = default;
};

}  // namespace ostrakit

template <>
struct std::hash<ostrakit::NotificationDestination> {
    std::size_t operator()(const ostrakit::NotificationDestination& value) const;
};
