/*
 * Turns dashboard figures into the overview's four tiles, each holding its content and the section
 * that a click opens, and supplies the tones, placeholder text and notice lines the overview
 * shows. tiles() calls flaggedTone() for the findings tile. section() maps a flagged area to a
 * main section and is used when the figures are gathered. Every function is static and keeps no
 * state, so the same input always gives the same result.
 */
#include "Velmora/Screens/DashboardContent.hpp"

#include "Velmora/Components/PlainText.hpp"

namespace velmora::app {

using ostrakit::PresentationTone;

// The returned order is access, new, flagged, security; the grid places tiles and the view's click
// handlers pick actions by this index.
std::array<DashboardTile, 4> DashboardContent::tiles(const DashboardFigures& m) {
    DashboardTile access;
    access.content = {QStringLiteral("Apps mit Zugriff"),
                      QStringLiteral("mit mindestens einer erteilten Berechtigung"),
                      std::nullopt,
                      m.appsWithAccess,
                      "app.badge.checkmark",
                      std::nullopt,
                      QStringLiteral("Zeigt die Berechtigungen nach App.")};
    access.section = MainSection::permissions;

    DashboardTile fresh;
    fresh.content = {QStringLiteral("Neu seit 7 Tagen"),
                     QStringLiteral("hinzugekommene Apps, Berechtigungen und Autostart-Einträge"),
                     std::nullopt,
                     m.newSince7Days,
                     "sparkles",
                     m.newSince7Days > 0 ? std::optional(PresentationTone::positive) : std::nullopt,
                     QStringLiteral("Zeigt den Verlauf.")};
    fresh.section = MainSection::history;

    DashboardTile flagged;
    flagged.content = {QStringLiteral("Auffällig"),
                       PlainText::from(m.findingsTitle),
                       PlainText::from(m.findingsAccessibilityLabel),
                       m.flaggedCount,
                       "exclamationmark.shield",
                       flaggedTone(m.flaggedCount, m.highestSeverity),
                       PlainText::from(m.findingsHint)};
    flagged.section = m.flaggedSection;
    // The flag is set once findings and hints together reach one: 0 findings and 2 hints gives
    // true, while 0 and 0 gives false.
    flagged.onlyFlagged = m.flaggedCount + m.hintCount >= 1;

    DashboardTile security;
    security.content = {QStringLiteral("Sicherheit"),
                        PlainText::from(m.securityHeadline),
                        std::nullopt,
                        m.securityHintCount,
                        "lock.shield",
                        m.securityTone,
                        QStringLiteral("Zeigt den Sicherheitsstatus.")};
    security.section = MainSection::security;
    return {access, fresh, flagged, security};
}

PresentationTone DashboardContent::flaggedTone(std::int64_t flaggedCount,
                                               std::optional<ostrakit::RiskFinding::Severity> highest) {
    // Any count below one, a negative one included, gives positive whatever the severity.
    if (flaggedCount < 1) {
        return PresentationTone::positive;
    }
    // An empty severity compares unequal to high, so a count of one or more with no severity gives
    // warning.
    return highest == ostrakit::RiskFinding::Severity::high ? PresentationTone::critical
                                                            : PresentationTone::warning;
}

MainSection DashboardContent::section(ostrakit::FlaggedArea area) {
    switch (area) {
        case ostrakit::FlaggedArea::permissions:
            return MainSection::permissions;
        case ostrakit::FlaggedArea::autostart:
            return MainSection::autostart;
        case ostrakit::FlaggedArea::apps:
            return MainSection::apps;
    }
    // Reached only for a value outside the three listed areas, since each case returns; it falls
    // back to permissions, the same as the default flaggedSection.
    return MainSection::permissions;
}

QString DashboardContent::placeholderDescription(bool isScanning) {
    return isScanning
               ? QStringLiteral("Der erste Scan läuft. Die Übersicht erscheint, sobald er abgeschlossen ist.")
               : QStringLiteral("„Jetzt scannen“ erfasst Berechtigungen und Autostart-Einträge.");
}

std::vector<QString> DashboardContent::notices(const std::optional<QString>& storeError,
                                               const std::vector<std::string>& sourceNotices) {
    std::vector<QString> lines;
    // The store error goes in unchanged and comes first. Source notices follow in their given
    // order, each passed through PlainText::from. With neither, the result is empty.
    if (storeError) {
        lines.push_back(*storeError);
    }
    for (const auto& notice : sourceNotices) {
        lines.push_back(PlainText::from(notice));
    }
    return lines;
}

}  // namespace velmora::app
