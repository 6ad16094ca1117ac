/*
 * Sums up one snapshot's security checks for the screen header. The constructor orders the records
 * by kind and builds one row per record. In the same pass it tracks the worst state, the counts
 * and the critical titles, which headline, tone and criticalSummary only read. The static helpers
 * decide from the helper state alone.
 */
#include "Ostrakit/Presentation/SecurityOverview.hpp"

#include <algorithm>

#include "Ostrakit/History/RecordWords.hpp"
#include "Ostrakit/Presentation/HelperStatePresentation.hpp"
#include "Support/Hasher.hpp"

namespace ostrakit {

SecurityOverview::SecurityOverview(const std::vector<SecurityCheck>& unordered, velmora::support::Date now,
                                   const velmora::support::Calendar& calendar) {
    // Pointers into the caller's vector are sorted instead of copies; they are used only inside
    // this constructor.
    std::vector<const SecurityCheck*> ordered;
    ordered.reserve(unordered.size());
    for (const SecurityCheck& check : unordered) {
        ordered.push_back(&check);
    }
    // The sort is stable, so records of the same kind keep their input order.
    std::stable_sort(ordered.begin(), ordered.end(), [](const SecurityCheck* a, const SecurityCheck* b) {
        return static_cast<int>(a->kind()) < static_cast<int>(b->kind());
    });
    checks.reserve(ordered.size());
    for (const SecurityCheck* check : ordered) {
        checks.emplace_back(*check, now, calendar);
        // The first check always sets the worst state. Later checks replace it only on a strictly
        // higher severityRank, so ties keep the earlier state.
        if (!worstState || severityRank(check->state) > severityRank(*worstState)) {
            worstState = check->state;
        }
        // The counts use each check's own state, not the worst state.
        if (check->state == SecurityState::warning || check->state == SecurityState::critical) {
            ++hintCount;
        }
        if (check->state == SecurityState::critical) {
            ++criticalCount;
            criticalTitles.emplace_back(RecordWords::checkTitle(check->kind()));
        }
    }
}

std::optional<PresentationTone> SecurityOverview::tone() const {
    // With no checks the worst state stays empty, which gives no tone and the "Noch nicht geprüft"
    // headline.
    if (!worstState) {
        return std::nullopt;
    }
    return ostrakit::tone(*worstState);
}

std::string_view SecurityOverview::headline() const {
    if (!worstState) {
        return "Noch nicht geprüft";
    }
    switch (*worstState) {
        case SecurityState::good:
            return "Alles in Ordnung";
        case SecurityState::warning:
            return "Hinweise zu Schutzfunktionen";
        case SecurityState::critical:
            return "Mindestens eine Prüfung kritisch";
        case SecurityState::unknown:
            break;
    }
    return "Nicht alle Prüfungen möglich";
}

std::optional<std::string> SecurityOverview::criticalSummary() const {
    if (criticalTitles.empty()) {
        return std::nullopt;
    }
    // One critical check is named by its title; two or more are only counted, for example
    // "Sicherheit: 2 Prüfungen kritisch".
    if (criticalTitles.size() == 1) {
        return "Sicherheit: " + criticalTitles.front() + " kritisch";
    }
    return "Sicherheit: " + std::to_string(criticalTitles.size()) + " Prüfungen kritisch";
}

std::optional<std::string> SecurityOverview::helperNotice(const std::optional<HelperState>& state) {
    if (!state || std::holds_alternative<HelperState::Ready>(state->value)) {
        return std::nullopt;
    }
    // Outdated points at the reinstall title. Any other non-ready state gives a generic pointer to
    // the settings when its presentation offers an action, and its text otherwise.
    if (std::holds_alternative<HelperState::Outdated>(state->value)) {
        return "Der Helper ist veraltet. Bitte in den Einstellungen „" +
               std::string(HelperStatePresentation::title(HelperStatePresentation::Action::reinstall)) +
               "“ wählen, um Schutzfunktionen einzuschalten.";
    }
    const HelperStatePresentation presentation(*state);
    if (presentation.action) {
        return "Zum Einschalten von Schutzfunktionen wird der Helper benötigt (Einstellungen).";
    }
    return "Schutzfunktionen können nicht eingeschaltet werden – Helper: " + presentation.text + ".";
}

bool SecurityOverview::isHelperReady(const std::optional<HelperState>& state) {
    return state && std::holds_alternative<HelperState::Ready>(state->value);
}

bool SecurityOverview::canPerform(SecurityAction action, const std::optional<HelperState>& helperState) {
    // Only the update search bypasses the helper; every other action needs a known, ready helper
    // state.
    return action == SecurityAction::checkForUpdates || isHelperReady(helperState);
}

}  // namespace ostrakit

std::size_t std::hash<ostrakit::SecurityOverview>::operator()(const ostrakit::SecurityOverview& value) const {
    return velmora::support::Hasher{}
        .add(value.checks)
        .add(value.worstState)
        .add(value.hintCount)
        .add(value.criticalCount)
        .add(value.criticalTitles)
        .value();
}
