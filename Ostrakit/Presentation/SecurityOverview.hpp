#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Ostrakit/Actions/SecurityAction.hpp"
#include "Ostrakit/HelperClient/HelperState.hpp"
#include "Ostrakit/Presentation/PresentationTone.hpp"
#include "Ostrakit/Presentation/SecurityCheckPresentation.hpp"
#include "Ostrakit/Records/SecurityCheck.hpp"
#include "Support/Calendar.hpp"
#include "Support/Date.hpp"

namespace ostrakit {

// The security checks of one snapshot summed up: the rows in the fixed kind order, the worst state with
// headline and tone, the counts that need attention and the one-line summary of critical checks.
struct SecurityOverview {
    std::vector<SecurityCheckPresentation> checks;
    std::optional<SecurityState> worstState;
    // Checks whose own state is warning or critical.
    int hintCount = 0;
    int criticalCount = 0;
    // Check titles of the critical checks, in row order.
    std::vector<std::string> criticalTitles;

    SecurityOverview() = default;
    SecurityOverview(const std::vector<SecurityCheck>& checks, velmora::support::Date now,
                     const velmora::support::Calendar& calendar);

    std::optional<PresentationTone> tone() const;
    // "Alles in Ordnung", "Hinweise zu Schutzfunktionen", "Mindestens eine Prüfung kritisch",
    // "Nicht alle Prüfungen möglich", "Noch nicht geprüft".
    std::string_view headline() const;
    // "Sicherheit: <title> kritisch" or "Sicherheit: <n> Prüfungen kritisch"; none without critical checks.
    std::optional<std::string> criticalSummary() const;

    // What the security screen says when the helper is not ready; none when it is, or its state is unknown.
    static std::optional<std::string> helperNotice(const std::optional<HelperState>& state);
    static bool isHelperReady(const std::optional<HelperState>& state);
    // The search for updates needs no helper; every other action needs it ready.
    static bool canPerform(SecurityAction action, const std::optional<HelperState>& helperState);

    friend bool operator==(const SecurityOverview&, const SecurityOverview&) = default;
};

}  // namespace ostrakit

template <>
struct std::hash<ostrakit::SecurityOverview> {
    std::size_t operator()(const ostrakit::SecurityOverview& value) const;
};
