/*
 * Simulates the Finder's Apple events against a simulated Mac's files. settings() rereads
 * .simulator/finder.json on every call, so each permission check or trash event sees the current
 * state. permissionStatus() looks up the app's Apple-events row in the user's TCC database; when
 * no row exists, ask() stores the configured answer inside the write transaction that
 * permissionStatus() opened, so ask() must only run while that transaction is held. moveToTrash()
 * renames each item into ~/.Trash, choosing clash names with trashName(), and appends one JSON
 * line describing every event, including ones that fail early.
 */
#include "Platform/FinderEvents.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>

#include <SQLiteCpp/SQLiteCpp.h>

#include "Platform/CodeRequirement.hpp"
#include "Platform/MacScreen.hpp"
#include "Platform/SimulatorState.hpp"

namespace velmora::platform {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

constexpr std::string_view finderStateFile = "finder.json";
constexpr std::string_view finderEventsFile = "finder-events.jsonl";
// An item whose first 10000 names all clash in the Trash ends the event with ioErr.
constexpr int maxTrashNameAttempts = 10000;

// Trailing slashes are dropped before splitting, so "/Users/a/Bericht/" gives "Bericht"; a path
// without a slash comes back whole.
std::string lastComponent(const std::string& macPath) {
    std::string path = macPath;
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

SimulatedFinder::SimulatedFinder(std::shared_ptr<const SystemRoot> root, std::string clientBundleIdentifier)
    : root_(std::move(root)), clientBundleIdentifier_(std::move(clientBundleIdentifier)) {}

// Any read error or a non-object file gives the defaults (running, no fault); each field of the
// wrong type is skipped on its own, so a negative "after" leaves faultAfter at 0.
SimulatedFinder::Settings SimulatedFinder::settings() const {
    Settings settings;
    Json state;
    try {
        state = SimulatorState::read(*root_, finderStateFile);
    } catch (const SimulatorStateError&) {
        return settings;
    }
    if (!state.is_object()) {
        return settings;
    }
    if (state.contains("running") && state["running"].is_boolean()) {
        settings.running = state["running"].get<bool>();
    }
    if (state.contains("deleteFault") && state["deleteFault"].is_object()) {
        const Json& fault = state["deleteFault"];
        if (fault.contains("code") && fault["code"].is_number_integer()) {
            settings.faultCode = fault["code"].get<std::int64_t>();
        }
        if (fault.contains("after") && fault["after"].is_number_unsigned()) {
            settings.faultAfter = fault["after"].get<std::size_t>();
        }
    }
    return settings;
}

namespace {

constexpr std::string_view appleEventsService = "kTCCServiceAppleEvents";
// auth_value and auth_reason as the Mac writes them for an answer at the prompt.
constexpr std::int64_t authDenied = 0;
constexpr std::int64_t authAllowed = 2;
constexpr std::int64_t reasonUserConsent = 2;
constexpr std::int64_t authVersion = 1;

// 2 gives noErr, 0 gives notPermitted, and every other stored value, such as 1 or 3, gives
// wouldRequireUserConsent.
std::int32_t statusFor(std::int64_t authValue) {
    switch (authValue) {
        case authAllowed:
            return FinderEvents::noErr;
        case authDenied:
            return FinderEvents::notPermitted;
        default:
            return FinderEvents::wouldRequireUserConsent;
    }
}

}  // namespace

// The running check comes first, so a stopped Finder answers -600 even when the database is
// missing or unreadable.
std::int32_t SimulatedFinder::permissionStatus() {
    if (!settings().running) {
        return procNotFound;
    }
    std::string home;
    try {
        home = root_->homeDirectory();
    } catch (const SystemRootError&) {
        return wouldRequireUserConsent;
    }
    const auto database = root_->resolve(home + "/Library/Application Support/com.apple.TCC/TCC.db");
    if (!database) {
        return wouldRequireUserConsent;
    }
    // A real Mac keeps its answers from the first question on; the identity root has no person to play.
    const bool mayAsk = !root_->isIdentity();
    try {
        SQLite::Database db(database->string(), mayAsk ? SQLite::OPEN_READWRITE : SQLite::OPEN_READONLY);
        // Taken before the look-up, so two askers never both find the decision missing and ask twice.
        std::optional<SQLite::Transaction> transaction;
        if (mayAsk) {
            // Waits up to 5000 ms for another writer's lock; if the wait runs out, the
            // SQLite::Exception ends up as -1744.
            db.setBusyTimeout(5000);
            transaction.emplace(db, SQLite::TransactionBehavior::IMMEDIATE);
        }
        SQLite::Statement query(db,
                                "SELECT auth_value FROM access WHERE service = ? AND client = ? AND "
                                "client_type = 0 AND indirect_object_identifier = ?");
        query.bind(1, std::string(appleEventsService));
        query.bind(2, clientBundleIdentifier_);
        query.bind(3, std::string(finderBundleIdentifier));
        // Only the first matching row is used. Returning here leaves the transaction uncommitted,
        // so its destructor rolls it back.
        if (query.executeStep()) {
            return statusFor(query.getColumn(0).getInt64());
        }
        if (!mayAsk) {
            return wouldRequireUserConsent;
        }
        return ask(db, *transaction);
    } catch (const SQLite::Exception&) {
        return wouldRequireUserConsent;
    }
}

std::int32_t SimulatedFinder::ask(SQLite::Database& db, SQLite::Transaction& transaction) {
    // The prompt is recorded before the answer is acted on, so an unanswered prompt is recorded
    // too even though it stores no row.
    const MacScreen::ConsentAnswer answer = MacScreen::consentAnswer(*root_);
    MacScreen::recordPrompt(*root_, appleEventsService, clientBundleIdentifier_, finderBundleIdentifier,
                            answer);
    const std::string question = "Ein Mac fragt jetzt: „" +
                                 MacScreen::appName(*root_, clientBundleIdentifier_) +
                                 "“ möchte „Finder“ steuern (Automation, zum Bewegen in den Papierkorb). ";
    const std::string change = MacScreen::simulatorCommand(*root_, "consent", "--answer ");
    const std::string reset = "(vorher " + (root_->hostRoot() / "usr/bin/tccutil").string() +
                              " reset AppleEvents " + clientBundleIdentifier_ + ")";
    if (answer == MacScreen::ConsentAnswer::unanswered) {
        MacScreen::tell(*root_, question +
                                    "Die Frage bleibt laut Einstellung unbeantwortet (Fehler -1744); "
                                    "beantworten mit: " +
                                    change + "allow");
        // Nothing was inserted; the caller's transaction is rolled back when it goes out of scope.
        return wouldRequireUserConsent;
    }
    const bool allowed = answer == MacScreen::ConsentAnswer::allow;
    // Fixed values: client_type 0, policy_id NULL, indirect object type 0 and flags 0. The two
    // blobs are code requirements for the app and for the Finder, and last_modified is the current
    // time in seconds.
    SQLite::Statement insert(
        db,
        "INSERT INTO access (service, client, client_type, auth_value, auth_reason, auth_version, csreq, "
        "policy_id, indirect_object_identifier_type, indirect_object_identifier, "
        "indirect_object_code_identity, flags, last_modified) "
        "VALUES (?, ?, 0, ?, ?, ?, ?, NULL, 0, ?, ?, 0, ?)");
    insert.bind(1, std::string(appleEventsService));
    insert.bind(2, clientBundleIdentifier_);
    insert.bind(3, allowed ? authAllowed : authDenied);
    insert.bind(4, reasonUserConsent);
    insert.bind(5, authVersion);
    const std::string client =
        requirementBlob("identifier \"" + clientBundleIdentifier_ + "\" and anchor apple generic");
    insert.bind(6, client.data(), static_cast<int>(client.size()));
    insert.bind(7, std::string(finderBundleIdentifier));
    const std::string target = requirementBlob("identifier \"com.apple.finder\" and anchor apple");
    insert.bind(8, target.data(), static_cast<int>(target.size()));
    insert.bind(9, static_cast<std::int64_t>(std::time(nullptr)));
    insert.exec();
    // The commit comes only after the insert succeeds; if exec throws, permissionStatus turns the
    // exception into -1744 and nothing is stored.
    transaction.commit();
    MacScreen::tell(*root_, question + "Laut Einstellung wird „" + (allowed ? "Erlauben" : "Nicht erlauben") +
                                "“ geklickt; die Entscheidung bleibt gespeichert. Anders antworten lassen: " +
                                change + (allowed ? "deny " : "allow ") + reset);
    return allowed ? noErr : notPermitted;
}

// Example traces: ("Bericht.txt", 2) gives "Bericht 2.txt"; ".profile" has its dot first, so it
// gives ".profile 2"; "name." gives "name. 2"; number 1 or below returns the name unchanged.
std::string SimulatedFinder::trashName(const std::string& name, int number) {
    if (number <= 1) {
        return name;
    }
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) {
        return name + " " + std::to_string(number);
    }
    return name.substr(0, dot) + " " + std::to_string(number) + name.substr(dot);
}

std::optional<std::int64_t> SimulatedFinder::moveToTrash(const std::vector<std::string>& macPaths,
                                                         std::chrono::seconds timeout) {
    const Settings current = settings();
    std::optional<std::int64_t> result;
    Json moved = Json::array();

    // Captures result and moved by reference, so each call writes the state reached at that point,
    // including the items already trashed.
    auto record = [&] {
        Json line;
        line["event"] = "core/delo";
        line["items"] = macPaths;
        line["timeout"] = timeout.count();
        line["trashed"] = moved;
        line["result"] = result ? Json(*result) : Json(nullptr);
        SimulatorState::appendLine(*root_, finderEventsFile, line);
    };

    if (!current.running) {
        result = procNotFound;
        record();
        return result;
    }
    std::optional<fs::path> trash;
    try {
        trash = root_->resolve(root_->homeDirectory() + "/.Trash");
    } catch (const SystemRootError&) {
    }
    // An existing Trash folder is accepted as it is; any other mkdir failure ends the event with
    // ioErr before any item moves.
    if (!trash || (::mkdir(trash->c_str(), 0700) != 0 && errno != EEXIST)) {
        result = ioErr;
        record();
        return result;
    }

    for (std::size_t index = 0; index < macPaths.size(); ++index) {
        // Simulates a failure part way through. With faultAfter 2 and three items, the first two
        // are moved and the third stops the event with the injected code.
        if (current.faultCode && index >= current.faultAfter) {
            result = *current.faultCode;
            break;
        }
        const std::string& macPath = macPaths[index];
        const auto source = root_->resolveParent(macPath);
        struct stat status {};
        // lstat does not follow a final link, so a dangling symbolic link still counts as present
        // and the link itself is moved.
        if (!source || ::lstat(source->c_str(), &status) != 0) {
            result = fileNotFound;
            break;
        }
        const std::string name = lastComponent(macPath);
        bool done = false;
        for (int number = 1; number <= maxTrashNameAttempts && !done; ++number) {
            const fs::path target = *trash / trashName(name, number);
            // RENAME_NOREPLACE makes the clash check and the move one step. EEXIST moves on to the
            // next number; any other error, such as EXDEV across file systems, stops with ioErr.
            if (::renameat2(AT_FDCWD, source->c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
                done = true;
            } else if (errno != EEXIST) {
                break;
            }
        }
        if (!done) {
            result = ioErr;
            break;
        }
        moved.push_back(macPath);
    }
    // A fault that no item reached is still reported after the moves. With faultAfter 3 and three
    // items, all three are trashed and the result is the fault code; an empty list with faultAfter
    // 0 also gives it.
    if (!result && current.faultCode && macPaths.size() <= current.faultAfter) {
        result = *current.faultCode;
    }
    record();
    return result;
}

}  // namespace velmora::platform
