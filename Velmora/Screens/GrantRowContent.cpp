/*
 * Turns one permission grant, the presentation snapshot and the policy's availability into the
 * plain values a grant row shows, without any widgets, so two results can be compared by equality.
 * make fills the fields one after another: title by subject, state word and tone from the auth
 * value, the scope-and-date line, then badges, findings and cleanup hint looked up in the snapshot
 * by the grant's id. Missing data leaves a field empty or unset.
 */
#include "Velmora/Screens/GrantRowContent.hpp"

#include "Ostrakit/History/RecordWords.hpp"
#include "Ostrakit/Presentation/PresentationSnapshot.hpp"
#include "Ostrakit/Presentation/RecordStatus.hpp"
#include "Ostrakit/Records/PermissionCatalog.hpp"
#include "Support/Calendar.hpp"
#include "Velmora/Components/DisplayLocale.hpp"
#include "Velmora/Components/PlainText.hpp"

namespace velmora::app {

QString GrantRowContent::stateTextOf(const ostrakit::AuthValue& value) {
    QString text = QString::fromStdString(ostrakit::RecordWords::authValue(value));
    if (!text.isEmpty()) {
        // Only the first letter is raised; an empty word stays empty.
        text[0] = text[0].toUpper();
    }
    return text;
}

QString GrantRowContent::detailLineOf(const ostrakit::PermissionGrant& grant, const QLocale& locale) {
    // Any scope other than user is shown as System.
    const QString scope = grant.scope == ostrakit::TCCScope::user ? QStringLiteral("Benutzer")
                                                                   : QStringLiteral("System");
    return scope + QStringLiteral(" · geändert am ") +
           DisplayLocale::abbreviatedDate(grant.lastModified, velmora::support::Calendar::current(), locale);
}

GrantRowContent GrantRowContent::make(const ostrakit::PermissionGrant& grant, GrantSubject subject,
                                      const ostrakit::PresentationSnapshot& presentation,
                                      const ostrakit::ActionAvailability& availability, const QLocale& locale) {
    GrantRowContent content;
    if (subject == GrantSubject::service) {
        content.title = PlainText::from(ostrakit::RecordWords::serviceTitle(grant));
    } else {
        content.title = PlainText::isolated(grant.client.displayName);
        // A target, when present, follows the name, e.g. name N and target T give "N (Ziel: T)".
        if (grant.target) {
            content.title +=
                QStringLiteral(" (Ziel: ") + PlainText::isolated(*grant.target) + QStringLiteral(")");
        }
    }
    content.stateText = stateTextOf(grant.authValue);
    content.stateTone = ostrakit::RecordStatus::tone(grant.authValue);
    content.detailLine = detailLineOf(grant, locale);
    // The id is computed once and used for all three snapshot lookups.
    const std::string id = grant.id();
    content.badges = presentation.badges.badges(id);
    content.findings = presentation.findings(id);
    if (const ostrakit::CleanupHint* hint = presentation.cleanupHint(id)) {
        content.cleanupHint = *hint;
    }
    if (availability.readOnlyReason) {
        content.lockReason = PlainText::from(ostrakit::description(*availability.readOnlyReason));
    }
    // When the service yields no URL, settingsURL stays unset and the row offers no settings
    // button.
    if (const auto url = ostrakit::PermissionService::forID(grant.service).settingsURL()) {
        content.settingsURL = PlainText::from(*url);
    }
    return content;
}

}  // namespace velmora::app
