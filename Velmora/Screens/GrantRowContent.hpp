#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QLocale>
#include <QString>

#include "Ostrakit/Monitoring/CleanupHints.hpp"
#include "Ostrakit/Monitoring/RiskFinding.hpp"
#include "Ostrakit/Presentation/PresentationTone.hpp"
#include "Ostrakit/Presentation/RecordBadges.hpp"
#include "Ostrakit/Records/ActionAvailability.hpp"
#include "Ostrakit/Records/PermissionGrant.hpp"

namespace ostrakit {
struct PresentationSnapshot;
}

namespace velmora::app {

// Which side of a grant a row names: the privacy service (in an application's detail) or the
// application that holds it (in a service's detail).
enum class GrantSubject { service, app };

// Everything one grant row shows, worked out without widgets: title, state word and tone, the line with
// scope and date, badges, hints, and what its action line offers. The running state is not part of
// it: it changes with the action runner, not with the snapshot.
struct GrantRowContent {
    QString title;
    QString stateText;
    ostrakit::PresentationTone stateTone = ostrakit::PresentationTone::neutral;
    QString detailLine;
    std::vector<ostrakit::RecordBadge> badges;
    std::vector<ostrakit::RiskFinding> findings;
    std::optional<ostrakit::CleanupHint> cleanupHint;
    // Absent when the reset is offered; else the reason's text, shown in its place.
    std::optional<QString> lockReason;
    // The service's System Settings pane; absent when its anchor makes no valid link.
    std::optional<QString> settingsURL;

    static GrantRowContent make(const ostrakit::PermissionGrant& grant, GrantSubject subject,
                                const ostrakit::PresentationSnapshot& presentation,
                                const ostrakit::ActionAvailability& availability,
                                const QLocale& locale = QLocale());

    // "Erlaubt", "Eingeschränkt", "Verweigert", "Unbekannt (<code>)".
    static QString stateTextOf(const ostrakit::AuthValue& value);
    // "Benutzer · geändert am 3. Dez. 2026".
    static QString detailLineOf(const ostrakit::PermissionGrant& grant, const QLocale& locale = QLocale());

    friend bool operator==(const GrantRowContent&, const GrantRowContent&) = default;
};

}  // namespace velmora::app
