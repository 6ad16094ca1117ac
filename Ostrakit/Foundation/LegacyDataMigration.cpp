/*
 * Moves the earlier app's storage folder to the current storage path and copies its missing
 * settings. run drives both steps. takeOverFolder checks that the old folder is a directory and
 * that nothing sits at the new path, then quits the earlier app and waits for it on the injected
 * clock, creates the parent and calls move. takeOverSettings then copies keys from the earlier
 * defaults. fillStandardFunctions supplies production functions only for those left empty, and it
 * must run after root is set, because the move function copies the root pointer at that moment.
 */
#include "Ostrakit/Foundation/LegacyDataMigration.hpp"

#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "Ostrakit/Foundation/Ostrakit.hpp"
#include "Ostrakit/Foundation/PathDisplay.hpp"
#include "Ostrakit/Foundation/StorageLocation.hpp"
#include "Platform/MacPathText.hpp"
#include "Platform/UserDefaults.hpp"
#include "Shared/VelmoraIdentity.hpp"
#include "Support/SystemErrorText.hpp"

namespace ostrakit {

namespace fs = std::filesystem;
using velmora::platform::SystemRoot;

namespace {

// Trailing slashes are dropped before the last slash is sought: "/a/b/" gives "/a", "/a" gives
// "/", and a text without any slash also gives "/".
std::string parentOf(const std::string& macPath) {
    std::string path = macPath;
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    const auto slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) {
        return "/";
    }
    return path.substr(0, slash);
}

// The attributes of the item itself (a final link is not followed); absent when the query fails.
std::optional<struct stat> attributes(const SystemRoot& root, const std::string& macPath) {
    // The path is resolved through the root before lstat; a path the root cannot resolve counts
    // the same as a failed query.
    const auto host = root.resolveParent(macPath);
    struct stat status {};
    if (!host || ::lstat(host->c_str(), &status) != 0) {
        return std::nullopt;
    }
    return status;
}

}  // namespace

const std::vector<std::string>& LegacyDataMigration::migratedKeys() {
    static const std::vector<std::string> keys{"onboardingCompleted"};
    return keys;
}

velmora::support::Logger LegacyDataMigration::logger() const {
    return velmora::support::Logger(Ostrakit::subsystem(), "migration");
}

void LegacyDataMigration::renameInRoot(const SystemRoot& root, const std::string& source,
                                       const std::string& destination) {
    const auto from = root.resolveParent(source);
    const auto to = root.resolveParent(destination);
    if (!from || !to) {
        throw std::runtime_error("Der Pfad ist im System nicht auflösbar.");
    }
    // errno is copied at once, because building the message calls other functions that may change
    // it.
    if (::rename(from->c_str(), to->c_str()) != 0) {
        const int code = errno;
        throw std::runtime_error("Der Ordner „" + source + "“ lässt sich nicht verschieben: " +
                                 velmora::support::systemErrorDescription(code) + " (Fehler " +
                                 std::to_string(code) + ")");
    }
}

void LegacyDataMigration::fillStandardFunctions(std::shared_ptr<velmora::platform::Workspace> workspace) {
    // Asks the workspace afresh at each call, so the running check and the quit each see the
    // current list. The captured pointer keeps the workspace alive as long as these functions.
    auto legacyApps = [workspace] {
        std::vector<velmora::platform::RunningApplication> apps;
        for (auto& app : workspace->runningApplications()) {
            if (app.bundleIdentifier == legacyBundleIdentifier) {
                apps.push_back(std::move(app));
            }
        }
        return apps;
    };
    if (!isLegacyAppRunning) {
        isLegacyAppRunning = [legacyApps] { return !legacyApps().empty(); };
    }
    if (!quitLegacyApp) {
        quitLegacyApp = [legacyApps, workspace] {
            for (const auto& app : legacyApps()) {
                workspace->terminate(app);
            }
        };
    }
    if (!move) {
        // Captures the root pointer as it is now; a root assigned later is not seen by this move.
        move = [root = root](const std::string& source, const std::string& destination) {
            renameInRoot(*root, source, destination);
        };
    }
    if (!clock) {
        clock = std::make_shared<velmora::support::SystemContinuousClock>();
    }
}

LegacyDataMigration LegacyDataMigration::standard(std::shared_ptr<const SystemRoot> root,
                                                  std::shared_ptr<velmora::platform::Workspace> workspace) {
    LegacyDataMigration migration;
    migration.root = root;
    migration.legacyDirectory =
        StorageLocation::applicationSupportDirectory(*root) + "/" + std::string(legacyFolderName);
    migration.currentDirectory = StorageLocation::defaultLocation(*root).directory;
    migration.legacyDefaults =
        velmora::platform::UserDefaults::open(*root, std::string(legacyBundleIdentifier));
    migration.defaults = std::make_shared<velmora::platform::UserDefaults>(
        *root, std::string(velmora::shared::VelmoraIdentity::appBundleIdentifier));
    migration.fillStandardFunctions(std::move(workspace));
    return migration;
}

LegacyDataMigration::StorageOutcome LegacyDataMigration::takeOverFolder() const {
    using Kind = StorageOutcome::Kind;
    const auto legacy = attributes(*root, legacyDirectory);
    // A missing entry, a plain file or a link at the old place all count as nothing to migrate.
    if (!legacy || !S_ISDIR(legacy->st_mode)) {
        return StorageOutcome::of(Kind::nothingToMigrate);
    }
    // Any entry at the new path, even a file, stops the move, so the old folder never lands on
    // existing data.
    if (attributes(*root, currentDirectory)) {
        return StorageOutcome::of(Kind::alreadyMigrated);
    }

    if (isLegacyAppRunning()) {
        quitLegacyApp();
        // With the standard 15 s and 200 ms polls this checks about 75 times. The running check
        // comes before the deadline check, so an app that quits during the last pause is still
        // seen as gone.
        const auto deadline = clock->now() + quitTimeout;
        for (;;) {
            if (!isLegacyAppRunning()) {
                break;
            }
            if (!(clock->now() < deadline)) {
                return StorageOutcome::of(Kind::legacyAppRunning);
            }
            clock->sleepUntil(clock->now() + pollInterval);
        }
    }

    // rename needs the target's parent to exist; create_directories reports no error when it
    // already does.
    const auto parent = root->resolve(parentOf(currentDirectory));
    std::error_code error;
    if (!parent) {
        return StorageOutcome::failed("Der Ordner „" + parentOf(currentDirectory) + "“ ist nicht auflösbar.");
    }
    fs::create_directories(*parent, error);
    if (error) {
        return StorageOutcome::failed(
            "Der Ordner „" + parentOf(currentDirectory) +
            "“ lässt sich nicht anlegen: " + velmora::support::systemErrorDescription(error.value()) +
            " (Fehler " + std::to_string(error.value()) + ")");
    }
    // The move's exception text becomes the outcome's message, which run logs.
    try {
        move(legacyDirectory, currentDirectory);
    } catch (const std::exception& failure) {
        return StorageOutcome::failed(failure.what());
    }
    return StorageOutcome::of(Kind::moved);
}

std::vector<std::string> LegacyDataMigration::takeOverSettings() const {
    std::vector<std::string> taken;
    if (!legacyDefaults) {
        return taken;
    }
    for (const auto& key : migratedKeys()) {
        // A value already in the current defaults is kept, and a key the earlier suite lacks is
        // skipped, so a second run copies nothing.
        if (defaults->object(key)) {
            continue;
        }
        auto value = legacyDefaults->object(key);
        if (!value) {
            continue;
        }
        defaults->set(std::move(value), key);
        taken.push_back(key);
    }
    return taken;
}

LegacyDataMigration::StorageOutcome LegacyDataMigration::run() const {
    using Kind = StorageOutcome::Kind;
    StorageOutcome outcome;
    try {
        outcome = takeOverFolder();
    } catch (const std::exception& failure) {
        // The collaborators are not meant to throw; should one, the start-up still goes on.
        outcome = StorageOutcome::failed(failure.what());
    }
    const auto log = logger();
    std::string home;
    try {
        // Without a home folder the path is logged in full, since abbreviated leaves every path
        // unchanged for an empty home.
        home = root->homeDirectory();
    } catch (const velmora::platform::SystemRootError&) {
    }
    const std::string shownLegacy = PathDisplay::abbreviated(legacyDirectory, home);
    switch (outcome.kind) {
        case Kind::moved:
            log.notice("Daten aus {} übernommen", shownLegacy);
            break;
        case Kind::legacyAppRunning:
            log.error("Tessaloure hat sich nicht beendet – Daten nicht übernommen");
            break;
        case Kind::failed:
            log.error(
                "Daten aus {} nicht übernommen ({}); beginne mit leerem Ablageort, der alte Ordner bleibt "
                "erhalten",
                shownLegacy, velmora::platform::withMacPaths(*root, outcome.message));
            break;
        case Kind::nothingToMigrate:
        case Kind::alreadyMigrated:
            break;
    }

    // Settings are copied whatever the folder's outcome, even when the earlier app still runs. An
    // exception here is dropped, so run never throws.
    std::vector<std::string> taken;
    try {
        taken = takeOverSettings();
    } catch (const std::exception&) {
    }
    if (!taken.empty()) {
        std::string joined;
        for (const auto& key : taken) {
            // Keys are joined with ", ", so a single taken key is logged as just its name.
            joined += (joined.empty() ? "" : ", ") + key;
        }
        log.notice("Einstellungen übernommen: {}", joined);
    }
    return outcome;
}

}  // namespace ostrakit
