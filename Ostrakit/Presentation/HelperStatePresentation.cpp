/*
 * Maps each alternative of the helper state to a status text, a tone and an optional action, and
 * names the button for each action. The constructor visits the state's variant with one overload
 * per alternative, so std::visit only compiles while every alternative has an overload in the
 * visitor. The hash combines the same three fields that equality compares.
 */
#include "Ostrakit/Presentation/HelperStatePresentation.hpp"

#include "Support/Hasher.hpp"

namespace ostrakit {

namespace {

using Action = HelperStatePresentation::Action;

// Ready, MissingFromBundle and RequiresAdministrator offer no action. NotInstalled offers install,
// AwaitingApproval offers approve, and Outdated and Unreachable both offer reinstall.
struct Presenting {
    HelperStatePresentation operator()(const HelperState::Ready&) const {
        return {"Bereit", PresentationTone::positive, std::nullopt};
    }
    HelperStatePresentation operator()(const HelperState::NotInstalled&) const {
        return {"Nicht installiert", PresentationTone::critical, Action::install};
    }
    HelperStatePresentation operator()(const HelperState::AwaitingApproval&) const {
        return {"Wartet auf Genehmigung unter „Anmeldeobjekte & Erweiterungen“", PresentationTone::warning,
                Action::approve};
    }
    HelperStatePresentation operator()(const HelperState::Outdated& outdated) const {
        // Both protocol numbers go into the text, so installed 2 and expected 3 read "Veraltet
        // (Protokollversion 2, erwartet 3)".
        return {"Veraltet (Protokollversion " + std::to_string(outdated.installed) + ", erwartet " +
                    std::to_string(outdated.expected) + ")",
                PresentationTone::warning, Action::reinstall};
    }
    HelperStatePresentation operator()(const HelperState::Unreachable& unreachable) const {
        // The reason is appended exactly as the state carries it.
        return {"Nicht erreichbar: " + unreachable.reason, PresentationTone::critical, Action::reinstall};
    }
    HelperStatePresentation operator()(const HelperState::MissingFromBundle&) const {
        return {"Fehlt im App-Bundle", PresentationTone::critical, std::nullopt};
    }
    HelperStatePresentation operator()(const HelperState::RequiresAdministrator&) const {
        return {"Administratorrechte erforderlich", PresentationTone::critical, std::nullopt};
    }
};

}  // namespace

// Delegates to the three-field constructor with whatever the visitor returned.
HelperStatePresentation::HelperStatePresentation(const HelperState& state)
    : HelperStatePresentation(std::visit(Presenting{}, state.value)) {}

std::string_view HelperStatePresentation::title(Action action) {
    switch (action) {
        case Action::install:
            return "Installieren";
        case Action::approve:
            return "Genehmigen";
        case Action::reinstall:
            // Reinstall breaks out to the final return, which also answers any value outside the
            // enumerators.
            break;
    }
    return "Neu installieren";
}

}  // namespace ostrakit

std::size_t std::hash<ostrakit::HelperStatePresentation>::operator()(
    const ostrakit::HelperStatePresentation& value) const {
    // Hashes text, tone and action, the same members equality compares.
    return velmora::support::Hasher{}.add(value.text).add(value.tone).add(value.action).value();
}
