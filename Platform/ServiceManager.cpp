/*
 * Implements the simulated service manager over JSON state files in the system root. Login items
 * live in the manager's own state file and daemons in the daemon registry's file, and every change
 * is made inside a SimulatorState::update callback. Daemon operations first read the property list
 * from the app bundle to learn the label, program and Mach services, and key registrations by that
 * label. Registration and removal decide inside the callback but raise their errors only after
 * update returns. Messages meant for the user go to MacScreen.
 */
#include "Platform/ServiceManager.hpp"

#include <algorithm>

#include "Platform/DaemonRegistry.hpp"
#include "Platform/MacScreen.hpp"
#include "Platform/SimulatorState.hpp"
#include "Support/FileIO.hpp"
#include "Support/PlistValue.hpp"

namespace velmora::platform {

using Json = nlohmann::ordered_json;

namespace {

// Maps a stored status word to the service manager's code; a missing or unknown word reads as
// notRegistered.
int statusCode(const std::string& word) {
    if (word == "enabled") {
        return ServiceManager::enabled;
    }
    if (word == "requiresApproval") {
        return ServiceManager::requiresApproval;
    }
    if (word == "notFound") {
        return ServiceManager::notFound;
    }
    return ServiceManager::notRegistered;
}

}  // namespace

// The fallback after the switch covers a kind value outside the listed enumerators and gives the
// same code as stateUnavailable.
int ServiceManagerError::code() const {
    switch (kind_) {
        case Kind::jobNotFound:
            return 6;
        case Kind::stateUnavailable:
            return 2;
        case Kind::jobPlistNotFound:
            return 8;
        case Kind::invalidPlist:
            return 10;
        case Kind::launchDeniedByUser:
            return 11;
        case Kind::alreadyRegistered:
            return 12;
    }
    return 2;
}

SimulatedServiceManager::SimulatedServiceManager(std::shared_ptr<const SystemRoot> root,
                                                 std::string appBundleIdentifier, std::string mainBundlePath)
    : root_(std::move(root)),
      appBundleIdentifier_(std::move(appBundleIdentifier)),
      mainBundlePath_(std::move(mainBundlePath)) {}

// Only reads the state. An unreadable file, a non-object state, a missing or malformed loginItems
// table, or no object for this bundle identifier all report notRegistered rather than an error.
int SimulatedServiceManager::mainAppStatus() const {
    Json state;
    try {
        state = SimulatorState::read(*root_, stateFileName);
    } catch (const SimulatorStateError&) {
        return notRegistered;
    }
    if (!state.is_object() || !state.contains("loginItems") || !state["loginItems"].is_object()) {
        return notRegistered;
    }
    const Json& items = state["loginItems"];
    if (!items.contains(appBundleIdentifier_) || !items[appBundleIdentifier_].is_object()) {
        return notRegistered;
    }
    return statusCode(items[appBundleIdentifier_].value("status", std::string()));
}

// Builds any missing level of the state before touching the entry, so it works on an empty or
// malformed file.
void SimulatedServiceManager::registerMainApp() {
    try {
        SimulatorState::update(*root_, stateFileName, [&](Json& state) {
            if (!state.is_object()) {
                state = Json::object();
            }
            if (!state.contains("loginItems") || !state["loginItems"].is_object()) {
                state["loginItems"] = Json::object();
            }
            // Indexing inserts a null entry when the identifier is absent; a null or non-object
            // entry counts as notRegistered and is replaced below.
            Json& item = state["loginItems"][appBundleIdentifier_];
            const int current =
                item.is_object() ? statusCode(item.value("status", std::string())) : notRegistered;
            // A registered item stays as it is, as with the real service manager.
            if (current == enabled || current == requiresApproval) {
                return;
            }
            // The approval switch sits at the top level of the same state; when it is absent it is
            // false, so a fresh state gives "enabled".
            const bool approval = state.value("loginItemsRequireApproval", false);
            // Replacing the whole object drops any other keys an earlier unregistered entry held.
            item = Json::object();
            item["status"] = approval ? "requiresApproval" : "enabled";
        });
    } catch (const SimulatorStateError& error) {
        // Update failures become stateUnavailable, with the state error's text appended.
        throw ServiceManagerError(ServiceManagerError::Kind::stateUnavailable,
                                  std::string("Die Anmeldeobjekte sind nicht zugänglich: ") + error.what());
    }
}

// found tells whether the entry was registered. An entry with any other status is still erased,
// but the call then ends in jobNotFound.
void SimulatedServiceManager::unregisterMainApp() {
    bool found = false;
    try {
        SimulatorState::update(*root_, stateFileName, [&](Json& state) {
            if (!state.is_object() || !state.contains("loginItems") || !state["loginItems"].is_object()) {
                return;
            }
            Json& items = state["loginItems"];
            if (items.contains(appBundleIdentifier_)) {
                const Json& item = items[appBundleIdentifier_];
                // 0 is notRegistered here, so a non-object entry is erased but leaves found false.
                const int current = item.is_object() ? statusCode(item.value("status", std::string())) : 0;
                found = current == enabled || current == requiresApproval;
                items.erase(appBundleIdentifier_);
            }
        });
    } catch (const SimulatorStateError& error) {
        throw ServiceManagerError(ServiceManagerError::Kind::stateUnavailable,
                                  std::string("Die Anmeldeobjekte sind nicht zugänglich: ") + error.what());
    }
    // Checked only after update returns, so the erase has already been handed over even when the
    // caller gets jobNotFound.
    if (!found) {
        throw ServiceManagerError(ServiceManagerError::Kind::jobNotFound,
                                  "Das Anmeldeobjekt ist nicht registriert.");
    }
}

// The daemon part. What a registration needs of the property list: its label, the program inside the
// bundle and the Mach services it offers.
struct SimulatedServiceManager::DaemonPlist {
    std::string label;
    // Already joined to the bundle path by readDaemonPlist, so this is a Mac path inside the
    // bundle.
    std::string program;
    // Only the keys of the MachServices dictionary; their values are not kept.
    std::vector<std::string> machServices;
};

namespace {

// Passed to PlistValue::readFromFile as the size limit for a daemon property list (1024 × 1024
// bytes).
constexpr std::size_t maxDaemonPlistBytes = 1024 * 1024;

// Shared by the daemon operations; unlike the login-item paths, its message speaks of background
// services.
ServiceManagerError stateError(const SimulatorStateError& error) {
    return ServiceManagerError(ServiceManagerError::Kind::stateUnavailable,
                               std::string("Die Hintergrunddienste sind nicht zugänglich: ") + error.what());
}

// Accepts a single path component only. For example "helper.plist" passes, while "", ".", "..",
// "a/b" or a name holding a NUL byte fail, so the name cannot leave the LaunchDaemons folder.
bool isPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

}  // namespace

// Returns nullopt when the plist is simply absent (no bundle, a bad name, an unresolved path, file
// not found). Throws invalidPlist when it exists but cannot be read or lacks what is needed.
// Callers use that split to choose between jobPlistNotFound and invalidPlist.
std::optional<SimulatedServiceManager::DaemonPlist> SimulatedServiceManager::readDaemonPlist(
    const std::string& plistName) const {
    if (mainBundlePath_.empty() || !isPlainName(plistName)) {
        return std::nullopt;
    }
    // An empty result from resolve counts as a missing plist.
    const auto host = root_->resolve(mainBundlePath_ + "/Contents/Library/LaunchDaemons/" + plistName);
    if (!host) {
        return std::nullopt;
    }
    support::PlistValue plist;
    try {
        plist = support::PlistValue::readFromFile(*host, maxDaemonPlistBytes);
    } catch (const support::FileAccessError& error) {
        // Only notFound means absence; any other access failure is reported as an unreadable
        // description.
        if (error.kind() == support::FileAccessError::Kind::notFound) {
            return std::nullopt;
        }
        throw ServiceManagerError(
            ServiceManagerError::Kind::invalidPlist,
            "Die Dienstbeschreibung " + plistName + " ist nicht lesbar: " + error.what());
    } catch (const std::exception& error) {
        // Any other exception from the read is reported as a faulty description.
        throw ServiceManagerError(ServiceManagerError::Kind::invalidPlist,
                                  "Die Dienstbeschreibung " + plistName + " ist fehlerhaft: " + error.what());
    }
    DaemonPlist daemon;
    const std::string* label = plist.stringForKey("Label");
    const std::string* program = plist.stringForKey("BundleProgram");
    // The program must stay inside the bundle: no absolute path, no way up.
    if (label == nullptr || label->empty() || program == nullptr || program->empty() ||
        program->front() == '/' || program->find("..") != std::string::npos ||
        program->find('\0') != std::string::npos) {
        // For example "Contents/MacOS/helper" passes, while "/usr/bin/helper" or "../helper"
        // throw. The ".." test also rejects a name that merely contains two dots in a row.
        throw ServiceManagerError(
            ServiceManagerError::Kind::invalidPlist,
            "Die Dienstbeschreibung " + plistName + " nennt kein Label oder kein Programm im Bundle.");
    }
    daemon.label = *label;
    // For example bundle "/Applications/A.app" and program "Contents/MacOS/h" give
    // "/Applications/A.app/Contents/MacOS/h".
    daemon.program = mainBundlePath_ + "/" + *program;
    // An absent MachServices key, or one that is no dictionary, leaves the list empty; names come
    // in the dictionary's own iteration order.
    if (const auto* services = plist.get("MachServices"); services && services->dictionary()) {
        for (const auto& [name, value] : *services->dictionary()) {
            daemon.machServices.push_back(name);
        }
    }
    return daemon;
}

// Never throws. A missing plist and a broken one both report notFound, while an unreadable
// registry or a label with no registration reports notRegistered.
int SimulatedServiceManager::daemonStatus(const std::string& plistName) const {
    std::optional<DaemonPlist> daemon;
    try {
        daemon = readDaemonPlist(plistName);
    } catch (const ServiceManagerError&) {
        return notFound;
    }
    if (!daemon) {
        return notFound;
    }
    try {
        const auto registration = DaemonRegistry::withLabel(*root_, daemon->label);
        // The status stored in the registration is returned as it stands.
        return registration ? registration->status : notRegistered;
    } catch (const SimulatorStateError&) {
        return notRegistered;
    }
}

void SimulatedServiceManager::registerDaemon(const std::string& plistName) {
    // A broken plist propagates as invalidPlist from readDaemonPlist; only absence becomes
    // jobPlistNotFound here.
    const auto daemon = readDaemonPlist(plistName);
    if (!daemon) {
        throw ServiceManagerError(ServiceManagerError::Kind::jobPlistNotFound,
                                  "Die Dienstbeschreibung " + plistName + " fehlt im Programmpaket.");
    }
    // The callback's outcome is carried out in these two variables and acted on after update
    // returns, so the catch below sees only state errors.
    std::optional<ServiceManagerError> refusal;
    bool awaitsApproval = false;
    try {
        SimulatorState::update(*root_, DaemonRegistry::fileName, [&](Json& state) {
            if (!state.is_object()) {
                state = Json::object();
            }
            if (!state.contains("daemons") || !state["daemons"].is_object()) {
                state["daemons"] = Json::object();
            }
            Json& daemons = state["daemons"];
            // Indexing inserts a null entry for an absent label; when fromJson finds no
            // registration, the assignment at the end of the callback overwrites that entry.
            if (auto existing = DaemonRegistry::fromJson(daemon->label, daemons[daemon->label])) {
                // As the service manager answers a second registration: the daemon stays as it is.
                refusal = existing->status == enabled
                              ? ServiceManagerError(ServiceManagerError::Kind::alreadyRegistered,
                                                    "Der Dienst ist bereits registriert.")
                              : ServiceManagerError(ServiceManagerError::Kind::launchDeniedByUser,
                                                    "Der Dienst wurde vom Benutzer nicht genehmigt.");
                // An enabled daemon gives alreadyRegistered; any other stored status, such as
                // requiresApproval, gives launchDeniedByUser. Either way nothing is written.
                return;
            }
            DaemonRegistration registration;
            registration.label = daemon->label;
            registration.plistName = plistName;
            registration.bundle = mainBundlePath_;
            registration.program = daemon->program;
            registration.machServices = daemon->machServices;
            // requiresApproval only when the registry's approval switch is on and the label is not
            // pre-approved. For example, with the switch on and the label pre-approved, the result
            // is enabled.
            registration.status = DaemonRegistry::requiresApproval(state) &&
                                          !DaemonRegistry::isPreApproved(state, daemon->label)
                                      ? requiresApproval
                                      : enabled;
            awaitsApproval = registration.status == requiresApproval;
            daemons[daemon->label] = DaemonRegistry::toJson(registration);
        });
    } catch (const SimulatorStateError& error) {
        throw stateError(error);
    }
    if (refusal) {
        throw *refusal;
    }
    // Shown only after the update has finished, and never on a refusal.
    if (awaitsApproval) {
        // What the Mac says when a background item arrives that the user must allow.
        MacScreen::tell(
            *root_,
            "Ein Mac meldet jetzt „Hintergrundobjekt hinzugefügt“: " + daemon->label +
                " läuft erst, wenn es unter Systemeinstellungen › Allgemein › Anmeldeobjekte erlaubt ist. "
                "Im simulierten Mac tut das: " +
                MacScreen::simulatorCommand(*root_, "approve-helper"));
    }
}

// A missing plist and a broken one both end in jobNotFound, since without a label no registration
// can be looked up.
void SimulatedServiceManager::unregisterDaemon(const std::string& plistName) {
    std::optional<DaemonPlist> daemon;
    try {
        daemon = readDaemonPlist(plistName);
    } catch (const ServiceManagerError&) {
        daemon.reset();
    }
    if (!daemon) {
        throw ServiceManagerError(ServiceManagerError::Kind::jobNotFound,
                                  "Der Dienst ist nicht registriert.");
    }
    std::optional<DaemonRegistration> removed;
    try {
        SimulatorState::update(*root_, DaemonRegistry::fileName, [&](Json& state) {
            if (!state.is_object() || !state.contains("daemons") || !state["daemons"].is_object()) {
                return;
            }
            Json& daemons = state["daemons"];
            if (daemons.contains(daemon->label)) {
                // Decoded before the erase so that its program can still be ended afterwards. A
                // stored value that fromJson does not accept is still erased, but it leaves
                // removed empty and the call gives jobNotFound.
                removed = DaemonRegistry::fromJson(daemon->label, daemons[daemon->label]);
                daemons.erase(daemon->label);
            }
        });
    } catch (const SimulatorStateError& error) {
        throw stateError(error);
    }
    if (!removed) {
        throw ServiceManagerError(ServiceManagerError::Kind::jobNotFound,
                                  "Der Dienst ist nicht registriert.");
    }
    // launchd boots a removed daemon out: a running copy is told to end.
    DaemonRegistry::terminateStartedCopy(*removed);
}

// Never throws a state error. The counter update and the registry read each swallow
// SimulatorStateError, and the message is shown either way.
void SimulatedServiceManager::openSystemSettingsLoginItems() {
    try {
        SimulatorState::update(*root_, DaemonRegistry::fileName, [&](Json& state) {
            if (!state.is_object()) {
                state = Json::object();
            }
            // The count starts from 0 when absent, so the first request stores 1.
            const auto count = state.value("settingsOpened", 0);
            state["settingsOpened"] = count + 1;
        });
    } catch (const SimulatorStateError&) {
        // Opening a window has no result to report; the request is lost like a failed open.
    }
    std::string text = "Ein Mac würde jetzt die Systemeinstellungen bei „Allgemein › Anmeldeobjekte“ öffnen";
    bool awaiting = false;
    try {
        const auto daemons = DaemonRegistry::all(*root_);
        // Any daemon awaiting approval, under any label, switches the message to the approval
        // hint; an unreadable registry counts as none awaiting.
        awaiting = std::ranges::any_of(
            daemons, [](const DaemonRegistration& daemon) { return daemon.status == requiresApproval; });
    } catch (const SimulatorStateError&) {
    }
    if (awaiting) {
        text +=
            ", wo der Helper unter „Im Hintergrund erlauben“ eingeschaltet wird. Im simulierten Mac tut "
            "das: " +
            MacScreen::simulatorCommand(*root_, "approve-helper");
    } else {
        text += "; hier öffnet sich nichts.";
    }
    MacScreen::tell(*root_, text);
}

}  // namespace velmora::platform
