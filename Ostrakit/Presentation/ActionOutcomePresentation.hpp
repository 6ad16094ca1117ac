#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Ostrakit/Actions/ActionOutcome.hpp"
#include "Ostrakit/Actions/RemovalReport.hpp"
#include "Ostrakit/Actions/SecurityAction.hpp"
#include "Ostrakit/History/ReceiptEntry.hpp"
#include "Ostrakit/Presentation/PresentationTone.hpp"
#include "Ostrakit/Records/AutostartItem.hpp"
#include "Ostrakit/Records/PermissionGrant.hpp"

namespace ostrakit {

// What the result banner of a screen shows after an action: a sentence, a tone, a System Settings link
// to offer and detail lines (only a removal has any). Pure value code.
//
// Every builder but removal() follows one rule: done gives its own sentence in the positive tone,
// doneButUnverified its text and link as a warning, failed its text as critical.
struct ActionOutcomePresentation {
    std::string text;
    PresentationTone tone = PresentationTone::neutral;
    std::optional<std::string> settingsURL;
    std::vector<std::string> details;

    static constexpr std::size_t maximumDetailLines = 8;

    // The symbol of the tone.
    std::string_view systemImage() const;

    static ActionOutcomePresentation of(const ActionOutcome& outcome, std::string doneText);

    static ActionOutcomePresentation permissionReset(const PermissionGrant& grant,
                                                     const ActionOutcome& outcome);
    static ActionOutcomePresentation securityAction(SecurityAction action, const ActionOutcome& outcome);
    static ActionOutcomePresentation autostartChanged(const AutostartItem& item, bool enabled,
                                                      const ActionOutcome& outcome);
    static ActionOutcomePresentation autostartRemoved(const AutostartItem& item,
                                                      const ActionOutcome& outcome);
    static ActionOutcomePresentation restored(const ReceiptEntry& entry, const ActionOutcome& outcome);
    // `home`: the user's home folder, for shortening the paths of the detail lines.
    static ActionOutcomePresentation removal(const RemovalReport& report, std::string_view home);
    // "In den Papierkorb gelegt: 3 Objekte (12 MB); Berechtigungen zurückgesetzt: 1. Wiederherstellen …"
    static std::string summaryText(const std::vector<RemovalReport::Entry>& doneEntries);

    // For an action the runner stopped waiting for because the helper is being reinstalled.
    static const ActionOutcomePresentation& abandonedForHelperReinstall();

    static std::string_view doneText(SecurityAction action);

    friend bool operator==(const ActionOutcomePresentation&, const ActionOutcomePresentation&) = default;
};

}  // namespace ostrakit

template <>
struct std::hash<ostrakit::ActionOutcomePresentation> {
    std::size_t operator()(const ostrakit::ActionOutcomePresentation& value) const;
};
