#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "Ostrakit/AppMetadata/AppBundleInfo.hpp"
#include "Ostrakit/AppMetadata/AppNameReading.hpp"
#include "Ostrakit/AppMetadata/SigningInspection.hpp"
#include "Ostrakit/Foundation/FingerprintCache.hpp"
#include "Ostrakit/Records/AppArchitecture.hpp"
#include "Ostrakit/Records/AppOrigin.hpp"
#include "Ostrakit/Records/InstalledApp.hpp"
#include "Ostrakit/Scanning/HomebrewCaskIndex.hpp"
#include "Ostrakit/Scanning/InventorySource.hpp"

namespace velmora::platform {
class SystemRoot;
}
namespace velmora::support {
class SerialExecutor;
}

namespace ostrakit {

class AppFolderReadObserver;
class BlockingCallGuard;
class BundleInfoCache;

// The source "apps": every application bundle down to three folder levels below the application
// folders, with name, identifier, versions, folder kind, origin, signature, architecture and the
// fingerprint of its executable, and every symbolic link named like an application that leads outside
// the system's folders. Folders it cannot list are reported as incomplete, so the previous scan's
// applications in them stay; timed-out or suspended signature checks are reported as limitations.
//
// Scans run one after another on the source's own serial queue; within a scan a few bundles are read
// and inspected at once, and records and log lines follow the walk's order. Bundle facts are cached per
// path while the bundle's fingerprint is unchanged; an unchanged bundle costs a few status calls. A
// link-free bundle's Info.plist facts are shared through `infos` with the application resolver, so a
// bundle it resolved already is not read again.
class AppInventorySource final : public InventorySource {
  public:
    struct Root {
        std::string path;
        AppLocation location = AppLocation::other;

        friend bool operator==(const Root&, const Root&) = default;
    };

    // What the walk found: a real application folder, or a link named like one and where it leads.
    struct Entry {
        enum class Kind { bundle, symlink };

        Kind kind = Kind::bundle;
        std::string path;
        // symlink only.
        std::string target;

        static Entry bundle(std::string path) { return {Kind::bundle, std::move(path), {}}; }
        static Entry symlink(std::string path, std::string target) {
            return {Kind::symlink, std::move(path), std::move(target)};
        }

        friend bool operator==(const Entry&, const Entry&) = default;
    };

    struct Walk {
        std::vector<Entry> entries;
        std::vector<std::string> unreadableFolders;

        friend bool operator==(const Walk&, const Walk&) = default;
    };

    struct CachedBundle {
        AppBundleInfo info;
        AppArchitecture architecture = AppArchitecture::unknown;

        friend bool operator==(const CachedBundle&, const CachedBundle&) = default;
    };

    static constexpr int maxDepth = 3;

    static constexpr const char* signingSuspendedText = "Signaturprüfung ausgesetzt, bis hängende Prüfungen enden";
    static constexpr const char* deepValidationSuspendedText =
        "Tiefenprüfung der Signaturen ausgesetzt, bis hängende Prüfungen enden";
    static constexpr const char* limitationPrefix = "Prüfung eingeschränkt: ";

    // The shared signing and deep-validation guards when none are given; the source only reads whether
    // they are saturated. `folderReads`, when given, hears what each scan read of the folders.
    AppInventorySource(std::shared_ptr<const velmora::platform::SystemRoot> root, std::vector<Root> roots,
                       std::shared_ptr<const SigningInspecting> inspector, std::vector<std::string> caskrooms,
                       std::shared_ptr<const AppNameReading> names,
                       std::shared_ptr<BlockingCallGuard> signingGuard = nullptr,
                       std::shared_ptr<BlockingCallGuard> deepValidationGuard = nullptr,
                       std::shared_ptr<AppFolderReadObserver> folderReads = nullptr,
                       std::shared_ptr<BundleInfoCache> infos = nullptr);
    ~AppInventorySource() override;

    // "/Applications", then the console user's "~/Applications".
    static std::vector<Root> defaultRoots(const velmora::platform::SystemRoot& root);
    static std::vector<std::string> defaultRootPaths(const velmora::platform::SystemRoot& root);

    // Depth-first below `folder` (canonical), each item known by the type its folder's listing gives
    // (an lstat where the file system gives none, links never followed); application folders
    // and hidden or linked folders are never entered. Entries sorted by path, unreadable folders by
    // text. An absent folder gives nothing. Also what the file watcher walks.
    static Walk entries(const velmora::platform::SystemRoot& root, std::string_view folder, int maxDepth);

    // Where a link named like an application leads (a relative destination counts from `folder`):
    // the fully resolved path when it exists, else the destination with dot segments removed; none
    // when it cannot be read or leads into a system location.
    static std::optional<std::string> symlinkTarget(const velmora::platform::SystemRoot& root,
                                                    std::string_view link, std::string_view folder);

    // The origin by the first rule that applies: a cask, the App Store signature, Apple's signature
    // with a store receipt, Apple, any other known signature (direct), unknown (unverified).
    static AppOrigin originOf(const std::optional<std::string>& caskToken, const SigningInfo& signing,
                              bool hasAppStoreReceipt);

    // A regular file (not a link) at Contents/_MASReceipt/receipt, or for a wrapped iOS application at
    // Wrapper/iTunesMetadata.plist.
    static bool hasAppStoreReceipt(const velmora::platform::SystemRoot& root, std::string_view bundlePath,
                                   const AppBundleInfo& info);

    SourceID id() const override { return SourceID::apps(); }
    // Never throws; runs the scan on the source's queue.
    InventoryContribution collect(std::stop_token stop) const override;

    // One scan on the calling thread.
    InventoryContribution scan() const;
    std::optional<InstalledApp> makeApp(const std::string& path, AppLocation location,
                                        const HomebrewCaskIndex& casks) const;
    std::optional<CachedBundle> readBundle(const std::string& path) const;
    // The same; `executableFingerprint` receives the fingerprint of the executable when its header was
    // read from a path with no link on the way (the file opened is then the item itself).
    // `contentsIsFolder` tells that the bundle's Contents was just found to be a folder.
    std::optional<CachedBundle> readBundle(const std::string& path, std::optional<FileFingerprint>& executableFingerprint,
                                           bool contentsIsFolder = false) const;
    // The cached facts of a bundle when its fingerprint is unchanged, else freshly read. `ownFingerprint`
    // receives the fingerprint of the path itself when that is what the facts were keyed by (not for a
    // wrapped application, whose inner bundle is fingerprinted), `linkFree` whether taking it proved
    // the path link-free, and `executableFingerprint` what a fresh read found (see readBundle).
    std::optional<CachedBundle> bundle(const std::string& path, std::optional<FileFingerprint>& ownFingerprint,
                                       bool& linkFree, std::optional<FileFingerprint>& executableFingerprint) const;
    std::vector<std::string> limitations(const std::vector<InstalledApp>& apps) const;

    // Bundles a scan reads and inspects at once: enough to overlap their guarded signing calls with each
    // other and with reading further bundles, and no more than the signing guard lets hang before it
    // refuses.
    static constexpr std::size_t bundlesAtOnce = 4;

  private:
    // bundle and readBundle, with `keyFilesRead` set when a fresh read of a link-free bundle found its
    // key files as SigningInspecting::inspectReadBundle asks.
    std::optional<CachedBundle> bundle(const std::string& path,
                                       std::optional<FileFingerprint>& ownFingerprint, bool& linkFree,
                                       std::optional<FileFingerprint>& executableFingerprint,
                                       bool& keyFilesRead) const;
    // `linkFreeFingerprint`, for a bundle proved link-free, is its fingerprint, under which its
    // Info.plist facts are shared.
    std::optional<CachedBundle> readBundle(const std::string& path,
                                           std::optional<FileFingerprint>& executableFingerprint,
                                           bool contentsIsFolder, bool& executableIsRegular,
                                           const FileFingerprint* linkFreeFingerprint = nullptr) const;
    // The record of a link named like an application.
    static InstalledApp linkedApp(const Entry& entry, AppLocation location);
    // makeApp without its log line; safe on any thread.
    std::optional<InstalledApp> bundleApp(const std::string& path, AppLocation location,
                                          const HomebrewCaskIndex& casks) const;
    // A bundle's record but for its origin, which settleOrigin adds once the cask index is at hand.
    struct AppWithoutOrigin {
        InstalledApp app;
        AppBundleInfo info;
        bool linkFree = false;
    };
    // `bundleFingerprint`, when given, receives the bundle path's own fingerprint as read.
    std::optional<AppWithoutOrigin> bundleAppWithoutOrigin(
        const std::string& path, AppLocation location,
        std::optional<FileFingerprint>* bundleFingerprint = nullptr) const;
    void settleOrigin(AppWithoutOrigin& pending, const HomebrewCaskIndex& casks) const;
    void logUnreadableBundle(const std::string& path) const;

    struct BundleCache {
        std::mutex mutex;
        FingerprintCache<CachedBundle> entries;
    };

    std::shared_ptr<const velmora::platform::SystemRoot> root_;
    std::vector<Root> roots_;
    std::shared_ptr<const SigningInspecting> inspector_;
    std::vector<std::string> caskrooms_;
    std::shared_ptr<const AppNameReading> names_;
    std::shared_ptr<BlockingCallGuard> signingGuard_;
    std::shared_ptr<BlockingCallGuard> deepValidationGuard_;
    std::shared_ptr<BundleCache> bundles_;
    // What a scan holds of each bundle until its records are made, kept from scan to scan: the list is
    // large, and fresh memory costs a fault on every page.
    struct ScanScratch;
    std::shared_ptr<ScanScratch> scratch_;
    std::shared_ptr<AppFolderReadObserver> folderReads_;
    std::shared_ptr<BundleInfoCache> infos_;
    std::shared_ptr<velmora::support::SerialExecutor> queue_;
};

}  // namespace ostrakit
