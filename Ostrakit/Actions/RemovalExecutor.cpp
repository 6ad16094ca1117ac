/*
 * Carries out one removal plan in stages and reports on every subject. First come the whole-run
 * refusals for an application: its own bundle, a Homebrew route, or a running app. A cleanup
 * without an app then has its orphan claims and autostart programs rechecked against a current
 * snapshot, and the Finder permission is asked. Only after that is anything changed. Grants and
 * autostart items are handled one at a time, with each failure caught by failureOf, and the files
 * go to the trash in one request. The report lists grants, then autostart items, then the plan's
 * files in plan order, with the recheck's skips merged back in.
 */
#include "Ostrakit/Actions/RemovalExecutor.hpp"

#include <map>
#include <set>
#include <vector>

#include "Ostrakit/Foundation/Ostrakit.hpp"
#include "Ostrakit/Foundation/PathDisplay.hpp"
#include "Ostrakit/Leftovers/OrphanRecheck.hpp"
#include "Shared/DisplayMessage.hpp"
#include "Shared/VelmoraIdentity.hpp"
#include "Support/CancellationError.hpp"
#include "Support/IsolatedText.hpp"
#include "Support/Log.hpp"

namespace ostrakit {

using Result = RemovalReport::Result;
using Subject = RemovalReport::Subject;

namespace {

const velmora::support::Logger& logger() {
    static const velmora::support::Logger instance(Ostrakit::subsystem(), "removal");
    return instance;
}

// The performers cannot tell whether a cancelled change happened, so neither can the report.
template <class Operation>
std::optional<std::string> failureOf(Operation&& operation) {
    // Every exception is caught here, which is what keeps execute from throwing. Cancellation gets
    // a fixed text; anything else becomes its display message.
    try {
        operation();
        return std::nullopt;
    } catch (const velmora::support::CancellationError&) {
        return std::string(RemovalExecutor::cancelledText);
    } catch (...) {
        return velmora::shared::displayMessage(std::current_exception());
    }
}

}  // namespace

RemovalExecutor::RemovalExecutor(Collaborators collaborators) : c_(std::move(collaborators)) {}

std::optional<std::string> RemovalExecutor::refusal(const RemovalRoute& route) {
    // Any other route kind is removable and gets no refusal.
    if (std::holds_alternative<RemovalRoute::VelmoraItself>(route.value)) {
        return std::string(velmoraItselfText);
    }
    if (const auto* homebrew = std::get_if<RemovalRoute::Homebrew>(&route.value)) {
        return "Über Homebrew installiert – bitte „" + velmora::support::isolatedText(homebrew->command) +
               "“ im Terminal ausführen.";
    }
    return std::nullopt;
}

std::string RemovalExecutor::runningText(const InstalledApp& app) {
    return velmora::support::isolatedText(app.name) + " läuft noch – bitte zuerst beenden.";
}

RemovalReport RemovalExecutor::execute(const RemovalPlan& plan) const {
    const std::optional<InstalledApp>& app = plan.app;
    if (app) {
        // The route is worked out again here, against this app's bundle identifier and its own
        // bundle path, rather than taken from the plan.
        const RemovalRoute route = RemovalPlanning::route(
            *app, std::string(velmora::shared::VelmoraIdentity::appBundleIdentifier), c_.ownBundlePath);
        if (const auto text = refusal(route)) {
            return skippedReport(plan, *text, false);
        }
        if (c_.runningApps->isRunning(*app)) {
            return skippedReport(plan, runningText(*app), false);
        }
    }

    // The user may have installed an owner again, or a program may be back, since the orphan scan.
    std::map<std::string, std::string> skippedFiles;
    std::map<std::string, std::string> skippedItems;
    // Only a cleanup without an application is rechecked, and only when it has orphan claims or
    // autostart items.
    if (!app && (!plan.orphanClaims.empty() || !plan.autostartItems.empty())) {
        // The snapshot is taken now, not at the orphan scan. Without a provider, or when it yields
        // none, the recheck gets a null pointer.
        const std::optional<Snapshot> snapshot = c_.currentSnapshot ? c_.currentSnapshot() : std::nullopt;
        const OrphanRecheck recheck(snapshot ? &*snapshot : nullptr, c_.removalGuard->layout(),
                                    c_.preferredLanguages);
        // A file without an orphan claim is never skipped here. A claimed file is skipped when the
        // recheck is unavailable, with its reason, or when the claimed identifier now has an
        // owner.
        for (const LeftoverCandidate& file : plan.files) {
            const auto claim = plan.orphanClaims.find(file.path);
            if (claim == plan.orphanClaims.end()) {
                continue;
            }
            std::optional<std::string> reason;
            if (const auto* unavailable = std::get_if<OrphanRecheck::Unavailable>(&recheck.state)) {
                reason = unavailable->reason;
            } else if (const auto owner =
                           std::get<OrphanRecheck::Current>(recheck.state).inventory.owner(claim->second)) {
                reason = "Gehört jetzt zu „" + *owner + "“ – nicht angefasst.";
            }
            if (reason) {
                skippedFiles.insert_or_assign(file.path, std::move(*reason));
            }
        }
        for (const AutostartItem& item : plan.autostartItems) {
            if (auto reason = recheck.skipReason(item)) {
                skippedItems.insert_or_assign(item.id(), std::move(*reason));
            }
        }
    }

    // Keeps the order of plan.files, which the final merge relies on to pair files with results.
    std::vector<LeftoverCandidate> filesToTrash;
    for (const LeftoverCandidate& file : plan.files) {
        if (!skippedFiles.contains(file.path)) {
            filesToTrash.push_back(file);
        }
    }

    // Asked before anything is touched: without the Finder the run would stop half-way.
    if (!filesToTrash.empty()) {
        // Asked only when some file will be trashed, so a plan with only grants and autostart
        // items needs no Finder permission.
        const TrashPermission permission = c_.trash->permission();
        switch (permission.kind) {
            case TrashPermission::Kind::granted:
                break;
            case TrashPermission::Kind::denied:
                return skippedReport(plan, automationDeniedText, true);
            case TrashPermission::Kind::unavailable:
                return skippedReport(plan, permission.text, false);
        }
    }

    RemovalReport report;
    for (const PermissionGrant& grant : plan.grants) {
        // Each grant is tried even after an earlier one failed.
        const auto failure = failureOf([&] { c_.permissions->reset(grant); });
        report.entries.push_back(
            {Subject::grant(grant), failure ? Result::failed(*failure) : Result::done()});
    }

    for (const AutostartItem& item : plan.autostartItems) {
        if (const auto skipped = skippedItems.find(item.id()); skipped != skippedItems.end()) {
            report.entries.push_back({Subject::autostartItem(item), Result::skipped(skipped->second)});
            continue;
        }
        RemovalReceipt receipt;
        // A removal that failed gets no receipt, and its item is reported as failed.
        if (const auto failure = failureOf([&] { receipt = c_.autostart->remove(item); })) {
            report.entries.push_back({Subject::autostartItem(item), Result::failed(*failure)});
            continue;
        }
        // The item is gone; a receipt that cannot be kept does not bring it back.
        Result result = Result::done();
        try {
            // now() is read for each item, so the receipts of one run can carry different times.
            c_.receipts->add(receipt, item.label, c_.now());
        } catch (...) {
            result = Result::doneWithWarning(receiptNotSavedPrefix +
                                             velmora::shared::displayMessage(std::current_exception()));
        }
        report.entries.push_back({Subject::autostartItem(item), std::move(result)});
    }

    std::vector<Result> trashResults;
    // The running check is repeated because handling grants and items took time. Only an app
    // plan's files are withheld, each with the running text.
    if (!filesToTrash.empty() && app && c_.runningApps->isRunning(*app)) {
        // Started again while its grants and autostart items were handled: its files stay.
        trashResults.assign(filesToTrash.size(), Result::skipped(runningText(*app)));
    } else if (!filesToTrash.empty()) {
        std::vector<std::optional<std::string>> ownReasons;
        std::vector<LeftoverCandidate> sendList;
        std::set<std::string> sent;
        for (const LeftoverCandidate& file : filesToTrash) {
            // The guard is asked once per file, duplicates included, so ownReasons has one slot
            // for each filesToTrash entry. A repeated path is sent only once, but each copy still
            // reads its result from the shared outcome map.
            auto reason = c_.removalGuard->blockingReason(file, app);
            if (reason) {
                logger().notice("Nicht in den Papierkorb ({}): {}", *reason,
                                PathDisplay::abbreviated(file.path, c_.removalGuard->layout().home()));
            } else if (sent.insert(file.path).second) {
                sendList.push_back(file);
            }
            ownReasons.push_back(std::move(reason));
        }
        TrashReport trashReport;
        if (!sendList.empty()) {
            // Only values: the trash may call it on a thread of its own, right before its request.
            const TrashPerforming::BlockingReason check = [removalGuard = *c_.removalGuard,
                                                           app](const LeftoverCandidate& candidate) {
                return removalGuard.blockingReason(candidate, app);
            };
            trashReport = c_.trash->trash(sendList, check);
        }
        // Results are built per filesToTrash index. The guard's own reason wins; otherwise the
        // trash's outcome for that path is used. A path with no outcome takes the trash's overall
        // failure, or the no-result text when there is none.
        for (std::size_t index = 0; index < filesToTrash.size(); ++index) {
            if (ownReasons[index]) {
                trashResults.push_back(Result::failed(untouchedPrefix + *ownReasons[index]));
                continue;
            }
            const auto outcome = trashReport.outcomes.find(filesToTrash[index].path);
            if (outcome == trashReport.outcomes.end()) {
                trashResults.push_back(Result::failed(trashReport.failure.value_or(noFinderResultText)));
                continue;
            }
            switch (outcome->second.kind) {
                case TrashItemOutcome::Kind::trashed:
                    trashResults.push_back(Result::done());
                    break;
                case TrashItemOutcome::Kind::recreated:
                    trashResults.push_back(Result::doneWithWarning(recreatedText));
                    break;
                case TrashItemOutcome::Kind::remaining:
                    trashResults.push_back(Result::failed(outcome->second.text));
                    break;
                case TrashItemOutcome::Kind::blocked:
                    trashResults.push_back(Result::failed(untouchedPrefix + outcome->second.text));
                    break;
            }
        }
    }

    // next walks trashResults in step with filesToTrash, which holds exactly the unskipped files
    // of plan.files in order, so each such file takes the next result.
    std::size_t next = 0;
    for (const LeftoverCandidate& file : plan.files) {
        if (const auto skipped = skippedFiles.find(file.path); skipped != skippedFiles.end()) {
            report.entries.push_back({Subject::file(file), Result::skipped(skipped->second)});
        } else {
            report.entries.push_back({Subject::file(file), trashResults[next++]});
        }
    }
    return report;
}

}  // namespace ostrakit
