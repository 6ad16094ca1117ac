/*
 * Temporarily replaces the app model's presentation with a copy whose recent changes are five
 * made-up events. It then pops up the menu bar panel over that copy, compares each change body's
 * line count with the intended layout and saves a picture. Finally it restores the scanned
 * presentation. The panel gets a clock fixed at the same now that dated the events, so their shown
 * ages come out exactly.
 */
#include "Velmora/Screenshots/MenuBarScene.hpp"

#include <QApplication>

#include <cstdio>
#include <memory>
#include <vector>

#include "Ostrakit/History/HistoryEvent.hpp"
#include "Ostrakit/Presentation/PresentationSnapshot.hpp"
#include "Support/Date.hpp"
#include "Support/UUID.hpp"
#include "Velmora/Components/ChangeRow.hpp"
#include "Velmora/Components/ElidingLabel.hpp"
#include "Velmora/Shell/AppModel.hpp"
#include "Velmora/Shell/MenuBarPanel.hpp"

namespace velmora::app {

namespace {

ostrakit::AppIdentity ownerNamed(std::string name) {
    // An owner known only by name: no identifier, no path, unknown signing, present.
    return {std::nullopt, std::nullopt, std::move(name), ostrakit::SigningInfo::unknown,
            ostrakit::Presence::present};
}

ostrakit::AutostartItem agent(std::string label, ostrakit::AutostartKind kind,
                              std::optional<std::string> owner) {
    ostrakit::AutostartItem item;
    item.kind = kind;
    // Launch daemons go to the system domain; every other kind goes to the user domain.
    item.domain = kind == ostrakit::AutostartKind::launchDaemon ? ostrakit::AutostartDomain::system
                                                                : ostrakit::AutostartDomain::user;
    item.label = std::move(label);
    item.isEnabled = true;
    item.source = ostrakit::SourceID::launchd();
    if (owner) {
        item.owner = ownerNamed(std::move(*owner));
    }
    return item;
}

// Newest first, as the presentation lists them: the bodies need 1, 2, 3, 1 and 2 lines at the panel's width.
std::vector<ostrakit::HistoryEvent> recentChanges(support::Date now) {
    using ostrakit::ChangeEvent;
    using ostrakit::ChangeSubject;
    // ago(minutes) takes minutes × 60 seconds from now; for example, ago(26 * 60) is 26 hours
    // earlier.
    const auto ago = [now](double minutes) {
        return support::Date::fromUnixTime(now.unixTime() - minutes * 60);
    };
    const std::string hebrew = "\u05D3\u05D5\u05D2\u05DE\u05D4 \u05D1\u05E2\u05F4\u05DE";
    const std::string owner = "Synchronisation und Sicherung " + hebrew;

    ostrakit::PermissionGrant camera;
    camera.service = "kTCCServiceCamera";
    camera.clientID = "de.rechenknecht.mac";
    camera.client = {camera.clientID, std::string("/Applications/Rechenknecht.app"), "Rechenknecht",
                     ostrakit::SigningInfo::unknown, ostrakit::Presence::present};
    camera.authValue = ostrakit::AuthValue::Allowed{};

    auto disabled = agent("de.zwei.agent", ostrakit::AutostartKind::launchAgent, hebrew + " Sicherung");
    // enabled is copied before the flag is cleared, so the modified event's two sides differ only
    // in isEnabled.
    const auto enabled = disabled;
    disabled.isEnabled = false;

    // The ages are 2 minutes, 25 minutes, 3 hours, 26 hours and 3 days, matching the newest-first
    // order.
    const std::vector<ChangeEvent> changes{
        ChangeEvent(
            ChangeEvent::Kind::added, std::nullopt,
            ChangeSubject::autostartItem(agent("de.eins.agent", ostrakit::AutostartKind::launchAgent, {})),
            ago(2)),
        ChangeEvent(ChangeEvent::Kind::added, std::nullopt,
                    ChangeSubject::autostartItem(
                        agent("de.bidi.rloowner", ostrakit::AutostartKind::launchAgent, owner)),
                    ago(25)),
        ChangeEvent(ChangeEvent::Kind::removed,
                    ChangeSubject::autostartItem(
                        agent("de.bidi.rloowner.helper", ostrakit::AutostartKind::launchDaemon,
                              "Hintergrunddienste f\u00FCr " + owner + " und Wartung")),
                    std::nullopt, ago(3 * 60)),
        ChangeEvent(ChangeEvent::Kind::added, std::nullopt, ChangeSubject::grant(camera), ago(26 * 60)),
        ChangeEvent(ChangeEvent::Kind::modified, ChangeSubject::autostartItem(enabled),
                    ChangeSubject::autostartItem(disabled), ago(3 * 24 * 60)),
    };
    std::vector<ostrakit::HistoryEvent> events;
    // i counts from the newest, so indices 0 and 1 get false and every later index gets true.
    for (std::size_t i = 0; i < changes.size(); ++i) {
        // The two newest are unread: their titles are semibold.
        events.push_back({support::UUID::random(), changes[i], i >= 2});
    }
    return events;
}

}  // namespace

bool writeMenuBarPanelWithChanges(AppModel& appModel, PrerequisitesModel& prerequisites,
                                  MainWindowNavigator& navigator, const QPoint& anchor, const QString& file) {
    const auto scanned = appModel.presentation();
    // The scanned pointer is kept for the restore; without a scan an empty presentation carries
    // the changes.
    auto shown = scanned ? std::make_shared<ostrakit::PresentationSnapshot>(*scanned)
                         : std::make_shared<ostrakit::PresentationSnapshot>();
    const support::Date now = support::Date::now();
    shown->metrics.recentChanges = recentChanges(now);
    appModel.setPresentation(shown);
    bool written = false;
    {
        // The clock lambda always returns the captured now.
        MenuBarPanel panel(appModel, prerequisites, nullptr, navigator, [now] { return now; });
        panel.popUp(anchor);
        // Lets the panel lay out, so the body widths measured below are the real ones.
        QApplication::processEvents();
        // The picture is meant to show bodies of one, two and three lines; a font that wraps them
        // otherwise is said, not hidden.
        const int needed[] = {1, 2, 3, 1, 2};
        const auto rows = panel.findChildren<ChangeRow*>();
        // At most five rows are checked. A mismatch is only printed to stderr; the picture is
        // still saved.
        for (int i = 0; i < rows.size() && i < 5; ++i) {
            if (const auto* body = rows[i]->findChild<ElidingLabel*>(QStringLiteral("changeBody"))) {
                const int lines =
                    ElidingLabel::lineCount(body->fullText(), body->font(), body->contentsRect().width());
                if (lines != needed[i]) {
                    std::fprintf(stderr, "menubar-panel-changes: Änderung %d braucht %d statt %d Zeilen\n",
                                 i + 1, lines, needed[i]);
                }
            }
        }
        written = panel.grab().save(file);
        panel.hide();
    }
    // The panel's block has ended, so it is destroyed before the scanned presentation, or null, is
    // put back. processEvents then delivers the resulting updates.
    appModel.setPresentation(scanned);
    QApplication::processEvents();
    return written;
}

}  // namespace velmora::app
