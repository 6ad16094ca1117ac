/*
 * Turns an autostart item and the policy's verdict on it into the strings, rows and action set
 * that the detail pane draws, with no widgets involved. Each function is static and depends only
 * on its arguments, so the same item always yields the same content. AutostartAction turns a
 * pending toggle or removal into the confirmation text shown before it runs.
 */
#include "Velmora/Screens/AutostartDetailContent.hpp"

#include "Ostrakit/History/RecordWords.hpp"
#include "Ostrakit/Presentation/AutostartStatus.hpp"
#include "Ostrakit/Presentation/RecordStatus.hpp"
#include "Velmora/Components/PlainText.hpp"

namespace velmora::app {

using ostrakit::AutostartItem;
using ostrakit::AutostartKind;

// Only Kind::remove gets the removal confirmation; every setEnabled action goes to
// changeAutostart, which receives the target state, so the wording can follow whether the item is
// being enabled or disabled.
ostrakit::ActionConfirmation AutostartAction::confirmation() const {
    return kind == Kind::remove ? ostrakit::ActionConfirmation::removeAutostart(item)
                                : ostrakit::ActionConfirmation::changeAutostart(item, enabled);
}

QString AutostartDetailContent::kindTitle(AutostartKind kind) {
    return PlainText::from(ostrakit::RecordWords::autostartKind(kind));
}

QString AutostartDetailContent::headerLine(const AutostartItem& item) {
    return kindTitle(item.kind) + QStringLiteral(" · ") + PlainText::from(ostrakit::title(item.domain));
}

QString AutostartDetailContent::ownerText(const ostrakit::AppIdentity& owner) {
    // The bundle identifier is appended only when present: an owner with one reads as its name
    // followed by " (" identifier ")", one without reads as the bare name.
    QString text = PlainText::isolated(owner.displayName);
    if (owner.bundleID) {
        text += QStringLiteral(" (") + PlainText::isolated(*owner.bundleID) + QStringLiteral(")");
    }
    return text;
}

std::vector<AutostartDetailContent::Row> AutostartDetailContent::detailRows(const AutostartItem& item) {
    // Row members are filled by position as title, value, isPath, isOwner, isSigning, so a
    // trailing true marks which drawing the view uses. Order is owner, program, program presence,
    // signing, plist, session types. For example, an item with a known, present program and a
    // plist, and no owner, signing or session types, gives exactly two rows: Programm and Plist.
    std::vector<Row> rows;
    if (item.owner) {
        rows.push_back({QStringLiteral("Besitzer-App"), ownerText(*item.owner), false, true});
    }
    rows.push_back({QStringLiteral("Programm"),
                    item.program ? PlainText::isolated(*item.program) : QStringLiteral("Unbekannt"), true});
    // The presence row appears only when the program is known and not present; with no program the
    // Programm row already says "Unbekannt".
    if (item.program && item.programPresence != ostrakit::Presence::present) {
        rows.push_back({QStringLiteral("Programm auf dem Mac"),
                        PlainText::from(ostrakit::RecordStatus::text(item.programPresence))});
    }
    if (item.programSigning) {
        rows.push_back({QStringLiteral("Signatur des Programms"),
                        PlainText::from(ostrakit::RecordStatus::text(*item.programSigning)), false, false, true});
    }
    if (item.plistPath) {
        rows.push_back({QStringLiteral("Plist"), PlainText::isolated(*item.plistPath), true});
    }
    // An empty session-type list is treated like a missing one and adds no row.
    if (item.sessionTypes && !item.sessionTypes->empty()) {
        QStringList types;
        for (const auto& type : *item.sessionTypes) {
            types << PlainText::isolated(type);
        }
        rows.push_back({QStringLiteral("Session-Typen"), types.join(QStringLiteral(", "))});
    }
    return rows;
}

AutostartDetailContent::Actions AutostartDetailContent::actions(const AutostartItem& item,
                                                                const ostrakit::ActionAvailability& availability) {
    Actions actions;
    // The toggle always targets the opposite state: an enabled item gets "Deaktivieren" with
    // setEnabled(item, false), a disabled one "Aktivieren" with true. The removal is offered
    // alongside it.
    if (availability.isAvailable()) {
        actions.isAvailable = true;
        actions.toggleTitle = item.isEnabled ? QStringLiteral("Deaktivieren") : QStringLiteral("Aktivieren");
        actions.toggle = AutostartAction::setEnabled(item, !item.isEnabled);
        actions.removal = AutostartAction::remove(item);
        return actions;
    }
    // On the read-only path the reason is dereferenced unconditionally, so any availability that
    // is not available must carry a readOnlyReason. settingsURL may stay empty, and then no
    // settings button is drawn.
    actions.reason = PlainText::from(ostrakit::description(*availability.readOnlyReason));
    actions.settingsURL = ostrakit::settingsURL(availability);
    return actions;
}

}  // namespace velmora::app
