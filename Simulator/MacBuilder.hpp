#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/LaunchServices.hpp"
#include "Platform/SpotlightIndex.hpp"
#include "Simulator/LaunchdRuntimeState.hpp"
#include "Simulator/MachOImage.hpp"
#include "Simulator/SecurityState.hpp"
#include "Simulator/SignatureRegistry.hpp"
#include "Simulator/StateFile.hpp"
#include "Simulator/TCCDatabase.hpp"
#include "Simulator/UserDirectory.hpp"
#include "Support/Date.hpp"
#include "Support/PlistValue.hpp"

namespace velmora::sim {

using support::PlistFormat;
using support::PlistValue;

enum class TCCScope { user, system };
enum class PreferenceScope { user, system };
enum class LaunchdFolder { userAgents, systemAgents, systemDaemons };

// Builds a simulated Mac in a host folder: the Mac's folder layout, files in their real formats
// (bundles, plists, SQLite) and the .simulator/ state that stands in for what a Mac keeps in its kernel
// and signatures. Tests use it for small exact fixtures; the presets of velmora-sim use it for whole
// Macs.
//
// Paths given to the builder are Mac paths ("/Applications/Foo.app"); "~" and "~/…" stand for the
// console user's home. A path that is not absolute after that, or that has a ".." component, is
// refused, so nothing is written outside the root.
//
// Every call takes effect at once (state files rewritten, TCC rows inserted), so a test can use the tree
// right after it. Within a Batch the state files and TCC rows are written once when the batch ends:
// a preset with thousands of records would otherwise rewrite the same files thousands of times.
// Everything written is a function of the calls alone: no clock, no host names.
class MacBuilder {
  public:
    struct Options {
        std::string userName = "anna";
        std::uint32_t uid = 501;
        bool admin = true;
        std::string realName = "Anna Beispiel";
        // Where the tool links point; empty means velmora-systool next to the running program or
        // in the build tree it came from. toolLinks false leaves /bin/launchctl & co. out.
        std::filesystem::path systool;
        bool toolLinks = true;
    };

    struct AppBundle {
        // Mac path of the bundle, e.g. "/Applications/Foo.app".
        std::string path;
        std::string bundleIdentifier;
        std::string name;
        std::string shortVersion = "1.0";
        std::string buildVersion = "1";
        // Empty: the name.
        std::string executableName;
        // Keys laid over the generated Info.plist dictionary.
        PlistValue::Dictionary extraInfo;
        // Replaces the generated Info.plist entirely (for odd or broken ones).
        std::optional<PlistValue> info;
        // Raw bytes for Contents/Info.plist, taking precedence over everything above.
        std::optional<std::string> rawInfo;
        PlistFormat infoFormat = PlistFormat::xml;
        // The executable is a Mach-O header for these architectures (one: thin, more: universal)…
        std::vector<Architecture> architectures = {Architecture::arm64};
        // …unless a script is given, which is written as a runnable executable instead.
        std::optional<std::string> script;
        bool withoutExecutable = false;
        // Further files, by path relative to the bundle ("Contents/Resources/de.lproj/x.strings").
        std::map<std::string, std::string> files;
        // Files of a size and no content (sparse), by path relative to the bundle.
        std::map<std::string, std::uint64_t> sizedFiles;
        // Contents/_MASReceipt/receipt, which marks an App Store installation.
        bool appStoreReceipt = false;
        // Registered by the bundle's path when given; a signed bundle (valid, invalid or ad hoc) also
        // gets its sealed resources, Contents/_CodeSignature/CodeResources, written last.
        std::optional<SignatureRecord> signature;
        // Contents/Resources/AppIcon.icns (a small real icon) named by CFBundleIconFile "AppIcon".
        bool icon = false;
        // LaunchServices registers the bundle under its identifier.
        bool registered = true;
        // Spotlight knows the bundle (its identifier and name), and when it was last used.
        bool indexed = true;
        std::optional<support::Date> lastUsed;
    };

    struct LaunchdPlist {
        LaunchdFolder folder = LaunchdFolder::userAgents;
        std::string label;
        std::optional<std::string> program;
        std::optional<std::vector<std::string>> programArguments;
        std::optional<bool> runAtLoad;
        std::optional<bool> disabled;
        std::optional<PlistValue> keepAlive;
        std::vector<std::string> associatedBundleIdentifiers;
        std::optional<std::vector<std::string>> sessionTypes;
        std::optional<std::map<std::string, std::string>> environment;
        std::optional<std::string> bundleProgram;
        std::optional<std::map<std::string, bool>> machServices;
        // Keys laid over the generated dictionary.
        PlistValue::Dictionary extraKeys;
        PlistFormat format = PlistFormat::xml;
        // Empty: label + ".plist".
        std::string fileName;
    };

    struct SoftwareUpdate {
        struct Pending {
            std::string identifier;
            std::string productKey;
            std::string displayName;
            std::optional<std::string> displayVersion;
            std::optional<support::Date> firstOffered;
        };
        // The automatic-update keys the file sets, by key; keys not listed are not in the file.
        std::map<std::string, bool> keys;
        std::vector<Pending> recommendedUpdates;
        std::optional<support::Date> lastSuccessfulCheck;
    };

    struct HomebrewCask {
        std::string token;
        std::string version;
        // Mac paths of the installed apps.
        std::vector<std::string> apps;
        std::string caskroom = "/opt/homebrew/Caskroom";
        // A link per app in the version folder, and the install receipt in .metadata.
        bool versionLinks = true;
        bool installReceipt = true;
        // config.json's "explicit" appdir, when the cask was installed elsewhere than /Applications.
        std::optional<std::string> appdir;
        // The cask definition Homebrew keeps at .metadata/<version>/<install time>/Casks/<token>.json
        // (installed from the API) or .rb (from a tap).
        bool definitionFromAPI = true;
        // Names the install-time folder (UTC, "20261014093012.123").
        support::Date installedAt{814000000.0};
        // Replaces INSTALL_RECEIPT.json's bytes: receipts cut short or not JSON at all.
        std::optional<std::string> rawReceipt;
    };

    // An iPhone or iPad application installed on a Mac: an outer folder holding Wrapper/<Name>.app (a
    // flat bundle: Info.plist and executable at its top), Wrapper/iTunesMetadata.plist when it came
    // from the App Store, and the link WrappedBundle → Wrapper/<Name>.app.
    struct WrappedIOSApp {
        // Mac path of the outer folder, e.g. "/Applications/Foo.app".
        std::string path;
        std::string bundleIdentifier;
        std::string name;
        std::string shortVersion = "1.0";
        std::string buildVersion = "1";
        // The store's item number in iTunesMetadata.plist; absent: no iTunesMetadata.plist.
        std::optional<std::int64_t> storeItemID;
        // Registered by the inner bundle's path, which is also sealed.
        std::optional<SignatureRecord> signature;
    };

    // Creates the layout in `root` (created when missing; must not hold a simulated Mac already).
    // Throws SimulatorError.
    explicit MacBuilder(std::filesystem::path root);
    MacBuilder(std::filesystem::path root, Options options);
    // Continues a simulated Mac made earlier, with its current state. Throws SimulatorError.
    static MacBuilder open(std::filesystem::path root);

    MacBuilder(MacBuilder&& other) noexcept;
    MacBuilder& operator=(MacBuilder&&) = delete;
    MacBuilder(const MacBuilder&) = delete;
    MacBuilder& operator=(const MacBuilder&) = delete;
    // Writes what a batch still holds; errors there are lost, so batches should end by flush().
    ~MacBuilder();

    class Batch {
      public:
        explicit Batch(MacBuilder& builder);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

      private:
        MacBuilder& builder_;
    };
    // Writes pending state now (also inside a batch). Throws SimulatorError.
    void flush();

    const std::filesystem::path& root() const { return root_; }
    const std::string& userName() const { return directory_.consoleUser; }
    std::uint32_t uid() const;
    // "/Users/<name>".
    std::string home() const;
    // "~" expanded; throws SimulatorError for paths that are not absolute or climb with "..".
    std::string macPath(std::string_view path) const;
    // The host path of a Mac path.
    std::filesystem::path hostPath(std::string_view path) const;

    // Returns the bundle's Mac path.
    std::string addApp(const AppBundle& app);
    // Returns the plist's Mac path.
    std::string addLaunchdPlist(const LaunchdPlist& plist);
    std::string addRawLaunchdPlist(LaunchdFolder folder, const std::string& fileName, std::string_view bytes);
    static std::string folderPath(LaunchdFolder folder);
    // "gui/<uid>" for agents, "system" for daemons.
    std::string launchctlDomain(LaunchdFolder folder) const;

    void addGrant(TCCScope scope, const TCCGrant& grant);
    std::string tccDatabasePath(TCCScope scope) const;

    void addPreference(PreferenceScope scope, const std::string& domain, const PlistValue& value,
                       PlistFormat format = PlistFormat::binary);
    // /Library/Preferences/com.apple.SoftwareUpdate.plist, the way a Mac writes it.
    void setSoftwareUpdate(const SoftwareUpdate& settings);

    void addFile(std::string_view path, std::string_view content, bool executable = false);
    // A file of the given size without content (sparse where the file system allows).
    void addSizedFile(std::string_view path, std::uint64_t size);
    void addDirectory(std::string_view path);
    // The target is written as given (absolute Mac paths resolve inside the root for its readers).
    void addSymlink(std::string_view path, const std::string& target);

    void addHomebrewCask(const HomebrewCask& cask);
    // Returns the outer folder's Mac path.
    std::string addWrappedIOSApp(const WrappedIOSApp& app);

    void setSecurity(const SecurityState& state);
    const SecurityState& security() const { return security_; }

    void addSignature(std::string_view path, const SignatureRecord& record);
    // By the SHA-256 (lower-case hex) of an executable's content.
    void addSignatureForHash(const std::string& sha256Hex, const SignatureRecord& record);
    void addSignatureForContent(std::string_view content, const SignatureRecord& record);
    void removeSignatureForHash(const std::string& sha256Hex);
    const SignatureRegistry& signatures() const { return signatures_; }

    // Writes the bundle's sealed resources for what it holds now, as signing it does
    // (Contents/_CodeSignature/CodeResources; docs/simulated-mac.md). Throws SimulatorError.
    void sealBundle(std::string_view bundlePath);

    // LaunchServices' registry: bundle identifier → application path.
    void registerApplication(const std::string& bundleIdentifier, std::string_view path);
    void unregisterApplication(const std::string& bundleIdentifier);
    const platform::LaunchServicesRegistry& launchServices() const { return launchServices_; }

    // The Spotlight index: an item's attributes (replacing earlier ones), indexing per volume.
    void setSpotlightItem(std::string_view path, nlohmann::ordered_json attributes);
    void removeSpotlightItem(std::string_view path);
    void setSpotlightIndexing(const std::string& volume, bool enabled);
    const platform::SpotlightIndex& spotlight() const { return spotlight_; }

    void setLaunchdService(const std::string& domain, const std::string& label,
                           const LaunchdRuntimeState::Service& service);
    const LaunchdRuntimeState& launchdState() const { return launchd_; }

    // Records that a real Linux uid acts as a simulated user.
    void mapRealUid(std::uint32_t realUid, const std::string& userName);
    const UserDirectory& directory() const { return directory_; }

    // Links the Mac tool paths (/bin/launchctl, …) to velmora-systool. Throws SimulatorError.
    void installToolLinks(const std::filesystem::path& systool);
    // Mac paths of the tools that velmora-systool plays.
    static const std::vector<std::string>& toolPaths();
    // velmora-systool next to the running program, or in the build tree it came from; empty when
    // neither exists.
    static std::filesystem::path locateSystool();

  private:
    struct OpenTag {};

    void addCaskDefinition(const HomebrewCask& cask, const std::string& caskFolder);
    MacBuilder(OpenTag, std::filesystem::path root);

    void createLayout(const Options& options);
    void loadState();
    void markDirty(bool& flag);

    std::filesystem::path root_;
    UserDirectory directory_;
    SignatureRegistry signatures_;
    LaunchdRuntimeState launchd_;
    SecurityState security_;
    platform::LaunchServicesRegistry launchServices_;
    platform::SpotlightIndex spotlight_;
    std::map<TCCScope, std::vector<TCCGrant>> pendingGrants_;
    bool directoryDirty_ = false;
    bool signaturesDirty_ = false;
    bool launchdDirty_ = false;
    bool securityDirty_ = false;
    bool launchServicesDirty_ = false;
    bool spotlightDirty_ = false;
    int batchDepth_ = 0;
    bool active_ = true;
};

}  // namespace velmora::sim
