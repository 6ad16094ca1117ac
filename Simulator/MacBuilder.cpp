/*
 * Builds and edits a simulated Mac inside a host folder. A new builder creates the folder tree,
 * the empty TCC databases and the users file, while open() loads an existing Mac. Both keep the
 * user directory, signature records, launchd runtime state, security state, Launch Services
 * registry and Spotlight index in memory. Every change sets a dirty flag through markDirty, which
 * writes at once outside a batch; inside one, writing waits for flush, which the outermost Batch
 * calls when it ends and which also inserts the grants buffered per TCC scope. Mac paths pass
 * through macPath and hostPath, which expand ~ to the console user's home and refuse relative
 * paths and .. components.
 */
#include "Simulator/MacBuilder.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>

#include "Platform/CodeResources.hpp"
#include "Simulator/IcnsImage.hpp"
#include "Support/FileIO.hpp"
#include "Support/Sha256.hpp"

namespace velmora::sim {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// Prefixed with nothing for the system database and with the home folder for the user one; see
// tccDatabasePath.
constexpr std::string_view tccRelativePath = "Library/Application Support/com.apple.TCC/TCC.db";

// These are made under the root when a new Mac is laid out; /private holds etc, var and tmp, which
// the top-level links point to.
const std::vector<std::string>& systemFolders() {
    static const std::vector<std::string> folders = {
        "/Applications",
        "/Applications/Utilities",
        "/System/Applications",
        "/System/Applications/Utilities",
        "/System/Library/CoreServices",
        "/System/Library/LaunchAgents",
        "/System/Library/LaunchDaemons",
        "/Library/LaunchAgents",
        "/Library/LaunchDaemons",
        "/Library/Preferences",
        "/Library/PrivilegedHelperTools",
        "/Library/Application Support",
        "/Library/Application Support/com.apple.TCC",
        "/Library/Caches",
        "/Users/Shared",
        "/private/etc",
        "/private/var",
        "/private/var/db",
        "/private/var/run",
        "/private/var/root",
        "/private/tmp",
        "/bin",
        "/usr/bin",
        "/usr/sbin",
        "/usr/libexec/ApplicationFirewall",
        "/usr/local/bin",
        "/.simulator",
    };
    return folders;
}

// These paths are relative to the console user's home.
const std::vector<std::string>& homeFolders() {
    static const std::vector<std::string> folders = {
        "Applications",
        "Desktop",
        "Documents",
        "Downloads",
        "Library/LaunchAgents",
        "Library/Preferences",
        "Library/Application Support",
        "Library/Application Support/com.apple.TCC",
        "Library/Caches",
        "Library/Containers",
        "Library/Group Containers",
        "Library/Logs",
        ".Trash",
    };
    return folders;
}

void createFolder(const fs::path& folder) {
    std::error_code error;
    // An existing folder is not an error; only a failure to create one throws.
    fs::create_directories(folder, error);
    if (error) {
        throw SimulatorError("Ordner " + folder.string() +
                             " konnte nicht angelegt werden: " + error.message());
    }
}

void replaceWithSymlink(const fs::path& link, const fs::path& target) {
    std::error_code error;
    createFolder(link.parent_path());
    // symlink_status checks the entry itself, so a dangling link is removed too. A non-empty
    // folder cannot be removed this way, and creating the link then throws.
    if (fs::is_symlink(fs::symlink_status(link, error)) || fs::exists(fs::symlink_status(link, error))) {
        fs::remove(link, error);
    }
    fs::create_symlink(target, link, error);
    if (error) {
        throw SimulatorError("Verknüpfung " + link.string() +
                             " konnte nicht angelegt werden: " + error.message());
    }
}

// FNV-1a: the same icon for the same app on every host, which std::hash does not promise.
std::uint64_t iconSeed(std::string_view text) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const unsigned char c : text) {
        hash = (hash ^ c) * 0x100000001b3ULL;
    }
    return hash;
}

// Wraps each string as a plist string, keeping their order.
PlistValue stringArray(const std::vector<std::string>& items) {
    PlistValue::Array array;
    for (const std::string& item : items) {
        array.emplace_back(item);
    }
    return PlistValue(std::move(array));
}

}  // namespace

MacBuilder::MacBuilder(fs::path root) : MacBuilder(std::move(root), Options{}) {}

// The users file marks an existing Mac, so creating a new one over it is refused.
MacBuilder::MacBuilder(fs::path root, Options options) : root_(std::move(root)) {
    std::error_code error;
    if (fs::exists(StateFile::path(root_, UserDirectory::fileName), error)) {
        throw SimulatorError("In " + root_.string() + " liegt schon ein simulierter Mac");
    }
    createLayout(options);
}

// Loads everything that the constructor's layout wrote, and throws when the users file is missing.
MacBuilder::MacBuilder(OpenTag, fs::path root) : root_(std::move(root)) {
    loadState();
}

MacBuilder MacBuilder::open(fs::path root) {
    return MacBuilder(OpenTag{}, std::move(root));
}

MacBuilder::MacBuilder(MacBuilder&& other) noexcept
    : root_(std::move(other.root_)),
      directory_(std::move(other.directory_)),
      signatures_(std::move(other.signatures_)),
      launchd_(std::move(other.launchd_)),
      security_(std::move(other.security_)),
      launchServices_(std::move(other.launchServices_)),
      spotlight_(std::move(other.spotlight_)),
      pendingGrants_(std::move(other.pendingGrants_)),
      directoryDirty_(other.directoryDirty_),
      signaturesDirty_(other.signaturesDirty_),
      launchdDirty_(other.launchdDirty_),
      securityDirty_(other.securityDirty_),
      launchServicesDirty_(other.launchServicesDirty_),
      spotlightDirty_(other.spotlightDirty_),
      batchDepth_(other.batchDepth_),
      active_(other.active_) {
    // The moved-from builder no longer flushes in its destructor, so pending state is written
    // once, by the new owner.
    other.active_ = false;
}

MacBuilder::~MacBuilder() {
    if (!active_) {
        return;
    }
    try {
        // Writes whatever is still dirty, including buffered grants.
        flush();
    } catch (...) {
        // A destructor cannot report; callers that care end their batches with flush().
    }
}

MacBuilder::Batch::Batch(MacBuilder& builder) : builder_(builder) {
    // Nested batches only count up, and only the end of the outermost one flushes.
    ++builder_.batchDepth_;
}

MacBuilder::Batch::~Batch() {
    if (--builder_.batchDepth_ == 0) {
        try {
            builder_.flush();
        } catch (...) {
            // See ~MacBuilder.
        }
    }
}

void MacBuilder::createLayout(const Options& options) {
    // The name becomes a folder under /Users, so an empty name, a slash, . or .. is refused.
    if (options.userName.empty() || options.userName.find('/') != std::string::npos ||
        options.userName == "." || options.userName == "..") {
        throw SimulatorError("Ungültiger Benutzername: " + options.userName);
    }
    // This is set first because home() reads the console user from it.
    directory_ = UserDirectory::standard(options.userName, options.uid, options.admin, options.realName);
    for (const std::string& folder : systemFolders()) {
        createFolder(hostPath(folder));
    }
    for (const std::string& folder : homeFolders()) {
        createFolder(hostPath(home() + "/" + folder));
    }
    // Relative, so they resolve inside the root on the host as well.
    replaceWithSymlink(root_ / "etc", "private/etc");
    replaceWithSymlink(root_ / "var", "private/var");
    replaceWithSymlink(root_ / "tmp", "private/tmp");
    // Both databases must exist before any grant, since addGrant only inserts into them.
    TCCDatabase::create(hostPath(tccDatabasePath(TCCScope::system)));
    TCCDatabase::create(hostPath(tccDatabasePath(TCCScope::user)));
    // Writing the users file right away makes the folder a Mac that open() accepts and that a
    // second builder refuses, even before any batch.
    directoryDirty_ = true;
    flush();
    // With toolLinks set and no tool given or found, creation fails after the state has already
    // been written.
    if (options.toolLinks) {
        fs::path systool = options.systool.empty() ? locateSystool() : options.systool;
        if (systool.empty()) {
            throw SimulatorError(
                "velmora-systool wurde nicht gefunden; die Werkzeuge des simulierten Mac "
                "können nicht verknüpft werden");
        }
        installToolLinks(systool);
    }
}

void MacBuilder::loadState() {
    // A missing users file reads as null, which marks a folder that holds no simulated Mac.
    const Json directory = StateFile::read(root_, UserDirectory::fileName);
    if (directory.is_null()) {
        throw SimulatorError("In " + root_.string() + " liegt kein simulierter Mac (" +
                             std::string(StateFile::folder) + "/" + UserDirectory::fileName + " fehlt)");
    }
    directory_ = UserDirectory::fromJson(directory);
    // The console user must be in the directory, since home() and uid() are derived from it.
    if (!directory_.user(directory_.consoleUser)) {
        throw SimulatorError("Der angemeldete Benutzer " + directory_.consoleUser +
                             " fehlt im Benutzerverzeichnis des simulierten Mac");
    }
    signatures_ = SignatureRegistry::fromJson(StateFile::read(root_, SignatureRegistry::fileName));
    // A missing launchd file gives an empty runtime state, because its fromJson treats null that
    // way.
    launchd_ = LaunchdRuntimeState::fromJson(StateFile::read(root_, LaunchdRuntimeState::fileName));
    security_ = SecurityState::fromJson(StateFile::read(root_, SecurityState::fileName));
    launchServices_ = platform::LaunchServicesRegistry::fromJson(
        StateFile::read(root_, platform::LaunchServicesRegistry::fileName));
    spotlight_ =
        platform::SpotlightIndex::fromJson(StateFile::read(root_, platform::SpotlightIndex::fileName));
}

// Outside any batch every change is written at once, so each plain call costs one file write.
void MacBuilder::markDirty(bool& flag) {
    flag = true;
    if (batchDepth_ == 0) {
        flush();
    }
}

void MacBuilder::flush() {
    // Each flag is cleared only after its write succeeds. When a write throws, that file and the
    // ones after it stay dirty, and the next flush retries them.
    if (directoryDirty_) {
        StateFile::write(root_, UserDirectory::fileName, directory_.toJson());
        directoryDirty_ = false;
    }
    if (signaturesDirty_) {
        StateFile::write(root_, SignatureRegistry::fileName, signatures_.toJson());
        signaturesDirty_ = false;
    }
    if (launchdDirty_) {
        StateFile::write(root_, LaunchdRuntimeState::fileName, launchd_.toJson());
        launchdDirty_ = false;
    }
    if (securityDirty_) {
        StateFile::write(root_, SecurityState::fileName, security_.toJson());
        securityDirty_ = false;
    }
    if (launchServicesDirty_) {
        StateFile::write(root_, platform::LaunchServicesRegistry::fileName, launchServices_.toJson());
        launchServicesDirty_ = false;
    }
    if (spotlightDirty_) {
        StateFile::write(root_, platform::SpotlightIndex::fileName, spotlight_.toJson());
        spotlightDirty_ = false;
    }
    // Each scope's grants are inserted in one call and then dropped from the buffer.
    for (auto& [scope, grants] : pendingGrants_) {
        if (!grants.empty()) {
            TCCDatabase::insert(hostPath(tccDatabasePath(scope)), grants);
            grants.clear();
        }
    }
}

std::uint32_t MacBuilder::uid() const {
    const UserDirectory::User* user = directory_.user(directory_.consoleUser);
    // Falls back to 501 when the console user is not in the directory.
    return user ? user->uid : 501;
}

std::string MacBuilder::home() const {
    return "/Users/" + directory_.consoleUser;
}

std::string MacBuilder::macPath(std::string_view path) const {
    std::string result;
    // For example, "~/Applications/A.app" becomes "/Users/<console user>/Applications/A.app",
    // while "~other/x" is left as it is and then fails the absolute check.
    if (path == "~") {
        result = home();
    } else if (path.starts_with("~/")) {
        result = home() + std::string(path.substr(1));
    } else {
        result = std::string(path);
    }
    // A NUL byte is refused as well, since the host's file functions would cut the path there.
    if (!result.starts_with("/") || result.find('\0') != std::string::npos) {
        throw SimulatorError("Kein absoluter Mac-Pfad: " + std::string(path));
    }
    // Only components equal to .. are refused; "." and repeated slashes pass.
    for (const auto& component : fs::path(result)) {
        if (component == "..") {
            throw SimulatorError("Pfad verlässt den simulierten Mac: " + std::string(path));
        }
    }
    return result;
}

fs::path MacBuilder::hostPath(std::string_view path) const {
    const std::string mac = macPath(path);
    // relative_path drops the leading slash so the root is not replaced: "/Applications/A.app"
    // maps to <root>/Applications/A.app.
    return root_ / fs::path(mac).relative_path();
}

std::string MacBuilder::addApp(const AppBundle& app) {
    const std::string bundle = macPath(app.path);
    const fs::path host = hostPath(bundle);
    // An empty executable name falls back to the app name, which also fills CFBundleExecutable.
    const std::string executable = app.executableName.empty() ? app.name : app.executableName;
    createFolder(host / "Contents");

    // Raw bytes are written as they are, without PkgInfo or any defaults.
    if (app.rawInfo) {
        writeHostFile(host / "Contents/Info.plist", *app.rawInfo);
    } else {
        PlistValue info = app.info.value_or(PlistValue());
        // An info dictionary from the caller is written unchanged; the defaults, the texts, the
        // icon key and extraInfo apply only when none is given.
        if (!app.info) {
            PlistValue::Dictionary& keys = *info.dictionary();
            keys["CFBundleDevelopmentRegion"] = "de";
            keys["CFBundleInfoDictionaryVersion"] = "6.0";
            keys["CFBundlePackageType"] = "APPL";
            keys["LSMinimumSystemVersion"] = "12.0";
            keys["NSHighResolutionCapable"] = true;
            const std::pair<const char*, const std::string*> texts[] = {
                {"CFBundleIdentifier", &app.bundleIdentifier},
                {"CFBundleName", &app.name},
                {"CFBundleShortVersionString", &app.shortVersion},
                {"CFBundleVersion", &app.buildVersion},
                {"CFBundleExecutable", &executable}};
            // An empty text leaves its key out, so fixtures can lack any of them.
            for (const auto& [key, value] : texts) {
                if (!value->empty()) {
                    keys[key] = *value;
                }
            }
            if (app.icon) {
                keys["CFBundleIconFile"] = "AppIcon";
            }
            // extraInfo goes in last, so it overrides the defaults and the texts above.
            for (const auto& [key, value] : app.extraInfo) {
                keys[key] = value;
            }
        }
        writeHostFile(host / "Contents/Info.plist", info.serialize(app.infoFormat));
        writeHostFile(host / "Contents/PkgInfo", "APPL????");
    }

    // No executable is written when both executableName and name are empty.
    if (!app.withoutExecutable && !executable.empty()) {
        const fs::path file = host / "Contents/MacOS" / executable;
        if (app.script) {
            writeHostFile(file, *app.script, true);
        } else {
            writeHostFile(file, MachOImage::build(app.architectures), true);
        }
    }
    // Extra files are written before the seal below, so the seal covers them.
    for (const auto& [relative, content] : app.files) {
        addFile(bundle + "/" + relative, content);
    }
    for (const auto& [relative, size] : app.sizedFiles) {
        addSizedFile(bundle + "/" + relative, size);
    }
    if (app.appStoreReceipt) {
        // The receipt is a PKCS#7 container on a Mac; only its presence matters here.
        writeHostFile(host / "Contents/_MASReceipt/receipt", "MASReceipt:" + app.bundleIdentifier + "\n");
    }
    if (app.icon) {
        // Seeded from the identifier and the name, so the same app always gets the same colour.
        writeHostFile(host / "Contents/Resources/AppIcon.icns",
                      IcnsImage::build(iconSeed(app.bundleIdentifier + app.name)));
    }
    // Only apps with an identifier are registered with Launch Services.
    if (!app.bundleIdentifier.empty() && app.registered) {
        registerApplication(app.bundleIdentifier, bundle);
    }
    if (app.indexed) {
        nlohmann::ordered_json attributes = nlohmann::ordered_json::object();
        if (!app.bundleIdentifier.empty()) {
            attributes[platform::SpotlightIndex::bundleIdentifierAttribute] = app.bundleIdentifier;
        }
        attributes["kMDItemDisplayName"] = app.name;
        // The last-used date is stored as text through StateFile::date.
        if (app.lastUsed) {
            attributes[platform::SpotlightIndex::lastUsedDateAttribute] =
                StateFile::date(app.lastUsed->secondsSinceReferenceDate);
        }
        setSpotlightItem(bundle, std::move(attributes));
    }
    if (app.signature) {
        addSignature(bundle, *app.signature);
        // Unsigned code gets a record but no seal.
        if (app.signature->status != SignatureRecord::Status::unsignedCode) {
            sealBundle(bundle);
        }
    }
    return bundle;
}

std::string MacBuilder::folderPath(LaunchdFolder folder) {
    switch (folder) {
        case LaunchdFolder::userAgents:
            return "~/Library/LaunchAgents";
        case LaunchdFolder::systemAgents:
            return "/Library/LaunchAgents";
        case LaunchdFolder::systemDaemons:
            return "/Library/LaunchDaemons";
    }
    // This is reached only for a value outside the enumeration.
    return "/Library/LaunchDaemons";
}

std::string MacBuilder::launchctlDomain(LaunchdFolder folder) const {
    // Both agent folders share the console user's gui domain, such as "gui/501"; daemons go to
    // "system".
    return folder == LaunchdFolder::systemDaemons ? "system" : "gui/" + std::to_string(uid());
}

std::string MacBuilder::addLaunchdPlist(const LaunchdPlist& plist) {
    PlistValue value;
    PlistValue::Dictionary& keys = *value.dictionary();
    keys["Label"] = plist.label;
    // Only keys set in the description appear in the plist; an absent optional leaves its key out.
    if (plist.program) {
        keys["Program"] = *plist.program;
    }
    if (plist.programArguments) {
        keys["ProgramArguments"] = stringArray(*plist.programArguments);
    }
    if (plist.runAtLoad) {
        keys["RunAtLoad"] = *plist.runAtLoad;
    }
    if (plist.disabled) {
        keys["Disabled"] = *plist.disabled;
    }
    if (plist.keepAlive) {
        keys["KeepAlive"] = *plist.keepAlive;
    }
    if (!plist.associatedBundleIdentifiers.empty()) {
        keys["AssociatedBundleIdentifiers"] = stringArray(plist.associatedBundleIdentifiers);
    }
    if (plist.sessionTypes) {
        keys["LimitLoadToSessionType"] = stringArray(*plist.sessionTypes);
    }
    if (plist.environment) {
        PlistValue::Dictionary environment;
        for (const auto& [name, text] : *plist.environment) {
            environment[name] = text;
        }
        keys["EnvironmentVariables"] = PlistValue(std::move(environment));
    }
    if (plist.bundleProgram) {
        keys["BundleProgram"] = *plist.bundleProgram;
    }
    if (plist.machServices) {
        PlistValue::Dictionary services;
        for (const auto& [name, flag] : *plist.machServices) {
            services[name] = flag;
        }
        keys["MachServices"] = PlistValue(std::move(services));
    }
    // Extra keys come last and may override any key written above.
    for (const auto& [key, extra] : plist.extraKeys) {
        keys[key] = extra;
    }
    // Without a file name, the label names the file: label "x.y" gives "x.y.plist".
    const std::string fileName = plist.fileName.empty() ? plist.label + ".plist" : plist.fileName;
    return addRawLaunchdPlist(plist.folder, fileName, value.serialize(plist.format));
}

std::string MacBuilder::addRawLaunchdPlist(LaunchdFolder folder, const std::string& fileName,
                                           std::string_view bytes) {
    // A slash would let the file leave its launchd folder.
    if (fileName.empty() || fileName.find('/') != std::string::npos) {
        throw SimulatorError("Ungültiger Dateiname für eine launchd-Plist: " + fileName);
    }
    const std::string path = macPath(folderPath(folder)) + "/" + fileName;
    addFile(path, bytes);
    return path;
}

std::string MacBuilder::tccDatabasePath(TCCScope scope) const {
    return (scope == TCCScope::system ? std::string() : home()) + "/" + std::string(tccRelativePath);
}

void MacBuilder::addGrant(TCCScope scope, const TCCGrant& grant) {
    // Inside a batch, grants wait in memory per scope and go into the database in one insert at
    // flush.
    if (batchDepth_ > 0) {
        pendingGrants_[scope].push_back(grant);
        return;
    }
    TCCDatabase::insert(hostPath(tccDatabasePath(scope)), {grant});
}

void MacBuilder::addPreference(PreferenceScope scope, const std::string& domain, const PlistValue& value,
                               PlistFormat format) {
    // The domain becomes a file name, so slashes are refused.
    if (domain.empty() || domain.find('/') != std::string::npos) {
        throw SimulatorError("Ungültige Einstellungsdomäne: " + domain);
    }
    const std::string folder =
        scope == PreferenceScope::system ? "/Library/Preferences" : home() + "/Library/Preferences";
    addFile(folder + "/" + domain + ".plist", value.serialize(format));
}

void MacBuilder::setSoftwareUpdate(const SoftwareUpdate& settings) {
    PlistValue value;
    PlistValue::Dictionary& keys = *value.dictionary();
    for (const auto& [key, flag] : settings.keys) {
        keys[key] = flag;
    }
    PlistValue::Array updates;
    PlistValue::Dictionary firstOffers;
    for (const SoftwareUpdate::Pending& pending : settings.recommendedUpdates) {
        PlistValue::Dictionary update;
        update["Identifier"] = pending.identifier;
        update["Product Key"] = pending.productKey;
        update["Display Name"] = pending.displayName;
        if (pending.displayVersion) {
            update["Display Version"] = *pending.displayVersion;
        }
        update["MobileSoftwareUpdate"] = true;
        updates.emplace_back(std::move(update));
        if (pending.firstOffered) {
            firstOffers[pending.productKey] = *pending.firstOffered;
        }
    }
    keys["RecommendedUpdates"] = PlistValue(std::move(updates));
    // Both counters equal the number of pending updates.
    keys["LastRecommendedUpdatesAvailable"] = static_cast<std::int64_t>(settings.recommendedUpdates.size());
    keys["LastUpdatesAvailable"] = static_cast<std::int64_t>(settings.recommendedUpdates.size());
    if (!firstOffers.empty()) {
        keys["FirstOfferDateDictionary"] = PlistValue(std::move(firstOffers));
    }
    // One date fills both success keys and marks the last session as successful.
    if (settings.lastSuccessfulCheck) {
        keys["LastSuccessfulDate"] = *settings.lastSuccessfulCheck;
        keys["LastFullSuccessfulDate"] = *settings.lastSuccessfulCheck;
        keys["LastSessionSuccessful"] = true;
    }
    addPreference(PreferenceScope::system, "com.apple.SoftwareUpdate", value, PlistFormat::binary);
}

void MacBuilder::addFile(std::string_view path, std::string_view content, bool executable) {
    writeHostFile(hostPath(path), content, executable);
}

void MacBuilder::addSizedFile(std::string_view path, std::uint64_t size) {
    const fs::path file = hostPath(path);
    // Creates the file empty; resize_file then extends it with zero bytes to the wanted size.
    writeHostFile(file, {});
    std::error_code error;
    fs::resize_file(file, size, error);
    if (error) {
        throw SimulatorError("Datei " + file.string() +
                             " konnte nicht auf ihre Größe gebracht werden: " + error.message());
    }
}

void MacBuilder::addDirectory(std::string_view path) {
    createFolder(hostPath(path));
}

void MacBuilder::addSymlink(std::string_view path, const std::string& target) {
    // Only NUL is refused; the target is otherwise kept as written and is not mapped into the
    // root.
    if (target.find('\0') != std::string::npos) {
        throw SimulatorError("Ungültiges Ziel einer Verknüpfung: " + std::string(path));
    }
    replaceWithSymlink(hostPath(path), target);
}

void MacBuilder::addHomebrewCask(const HomebrewCask& cask) {
    // Token and version become folder names under the Caskroom, so empty values or values with
    // slashes are refused.
    if (cask.token.empty() || cask.token.find('/') != std::string::npos || cask.version.empty() ||
        cask.version.find('/') != std::string::npos) {
        throw SimulatorError("Ungültiges Homebrew-Cask: " + cask.token + " " + cask.version);
    }
    const std::string folder = macPath(cask.caskroom) + "/" + cask.token;
    addDirectory(folder + "/" + cask.version);
    Json appArtifacts = Json::array();
    for (const std::string& app : cask.apps) {
        const std::string appPath = macPath(app);
        const std::string name = fs::path(appPath).filename().string();
        if (cask.versionLinks) {
            // With versionLinks, each app gets a link of the same name in the version folder,
            // pointing at the app's Mac path.
            addSymlink(folder + "/" + cask.version + "/" + name, appPath);
        }
        appArtifacts.push_back(name);
        const std::string appFolder = cask.appdir.value_or("/Applications");
        // An app outside the app folder also records its target. With the default folder,
        // "/Applications/A.app" adds only "A.app", while "~/Applications/A.app" adds "A.app" plus
        // a target object holding the expanded path.
        if (fs::path(appPath).parent_path().string() != macPath(appFolder)) {
            appArtifacts.push_back(Json{{"target", appPath}});
        }
    }
    addCaskDefinition(cask, folder);
    // Either flag writes the metadata. A raw receipt replaces the generated receipt text, while
    // config.json is always generated.
    if (cask.installReceipt || cask.rawReceipt) {
        Json receipt;
        receipt["homebrew_version"] = "4.4.2";
        receipt["installed_as_dependency"] = false;
        receipt["installed_on_request"] = true;
        receipt["loaded_from_api"] = true;
        receipt["source"] = {{"tap", "homebrew/cask"}, {"version", cask.version}};
        // The install and uninstall artifacts list the same apps.
        receipt["artifacts"] = Json::array({Json{{"app", appArtifacts}}});
        receipt["uninstall_artifacts"] = Json::array({Json{{"app", appArtifacts}}});
        addFile(folder + "/.metadata/INSTALL_RECEIPT.json", cask.rawReceipt.value_or(receipt.dump(2) + "\n"));
        Json config;
        config["explicit"] = Json::object();
        if (cask.appdir) {
            config["explicit"]["appdir"] = *cask.appdir;
        }
        config["env"] = Json::object();
        config["default"] = {{"appdir", "/Applications"}, {"fontdir", "~/Library/Fonts"}};
        addFile(folder + "/.metadata/config.json", config.dump(2) + "\n");
    }
}

void MacBuilder::setSecurity(const SecurityState& state) {
    // Replaces the whole security state.
    security_ = state;
    markDirty(securityDirty_);
}

void MacBuilder::addSignature(std::string_view path, const SignatureRecord& record) {
    // Keys are normalised Mac paths, so "~/x" and its expanded form share one record.
    signatures_.byPath[macPath(path)] = record;
    markDirty(signaturesDirty_);
}

void MacBuilder::addSignatureForHash(const std::string& sha256Hex, const SignatureRecord& record) {
    signatures_.byHash[sha256Hex] = record;
    markDirty(signaturesDirty_);
}

void MacBuilder::addSignatureForContent(std::string_view content, const SignatureRecord& record) {
    // Content records are keyed by the hex SHA-256 of the bytes.
    addSignatureForHash(support::Sha256::hex(support::Sha256::of(content)), record);
}

void MacBuilder::removeSignatureForHash(const std::string& sha256Hex) {
    // Only an actual removal marks the file dirty.
    if (signatures_.byHash.erase(sha256Hex) > 0) {
        markDirty(signaturesDirty_);
    }
}

void MacBuilder::sealBundle(std::string_view bundlePath) {
    const fs::path host = hostPath(bundlePath);
    std::error_code error;
    // A bundle with a Contents folder is sealed there, with its executables in MacOS; otherwise
    // the bundle folder itself is sealed and the executable sits at its top.
    const bool macLayout = fs::is_directory(host / "Contents", error);
    const fs::path content = macLayout ? host / "Contents" : host;
    const std::string executableFolder = macLayout ? "MacOS/" : "";
    // The default executable is the bundle's name without its extension, so "A.app" gives "A"; a
    // readable CFBundleExecutable overrides it.
    std::string executable = fs::path(std::string(bundlePath)).stem().string();
    try {
        // Info.plist is read up to 1 MiB.
        const PlistValue info = PlistValue::readFromFile(content / "Info.plist", 1024 * 1024);
        if (const std::string* name = info.stringForKey("CFBundleExecutable")) {
            executable = *name;
        }
    } catch (const std::exception&) {
        // Without a readable Info.plist the bundle's name names its executable, as it does on a Mac.
    }
    try {
        const auto resources = platform::CodeResources::seal(content, executableFolder + executable);
        writeHostFile(content / std::string(platform::CodeResources::signatureFolder) /
                          std::string(platform::CodeResources::fileName),
                      resources.serialize());
        // The programs' digests go into the records as well: the seal lies in the bundle, where whoever
        // may change the bundle may rewrite it, while the records stand for the signature itself.
        if (macLayout) {
            const std::string contentMacPath = macPath(bundlePath) + "/Contents/";
            // Old digests of files directly in MacOS are dropped first, so executables removed
            // since the last seal lose their records.
            std::erase_if(signatures_.executableHashes, [&](const auto& entry) {
                return entry.first.starts_with(contentMacPath + executableFolder);
            });
            if (resources.mainExecutable) {
                signatures_.executableHashes[contentMacPath + resources.mainExecutable->path] =
                    support::Sha256::hex(resources.mainExecutable->digest);
            }
            for (const auto& [path, digest] : resources.files) {
                // Only regular files that lie directly in MacOS and are not symlinks get a digest;
                // files in subfolders of MacOS stay out.
                if (path.starts_with(executableFolder) &&
                    path.find('/', executableFolder.size()) == std::string::npos &&
                    fs::is_regular_file(content / path, error) && !fs::is_symlink(content / path, error)) {
                    signatures_.executableHashes[contentMacPath + path] = support::Sha256::hex(digest);
                }
            }
            // The flat layout records no digests, and only the Mac layout marks the records dirty.
            markDirty(signaturesDirty_);
        }
    } catch (const support::FileAccessError& failure) {
        // Only file access failures are translated; other exceptions pass through unchanged.
        throw SimulatorError("Bundle " + std::string(bundlePath) +
                             " lässt sich nicht versiegeln: " + failure.what());
    }
}

void MacBuilder::registerApplication(const std::string& bundleIdentifier, std::string_view path) {
    // Registering an identifier again points it at the new path.
    launchServices_.applications[bundleIdentifier] = macPath(path);
    markDirty(launchServicesDirty_);
}

void MacBuilder::unregisterApplication(const std::string& bundleIdentifier) {
    if (launchServices_.applications.erase(bundleIdentifier) > 0) {
        markDirty(launchServicesDirty_);
    }
}

void MacBuilder::setSpotlightItem(std::string_view path, nlohmann::ordered_json attributes) {
    spotlight_.items[macPath(path)] = std::move(attributes);
    markDirty(spotlightDirty_);
}

void MacBuilder::removeSpotlightItem(std::string_view path) {
    if (spotlight_.items.erase(macPath(path)) > 0) {
        markDirty(spotlightDirty_);
    }
}

void MacBuilder::setSpotlightIndexing(const std::string& volume, bool enabled) {
    // Volume switches are keyed by the given name as it is.
    spotlight_.volumes[volume] = enabled;
    markDirty(spotlightDirty_);
}

void MacBuilder::setLaunchdService(const std::string& domain, const std::string& label,
                                   const LaunchdRuntimeState::Service& service) {
    // Replaces any earlier service with this label in the domain.
    launchd_.domains[domain][label] = service;
    markDirty(launchdDirty_);
}

void MacBuilder::mapRealUid(std::uint32_t realUid, const std::string& userName) {
    // Maps a host uid to an existing simulated user; unknown names are refused, so every mapping
    // names a user.
    if (!directory_.user(userName)) {
        throw SimulatorError("Unbekannter Benutzer des simulierten Mac: " + userName);
    }
    directory_.realUids[realUid] = userName;
    markDirty(directoryDirty_);
}

const std::vector<std::string>& MacBuilder::toolPaths() {
    // Each of these paths gets a link to the same velmora-systool binary.
    static const std::vector<std::string> paths = {
        "/bin/launchctl",    "/usr/bin/sfltool",
        "/usr/bin/tccutil",  "/usr/libexec/ApplicationFirewall/socketfilterfw",
        "/usr/sbin/spctl",   "/usr/bin/defaults",
        "/usr/bin/xprotect", "/usr/sbin/softwareupdate",
        "/usr/bin/fdesetup", "/usr/bin/csrutil",
        "/usr/bin/profiles", "/usr/bin/mdfind",
        "/usr/bin/mdutil",
    };
    return paths;
}

void MacBuilder::installToolLinks(const fs::path& systool) {
    std::error_code error;
    // Made absolute because a relative target would resolve against each link's own folder.
    const fs::path target = fs::absolute(systool, error);
    if (error || !fs::is_regular_file(target, error)) {
        throw SimulatorError("velmora-systool nicht gefunden: " + systool.string());
    }
    for (const std::string& tool : toolPaths()) {
        replaceWithSymlink(hostPath(tool), target);
    }
}

fs::path MacBuilder::locateSystool() {
    std::error_code error;
    // Reading /proc/self/exe needs procfs; where it fails, only the build-time path is tried.
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    std::vector<fs::path> candidates;
    if (!error) {
        candidates.push_back(self.parent_path() / "velmora-systool");
        // Test programs live in <build>/tests, the tools in <build>/Simulator.
        candidates.push_back(self.parent_path().parent_path() / "Simulator" / "velmora-systool");
    }
#ifdef VELMORA_SYSTOOL_BUILD_PATH
    candidates.emplace_back(VELMORA_SYSTOOL_BUILD_PATH);
#endif
    // Candidates are tried in order and the first regular file wins; an empty path means none was
    // found.
    for (const fs::path& candidate : candidates) {
        if (fs::is_regular_file(candidate, error)) {
            return candidate;
        }
    }
    return {};
}

}  // namespace velmora::sim
