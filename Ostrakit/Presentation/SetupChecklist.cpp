/*
 * Turns a SetupStatus into the four checklist rows and answers the app's questions about them. The
 * constructor asks the static item for each step. item maps each known answer to a state, German
 * text, tone and optional action, and an unknown answer to a checking row. The helper's answer
 * goes through helperStatus for text, tone and action, and through helperState for the state, so
 * the two must agree on each HelperState case. The query methods only read items. The hash
 * specialisations combine the same fields the defaulted equality compares.
 */
#include "Ostrakit/Presentation/SetupChecklist.hpp"

#include <algorithm>

#include "Support/Hasher.hpp"

namespace ostrakit {

namespace {

using Item = SetupChecklist::Item;
using State = SetupChecklist::State;
using Action = SetupChecklist::Action;
using HelperAction = SetupChecklist::HelperAction;
using Tone = PresentationTone;

// The helper's status as every screen words it: text, tone and the action offered.
struct HelperStatus {
    std::string text;
    Tone tone;
    std::optional<HelperAction> action;
};

// Maps each HelperState alternative to one row. The final else takes every alternative not named
// before it and words it as needing administrator rights. For example, Outdated with installed 2
// and expected 3 reads "Veraltet (Protokollversion 2, erwartet 3)".
HelperStatus helperStatus(const HelperState& state) {
    return std::visit(
        [](const auto& value) -> HelperStatus {
            using Case = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Case, HelperState::Ready>) {
                return {"Bereit", Tone::positive, std::nullopt};
            } else if constexpr (std::is_same_v<Case, HelperState::NotInstalled>) {
                return {"Nicht installiert", Tone::critical, HelperAction::install};
            } else if constexpr (std::is_same_v<Case, HelperState::AwaitingApproval>) {
                return {"Wartet auf Genehmigung unter „Anmeldeobjekte & Erweiterungen“", Tone::warning,
                        HelperAction::approve};
            } else if constexpr (std::is_same_v<Case, HelperState::Outdated>) {
                return {"Veraltet (Protokollversion " + std::to_string(value.installed) + ", erwartet " +
                            std::to_string(value.expected) + ")",
                        Tone::warning, HelperAction::reinstall};
            } else if constexpr (std::is_same_v<Case, HelperState::Unreachable>) {
                return {"Nicht erreichbar: " + value.reason, Tone::critical, HelperAction::reinstall};
            } else if constexpr (std::is_same_v<Case, HelperState::MissingFromBundle>) {
                return {"Fehlt im App-Bundle", Tone::critical, std::nullopt};
            } else {
                return {"Administratorrechte erforderlich", Tone::critical, std::nullopt};
            }
        },
        state.value);
}

// Ready is done; what the user cannot fix in the checklist is blocked; the rest is open.
State helperState(const HelperState& state) {
    // The two blocked cases are the ones to which helperStatus offers no action, while every open
    // helper case carries one.
    if (std::holds_alternative<HelperState::Ready>(state.value)) {
        return State::done;
    }
    if (std::holds_alternative<HelperState::MissingFromBundle>(state.value) ||
        std::holds_alternative<HelperState::RequiresAdministrator>(state.value)) {
        return State::blocked;
    }
    return State::open;
}

// Builds a settled row, whose tone is always set. The checking row built in item leaves both tone
// and action empty.
Item itemOf(SetupStep step, State state, std::string text, Tone tone,
            std::optional<Action> action = std::nullopt) {
    return Item{step, state, std::move(text), tone, std::move(action)};
}

}  // namespace

std::string_view SetupStepInfo::title(SetupStep step) {
    switch (step) {
        case SetupStep::fullDiskAccess:
            return "Festplattenvollzugriff";
        case SetupStep::helper:
            return "Helper";
        case SetupStep::notifications:
            return "Benachrichtigungen";
        case SetupStep::launchAtLogin:
            return "Beim Anmelden starten";
    }
    // Only a value outside the four enumerators gets here, and it gets an empty view.
    return {};
}

std::string_view SetupStepInfo::explanation(SetupStep step) {
    switch (step) {
        case SetupStep::fullDiskAccess:
            return "Nötig, um die systemweiten Berechtigungen zu lesen. Nach dem Erteilen erkennt Velmora "
                   "ihn von "
                   "selbst.";
        case SetupStep::helper:
            return "Liest die Hintergrundobjekte des Systems und führt Aktionen mit Administratorrechten "
                   "aus. Er "
                   "nimmt nur Verbindungen von Administratoren an; die Genehmigung erfordert ein "
                   "Administratorkonto.";
        case SetupStep::notifications:
            return "Meldet neue, geänderte und entfernte Einträge, auch wenn das Fenster geschlossen ist.";
        case SetupStep::launchAtLogin:
            return "Startet Velmora beim Anmelden, damit keine Änderung unbemerkt bleibt.";
    }
    return {};
}

bool SetupStepInfo::isEssential(SetupStep step) {
    return step == SetupStep::fullDiskAccess || step == SetupStep::helper;
}

// Both settings-opening actions share one title, so the title alone does not tell them apart;
// equality and hashing use the variant index instead.
std::string_view SetupChecklist::Action::title() const {
    if (std::holds_alternative<OpenFullDiskAccessSettings>(value) ||
        std::holds_alternative<OpenNotificationSettings>(value)) {
        return "Einstellungen öffnen";
    }
    if (const auto* helper = std::get_if<Helper>(&value)) {
        switch (helper->action) {
            case HelperAction::install:
                return "Installieren";
            case HelperAction::approve:
                return "Genehmigen";
            case HelperAction::reinstall:
                return "Neu installieren";
        }
    }
    if (std::holds_alternative<RequestNotifications>(value)) {
        return "Erlauben …";
    }
    // After the four alternatives tested above, only OpenLoginItemSettings remains, so it takes
    // this final return.
    return "Anmeldeobjekte öffnen";
}

// Builds one row per value that allCases yields for SetupStep, in that order; item(step) later
// finds a row by a linear search over this list.
SetupChecklist::SetupChecklist(const SetupStatus& status) {
    for (const SetupStep step : velmora::support::allCases<SetupStep>()) {
        items.push_back(item(step, status));
    }
}

SetupChecklist::Item SetupChecklist::item(SetupStep step, const SetupStatus& status) {
    const Item checking{step, State::checking, "Wird geprüft …", std::nullopt, std::nullopt};
    switch (step) {
        case SetupStep::fullDiskAccess:
            if (!status.fullDiskAccess) {
                return checking;
            }
            return *status.fullDiskAccess ? itemOf(step, State::done, "Erteilt", Tone::positive)
                                          : itemOf(step, State::open, "Nicht erteilt", Tone::critical,
                                                   Action{Action::OpenFullDiskAccessSettings{}});
        case SetupStep::helper: {
            if (!status.helper) {
                return checking;
            }
            // For Outdated with installed 2 and expected 3, the row gets warning tone and
            // Action::Helper{reinstall}, and helperState makes it open.
            HelperStatus presented = helperStatus(*status.helper);
            std::optional<Action> action;
            if (presented.action) {
                action = Action{Action::Helper{*presented.action}};
            }
            return itemOf(step, helperState(*status.helper), std::move(presented.text), presented.tone,
                          std::move(action));
        }
        case SetupStep::notifications:
            if (!status.notifications) {
                return checking;
            }
            switch (*status.notifications) {
                case NotificationAuthorization::authorized:
                    return itemOf(step, State::done, "Erlaubt", Tone::positive);
                case NotificationAuthorization::notDetermined:
                    return itemOf(step, State::open, "Noch nicht erlaubt", Tone::warning,
                                  Action{Action::RequestNotifications{}});
                case NotificationAuthorization::denied:
                    return itemOf(step, State::open, "Abgelehnt", Tone::warning,
                                  Action{Action::OpenNotificationSettings{}});
            }
            // Only a value outside the enumeration breaks out of the switch; it then falls to the
            // checking row at the end.
            break;
        case SetupStep::launchAtLogin:
            if (!status.launchAtLogin) {
                return checking;
            }
            switch (*status.launchAtLogin) {
                case LoginItemStatus::enabled:
                    return itemOf(step, State::done, "Aktiv", Tone::positive);
                case LoginItemStatus::disabled:
                    // Disabled is open, with neutral tone and no action, so firstOpenStep can
                    // still return this step.
                    return itemOf(step, State::open, "Aus", Tone::neutral);
                case LoginItemStatus::requiresApproval:
                    return itemOf(step, State::open,
                                  "Muss unter „Anmeldeobjekte & Erweiterungen“ erlaubt werden", Tone::warning,
                                  Action{Action::OpenLoginItemSettings{}});
            }
            break;
    }
    return checking;
}

// Linear search returning a copy of the first row with the step. The result is absent for a
// default-constructed checklist, whose items are empty.
std::optional<SetupChecklist::Item> SetupChecklist::item(SetupStep step) const {
    const auto found =
        std::find_if(items.begin(), items.end(), [&](const Item& item) { return item.step == step; });
    return found == items.end() ? std::nullopt : std::optional<Item>(*found);
}

// Checking and done rows never count, nor do notifications and launch at login in any state; a
// blocked helper does.
std::vector<SetupChecklist::Item> SetupChecklist::attentionItems() const {
    std::vector<Item> result;
    std::copy_if(items.begin(), items.end(), std::back_inserter(result), [](const Item& item) {
        return SetupStepInfo::isEssential(item.step) &&
               (item.state == State::open || item.state == State::blocked);
    });
    return result;
}

// A row still checking counts as not done. With no items at all, as after the default constructor,
// all_of yields true.
bool SetupChecklist::areEssentialStepsDone() const {
    return std::all_of(items.begin(), items.end(), [](const Item& item) {
        return !SetupStepInfo::isEssential(item.step) || item.state == State::done;
    });
}

// Considers every step, not only essential ones, and skips checking and blocked rows. With full
// disk access and helper done, a denied notification permission makes it return notifications.
std::optional<SetupStep> SetupChecklist::firstOpenStep() const {
    const auto found =
        std::find_if(items.begin(), items.end(), [](const Item& item) { return item.state == State::open; });
    return found == items.end() ? std::nullopt : std::optional<SetupStep>(found->step);
}

// Open or blocked essential rows decide first. Otherwise a failure of the system permission source
// or of the btm source in the snapshot's failedSources also counts.
bool SetupChecklist::needsAttention(const Snapshot& snapshot) const {
    if (!attentionItems().empty()) {
        return true;
    }
    const std::set<SourceID> failed = snapshot.failedSources();
    return failed.contains(SourceID::tccSystem()) || failed.contains(SourceID::btm());
}

// Full disk access gets a fixed sentence; other rows join title and row text. For example, a
// helper missing from the bundle gives "Helper: Fehlt im App-Bundle.". Each part is followed by
// one space, so the closing sentence always starts after a space.
std::optional<std::string> SetupChecklist::attentionSummary() const {
    const std::vector<Item> attention = attentionItems();
    if (attention.empty()) {
        return std::nullopt;
    }
    std::string summary;
    for (const Item& item : attention) {
        if (item.step == SetupStep::fullDiskAccess) {
            summary += "Festplattenvollzugriff fehlt.";
        } else {
            summary += std::string(SetupStepInfo::title(item.step)) + ": " + item.text + ".";
        }
        summary += " ";
    }
    return summary + "Ohne sie bleiben Teile des Systems ungeprüft.";
}

}  // namespace ostrakit

// Hashes the variant index, plus the helper action for the Helper alternative, since the other
// alternatives carry no data. This matches the defaulted equality.
std::size_t std::hash<ostrakit::SetupChecklist::Action>::operator()(
    const ostrakit::SetupChecklist::Action& value) const {
    velmora::support::Hasher hasher;
    hasher.add(value.value.index());
    if (const auto* helper = std::get_if<ostrakit::SetupChecklist::Action::Helper>(&value.value)) {
        hasher.add(static_cast<int>(helper->action));
    }
    return hasher.value();
}

// The presence flag is added before the action's hash, so absent and present actions feed
// different input sequences.
std::size_t std::hash<ostrakit::SetupChecklist::Item>::operator()(
    const ostrakit::SetupChecklist::Item& value) const {
    velmora::support::Hasher hasher;
    hasher.add(value.step).add(static_cast<int>(value.state)).add(value.text).add(value.tone);
    hasher.add(value.action.has_value());
    if (value.action) {
        hasher.add(std::hash<ostrakit::SetupChecklist::Action>{}(*value.action));
    }
    return hasher.value();
}

// The count goes in first, then each row's hash in list order, so the same rows in another order
// hash differently.
std::size_t std::hash<ostrakit::SetupChecklist>::operator()(const ostrakit::SetupChecklist& value) const {
    velmora::support::Hasher hasher;
    hasher.add(value.items.size());
    for (const auto& item : value.items) {
        hasher.add(std::hash<ostrakit::SetupChecklist::Item>{}(item));
    }
    return hasher.value();
}
