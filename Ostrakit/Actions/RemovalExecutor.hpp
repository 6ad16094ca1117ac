#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Ostrakit/Actions/AutostartActions.hpp"
#include "Ostrakit/Actions/PermissionActions.hpp"
#include "Ostrakit/Actions/ReceiptStore.hpp"
#include "Ostrakit/Actions/RemovalPlan.hpp"
#include "Ostrakit/Actions/RemovalReport.hpp"
#include "Ostrakit/Actions/RunningApplications.hpp"
#include "Ostrakit/Actions/TrashPerforming.hpp"
#include "Ostrakit/Leftovers/OrphanInventory.hpp"
#include "Ostrakit/Leftovers/RemovalGuard.hpp"
#include "Ostrakit/Records/Snapshot.hpp"
#include "Support/Clock.hpp"

namespace ostrakit {

// Carries out one removal plan and says for every grant, autostart item and file what became of it.
//
// Refusals that concern the whole run (this application itself, a Homebrew cask, a running application,
// no Finder automation) are decided before anything is touched. What may have changed since the user
// confirmed is tested again right before it is touched: the claims and autostart programs of a cleanup
// against a current snapshot, whether the application runs again before its files go, and every file
// against the removal guard, once here and once inside the trash. One subject's failure never stops the
// others. Order: grants, autostart items (each with a receipt), then the files in one trash request.
//
// Blocking; built for one run and dropped after it. Never throws.
class RemovalExecutor {
  public:
    struct Collaborators {
        std::shared_ptr<PermissionResetting> permissions;
        std::shared_ptr<AutostartControlling> autostart;
        std::shared_ptr<ReceiptStore> receipts;
        std::shared_ptr<TrashPerforming> trash;
        std::shared_ptr<const RunningApplicationChecking> runningApps;
        std::shared_ptr<const RemovalGuard> removalGuard;
        // The state of the machine for the orphan recheck; none when no current one could be had.
        std::function<std::optional<Snapshot>()> currentSnapshot;
        velmora::support::DateProvider now;
        // The running application's own bundle, which must never remove itself.
        std::string ownBundlePath;
        // Chooses the localised names of bundles the snapshot does not know, for the recheck.
        OrphanInventory::PreferredLanguages preferredLanguages;
    };

    static constexpr const char* velmoraItselfText = "Velmora kann sich nicht selbst entfernen.";
    static constexpr const char* automationDeniedText =
        "Keine Automation-Freigabe für den Finder – nichts wurde verändert.";
    static constexpr const char* cancelledText = "Die Aktion wurde abgebrochen – ihr Ergebnis ist unbekannt.";
    static constexpr const char* receiptNotSavedPrefix =
        "Entfernt, aber der Wiederherstellungsbeleg wurde nicht gespeichert: ";
    static constexpr const char* untouchedPrefix = "Nicht angefasst: ";
    static constexpr const char* noFinderResultText = "Kein Ergebnis vom Finder";
    static constexpr const char* recreatedText =
        "In den Papierkorb gelegt – am Ort wurde inzwischen ein neuer Eintrag angelegt.";

    explicit RemovalExecutor(Collaborators collaborators);

    RemovalReport execute(const RemovalPlan& plan) const;

    // Why a route may not be removed; none for removable.
    static std::optional<std::string> refusal(const RemovalRoute& route);
    // "<name> läuft noch – bitte zuerst beenden."
    static std::string runningText(const InstalledApp& app);

  private:
    Collaborators c_;
};

}  // namespace ostrakit
