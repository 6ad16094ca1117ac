#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Ostrakit/Actions/SecurityAction.hpp"
#include "Ostrakit/Presentation/PresentationTone.hpp"
#include "Ostrakit/Records/SecurityCheck.hpp"
#include "Support/Calendar.hpp"
#include "Support/Date.hpp"

namespace ostrakit {

// The tone of a rating: good positive, warning warning, critical critical, unknown neutral.
PresentationTone tone(SecurityState state);

// One row of the security screen: title, short status with tone and symbol, a one-sentence summary,
// an optional explanation, detail lines and the fixes offered from the row.
struct SecurityCheckPresentation {
    // A fix: an action for the action runner, or a link into System Settings.
    struct Offer {
        struct Action {
            SecurityAction action = SecurityAction::checkForUpdates;
            std::string title;
            friend bool operator==(const Action&, const Action&) = default;
        };
        struct Link {
            std::string title;
            std::string url;
            friend bool operator==(const Link&, const Link&) = default;
        };
        std::variant<Action, Link> value;

        const Action* action() const { return std::get_if<Action>(&value); }
        const Link* link() const { return std::get_if<Link>(&value); }
        const std::string& title() const;

        // The one shared "Jetzt suchen" offer.
        static const Offer& checkForUpdates();

        friend bool operator==(const Offer&, const Offer&) = default;
    };

    // The kind's raw value, which is the check's record identifier.
    std::string id;
    SecurityCheckKind kind = SecurityCheckKind::fileVault;
    std::string title;
    std::string statusText;
    PresentationTone tone = PresentationTone::neutral;
    std::string systemImage;
    std::string summary;
    std::optional<std::string> explanation;
    std::vector<std::string> details;
    std::vector<Offer> offers;

    SecurityCheckPresentation() = default;
    // Days are counted in `calendar` up to `now`.
    SecurityCheckPresentation(const SecurityCheck& check, velmora::support::Date now,
                              const velmora::support::Calendar& calendar);

    // "<title>: <status>. <summary>"
    std::string accessibilityLabel() const;

    friend bool operator==(const SecurityCheckPresentation&, const SecurityCheckPresentation&) = default;
};

}  // namespace ostrakit

template <>
struct std::hash<ostrakit::SecurityCheckPresentation::Offer> {
    std::size_t operator()(const ostrakit::SecurityCheckPresentation::Offer& value) const;
};

template <>
struct std::hash<ostrakit::SecurityCheckPresentation> {
    std::size_t operator()(const ostrakit::SecurityCheckPresentation& value) const;
};
