/*
 * Maps each main section to its German sidebar title and its symbol name, and each permissions
 * grouping to its title. Both switches name every MainSection case. The empty return after each
 * one is reached only by a value outside the enum, such as one made by a cast.
 */
#include "Velmora/Navigation/MainSection.hpp"

namespace velmora::app {

QString title(MainSection section) {
    switch (section) {
        case MainSection::overview:
            return QStringLiteral("Übersicht");
        case MainSection::apps:
            return QStringLiteral("Apps");
        case MainSection::cleanup:
            return QStringLiteral("Aufräumen");
        case MainSection::permissions:
            return QStringLiteral("Berechtigungen");
        case MainSection::autostart:
            return QStringLiteral("Autostart");
        case MainSection::security:
            return QStringLiteral("Sicherheit");
        case MainSection::history:
            return QStringLiteral("Verlauf");
    }
    return {};
}

// Returns string literals, so the views stay valid for the program's whole run.
std::string_view symbolName(MainSection section) {
    switch (section) {
        case MainSection::overview:
            return "square.grid.2x2";
        case MainSection::apps:
            return "square.stack.3d.up";
        case MainSection::cleanup:
            return "trash.circle";
        case MainSection::permissions:
            return "hand.raised";
        case MainSection::autostart:
            return "power.circle";
        case MainSection::security:
            return "lock.shield";
        case MainSection::history:
            return "clock.arrow.circlepath";
    }
    return {};
}

QString title(PermissionsGrouping grouping) {
    // Any value other than byApp gets the by-service title.
    return grouping == PermissionsGrouping::byApp ? QStringLiteral("Nach App")
                                                  : QStringLiteral("Nach Berechtigung");
}

}  // namespace velmora::app
