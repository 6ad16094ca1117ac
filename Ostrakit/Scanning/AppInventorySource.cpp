/*
 * Builds the installed-application part of an inventory scan. Scans run one at a time on the
 * source's serial queue. Each scan walks every configured root for ".app" folders and links, and
 * reads and signature-checks the found bundles several at once while the cask index is built on
 * another thread. Records are then settled in walk order, given their origin, sorted and returned
 * with the unreadable folders and any limitation notes. Bundle facts are cached by path and
 * fingerprint, and the per-item result buffers of the largest scan are kept in ScanScratch for the
 * next one.
 */
#include "Ostrakit/Scanning/AppInventorySource.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <numeric>
#include <optional>
#include <utility>

#include "Ostrakit/AppMetadata/BundleInfoCache.hpp"
#include "Ostrakit/AppMetadata/BundleNameReader.hpp"
#include "Ostrakit/AppMetadata/MetadataFiles.hpp"
#include "Ostrakit/AppMetadata/SecuritySigningInspector.hpp"
#include "Ostrakit/Foundation/BlockingCallGuard.hpp"
#include "Ostrakit/Foundation/BundleLayout.hpp"
#include "Ostrakit/Foundation/FileFingerprint.hpp"
#include "Ostrakit/Foundation/Ostrakit.hpp"
#include "Ostrakit/Foundation/PathComponents.hpp"
#include "Ostrakit/Foundation/PathDisplay.hpp"
#include "Ostrakit/Records/AppleComponent.hpp"
#include "Ostrakit/Scanning/AppFolderReadObserver.hpp"
#include "Ostrakit/Scanning/ScanFiles.hpp"
#include "Platform/FolderListing.hpp"
#include "Platform/SystemRoot.hpp"
#include "Support/FileDescriptor.hpp"
#include "Support/ForEachAtOnce.hpp"
#include "Support/KeptThreads.hpp"
#include "Support/Log.hpp"
#include "Support/SerialExecutor.hpp"
#include "Support/TextUnicode.hpp"

namespace ostrakit {

using velmora::platform::SystemRoot;
using velmora::support::FileDescriptor;
using Kind = SigningInfo::Kind;

namespace {

// Made on the first call and reused by every later one.
const velmora::support::Logger& appsLog() {
    static const velmora::support::Logger logger(Ostrakit::subsystem(), "apps");
    return logger;
}

// A non-owning handle for the helpers that take a shared root; the helper does not outlive the call.
std::shared_ptr<const SystemRoot> borrowed(const SystemRoot& root) {
    // The aliasing constructor with an empty owner gives a pointer to root that holds no count and
    // never deletes it.
    return std::shared_ptr<const SystemRoot>(std::shared_ptr<const SystemRoot>(), &root);
}

std::string homeOf(const SystemRoot& root) {
    try {
        // A home that cannot be found becomes the empty text instead of failing the scan;
        // defaultRoots then builds "/Applications" for the user root as well.
        return root.homeDirectory();
    } catch (const std::exception&) {
        return {};
    }
}

bool isApplicationName(std::string_view name) {
    // Case-insensitive: "Tool.APP" counts as an application, though linkedApp strips only a
    // lowercase suffix from its name.
    return velmora::support::lowercased(name).ends_with(".app");
}

// Paths sort by the Unicode scalars of their composed form, which is the byte order of NFC UTF-8. The
// walk's order mostly is that order already, which leaves the records where they are.
template <class T, class Key>
void sortByComposedText(std::vector<T>& items, Key key) {
    // Each key is normalized once up front, not inside the comparison, where the same path would
    // be normalized on every compare.
    std::vector<std::string> composed;
    composed.reserve(items.size());
    for (const T& item : items) {
        composed.push_back(velmora::support::nfcNormalized(key(item)));
    }
    // Already ordered, the common case, the items are left without a single move.
    if (std::is_sorted(composed.begin(), composed.end())) {
        return;
    }
    std::vector<std::size_t> order(items.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Indices are sorted instead of the items, and stably, so items with equal composed keys keep
    // their walk order; keys ["b", "a"] give order [1, 0].
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return composed[a] < composed[b]; });
    std::vector<T> sorted;
    sorted.reserve(items.size());
    for (const std::size_t index : order) {
        // Each item is moved exactly once, since every index appears once in order.
        sorted.push_back(std::move(items[index]));
    }
    items = std::move(sorted);
}

}  // namespace

// Lives in scratch_ across scans: scan swaps both buffers out under the mutex at its start and
// hands them back at its end only when they are larger than what is held.
struct AppInventorySource::ScanScratch {
    struct Found {
        // What reading the item gave. It is large, so the worker that reads the item makes it, or
        // takes one an earlier scan left empty: a list holding it for every item, made at full size in
        // fresh memory before the first bundle was read, cost a fault per page while every bundle
        // waited, just when the rest of a first scan faults the most.
        struct Made {
            std::optional<AppWithoutOrigin> bundle;
            std::optional<InstalledApp> app;
            std::vector<std::string> timeoutLines;
        };

        // Points into the scan's local walks, which stay alive and unchanged until the scan
        // returns.
        const Entry* entry = nullptr;
        AppLocation location = AppLocation::other;
        // Null until a spare is handed over or the worker makes one; non-null for every item whose
        // worker did not fail.
        std::unique_ptr<Made> made;
        // Set by the worker so no exception leaves forEachAtOnce; the first one in walk order is
        // rethrown when records are made.
        std::exception_ptr error;
        // Starts at its walk's moment; a bundle's worker overwrites it just before the read, while
        // a link keeps it.
        AppFolderRead::Bundle read;
    };

    std::mutex mutex;
    // Empty between scans, with the capacity of the largest scan; a scan that finds another one holding
    // it makes its own.
    std::vector<Found> spare;
    // The emptied results of the largest scan, so that later scans write into memory already in use.
    std::vector<std::unique_ptr<Found::Made>> spareMade;
};

// A null guard falls back to the shared guard from BlockingCallGuard, so limitations() can always
// ask one; the bundle cache, scratch and serial queue are fresh for each source.
AppInventorySource::AppInventorySource(std::shared_ptr<const SystemRoot> root, std::vector<Root> roots,
                                       std::shared_ptr<const SigningInspecting> inspector,
                                       std::vector<std::string> caskrooms,
                                       std::shared_ptr<const AppNameReading> names,
                                       std::shared_ptr<BlockingCallGuard> signingGuard,
                                       std::shared_ptr<BlockingCallGuard> deepValidationGuard,
                                       std::shared_ptr<AppFolderReadObserver> folderReads,
                                       std::shared_ptr<BundleInfoCache> infos)
    : root_(std::move(root)),
      roots_(std::move(roots)),
      inspector_(std::move(inspector)),
      caskrooms_(std::move(caskrooms)),
      names_(std::move(names)),
      signingGuard_(signingGuard ? std::move(signingGuard) : BlockingCallGuard::sharedSigningGuard()),
      deepValidationGuard_(deepValidationGuard ? std::move(deepValidationGuard)
                                               : BlockingCallGuard::sharedDeepValidationGuard()),
      bundles_(std::make_shared<BundleCache>()),
      scratch_(std::make_shared<ScanScratch>()),
      folderReads_(std::move(folderReads)),
      infos_(std::move(infos)),
      queue_(std::make_shared<velmora::support::SerialExecutor>()) {}

AppInventorySource::~AppInventorySource() = default;

std::vector<AppInventorySource::Root> AppInventorySource::defaultRoots(const SystemRoot& root) {
    // The order matters: scan pairs found items with locations, and reports folder reads, root by
    // root in this order.
    return {Root{"/Applications", AppLocation::applications},
            Root{homeOf(root) + "/Applications", AppLocation::userApplications}};
}

std::vector<std::string> AppInventorySource::defaultRootPaths(const SystemRoot& root) {
    std::vector<std::string> paths;
    for (const Root& each : defaultRoots(root)) {
        paths.push_back(each.path);
    }
    return paths;
}

AppInventorySource::Walk AppInventorySource::entries(const SystemRoot& root, std::string_view folder,
                                                     int maxDepth) {
    Walk walk;
    struct stat status {};
    // A root that cannot be reached or made canonical gives an empty walk, not an unreadable
    // folder, so it is not logged.
    if (!ScanFiles::statItself(root, folder, status)) {
        return walk;
    }
    const auto canonical = AppleComponent(borrowed(root)).canonicalPath(folder);
    if (!canonical) {
        return walk;
    }
    struct Pending {
        std::string path;
        int depth;
    };
    // Depth 0 is the root. A subfolder is pushed only while its parent's depth is below maxDepth:
    // with maxDepth 1, /Applications/Utilities/X.app is found but /Applications/A/B/X.app is not.
    std::vector<Pending> stack{{*canonical, 0}};
    std::vector<velmora::platform::FolderEntry> listed;
    while (!stack.empty()) {
        const Pending current = std::move(stack.back());
        stack.pop_back();
        // Each folder is opened once and its items told apart by the type the listing gives, so an
        // application folder costs no call of its own; only a file system that gives no type is asked.
        const auto folder = root.openFolder(current.path);
        if (!folder || !ScanFiles::listTypedEntries(*folder, listed)) {
            // The folder is recorded and the walk goes on with the rest; scan logs these paths and
            // returns them as incomplete folders.
            walk.unreadableFolders.push_back(current.path);
            continue;
        }
        // Keeps a root of "/" from producing paths such as "//X.app".
        const std::string prefix = current.path == "/" ? "/" : current.path + "/";
        for (const velmora::platform::FolderEntry& item : listed) {
            const std::string& name = item.name;
            const unsigned char type = item.type;
            const bool isApp = isApplicationName(name);
            // Links are never descended into; only a link whose name ends in ".app" becomes an
            // entry, and only when symlinkTarget accepts it.
            if (type == DT_LNK) {
                if (isApp) {
                    const std::string child = prefix + name;
                    if (auto target = symlinkTarget(root, child, current.path)) {
                        walk.entries.push_back(Entry::symlink(child, std::move(*target)));
                    }
                }
            } else if (type == DT_DIR) {
                // An application folder is recorded and not entered, so bundles nested in it are
                // not listed; the name is checked first, so a hidden ".X.app" is still recorded
                // while other hidden folders are skipped.
                if (isApp) {
                    walk.entries.push_back(Entry::bundle(prefix + name));
                } else if (!name.starts_with('.') && current.depth < maxDepth) {
                    stack.push_back({prefix + name, current.depth + 1});
                }
            }
        }
    }
    // Depth-first order follows the listings, so entries are sorted by byte path to give scan a
    // stable walk order.
    std::sort(walk.entries.begin(), walk.entries.end(),
              [](const Entry& a, const Entry& b) { return a.path < b.path; });
    std::sort(walk.unreadableFolders.begin(), walk.unreadableFolders.end());
    return walk;
}

std::optional<std::string> AppInventorySource::symlinkTarget(const SystemRoot& root, std::string_view link,
                                                             std::string_view folder) {
    auto destination = ScanFiles::linkDestination(root, link);
    if (!destination) {
        return std::nullopt;
    }
    if (!destination->starts_with('/')) {
        // A relative destination is resolved against the folder that holds the link.
        destination = std::string(folder) + "/" + *destination;
    }
    const AppleComponent paths(borrowed(root));
    struct stat status {};
    // When both the link and what it points to can be reached, the link path itself is made
    // canonical; for a dangling link the destination text is used instead.
    const bool exists =
        ScanFiles::statItself(root, *destination, status) && ScanFiles::statFollowing(root, *destination, status);
    const auto target = paths.canonicalPath(exists ? std::string(link) : *destination);
    if (!target) {
        return std::nullopt;
    }
    const auto normalized = paths.normalizedPath(*target);
    // Links into system locations are dropped, so the walk lists no entry for them.
    if (!normalized || AppleComponent::isSystemPath(*normalized)) {
        return std::nullopt;
    }
    // The canonical path is returned, not the normalized one used for the check.
    return target;
}

AppOrigin AppInventorySource::originOf(const std::optional<std::string>& caskToken, const SigningInfo& signing,
                                       bool hasAppStoreReceipt) {
    // A cask token wins over any signature. Otherwise App Store signing gives AppStore, Apple
    // signing gives AppStore with a receipt and Apple without, the other known kinds give Direct,
    // and unknown falls to Unverified.
    if (caskToken) {
        return AppOrigin::Homebrew{*caskToken};
    }
    switch (signing.kind) {
        case Kind::appStore:
            return AppOrigin::AppStore{};
        case Kind::apple:
            return hasAppStoreReceipt ? AppOrigin(AppOrigin::AppStore{}) : AppOrigin(AppOrigin::Apple{});
        case Kind::developerID:
        case Kind::development:
        case Kind::adHoc:
        case Kind::unsigned_:
            return AppOrigin::Direct{};
        case Kind::unknown:
            break;
    }
    return AppOrigin::Unverified{};
}

bool AppInventorySource::hasAppStoreReceipt(const SystemRoot& root, std::string_view bundlePath,
                                            const AppBundleInfo& info) {
    struct stat status {};
    const std::string bundle(bundlePath);
    // A regular file at Contents/_MASReceipt/receipt suffices; a wrapped bundle is also checked
    // for a regular Wrapper/iTunesMetadata.plist.
    if (ScanFiles::statItself(root, bundle + "/Contents/_MASReceipt/receipt", status) && S_ISREG(status.st_mode)) {
        return true;
    }
    return info.wrappedBundlePath && ScanFiles::statItself(root, bundle + "/Wrapper/iTunesMetadata.plist", status) &&
           S_ISREG(status.st_mode);
}

// The stop token is not consulted; the serial queue runs one scan at a time, so concurrent callers
// wait for each other and each gets a full scan of its own.
InventoryContribution AppInventorySource::collect(std::stop_token) const {
    // The scan cannot be interrupted halfway; a coordinator that stopped waiting drops its answer.
    return queue_->sync([this] { return scan(); });
}

InventoryContribution AppInventorySource::scan() const {
    // Read once, for the cask index and the log lines at the end.
    const std::string home = homeOf(*root_);
    // Only the origins need the cask index, and they are settled last: it is built beside the walk and
    // the reading of the bundles, on a thread of its own where one can be had.
    std::optional<HomebrewCaskIndex> caskIndex;
    std::exception_ptr caskFailure;
    velmora::support::KeptThreadJobs caskJob;
    caskJob.run([&] {
        try {
            // A failure is kept and rethrown only after the bundles were read and the folder
            // reading handed on.
            caskIndex = HomebrewCaskIndex::build(*root_, caskrooms_, home);
        } catch (...) {
            caskFailure = std::current_exception();
        }
    });
    // Bundles are read and inspected several at once, so that their guarded signing calls overlap; the
    // records and log lines are made afterwards in walk order, the time-outs an inspection would have
    // logged among them.
    using Found = ScanScratch::Found;
    // What this scan reads of the folders goes to whoever watches them, each part with its moment.
    const std::unique_ptr<AppFolderReadObserver::Read> folderRead =
        folderReads_ ? folderReads_->readBegins() : nullptr;
    // One moment per root, taken right before its walk; zero without an observer.
    std::vector<std::uint64_t> walkedAt;
    std::vector<Walk> walks;
    walks.reserve(roots_.size());
    std::vector<Found> found;
    std::vector<std::unique_ptr<Found::Made>> spareMade;
    {
        std::lock_guard lock(scratch_->mutex);
        // Taking the spares leaves scratch_ empty; a scan that finds it so allocates its own
        // buffers.
        found.swap(scratch_->spare);
        spareMade.swap(scratch_->spareMade);
    }
    std::vector<std::string> unreadable;
    std::size_t walked = 0;
    for (const Root& each : roots_) {
        walkedAt.push_back(folderRead ? folderRead->moment() : 0);
        walks.push_back(entries(*root_, each.path, maxDepth));
        unreadable.insert(unreadable.end(), walks.back().unreadableFolders.begin(),
                          walks.back().unreadableFolders.end());
        walked += walks.back().entries.size();
    }
    // walked counts every entry of every root, so the appends below never regrow the buffer.
    found.reserve(walked);
    for (std::size_t index = 0; index < roots_.size(); ++index) {
        for (const Entry& entry : walks[index].entries) {
            Found& item = found.emplace_back();
            // The n-th item takes the n-th spare result: with 120 spares and 150 items, the last
            // 30 get theirs from their worker.
            if (found.size() <= spareMade.size()) {
                item.made = std::move(spareMade[found.size() - 1]);
            }
            item.entry = &entry;
            item.location = roots_[index].location;
            // Items are appended root by root, entry by entry, the same order in which the folder
            // reads are paired back below.
            item.read.readAt = walkedAt[index];
        }
    }
    // Each call writes only found[index]; the shared bundle cache is locked inside bundle().
    velmora::support::forEachAtOnce(found.size(), bundlesAtOnce, [&](std::size_t index) {
        Found& item = found[index];
        try {
            if (!item.made) {
                item.made = std::make_unique<Found::Made>();
            }
            Found::Made& made = *item.made;
            // A link is neither read nor inspected: its record comes from the path alone, and its
            // read keeps no fingerprint.
            if (item.entry->kind == Entry::Kind::symlink) {
                made.app = linkedApp(*item.entry, item.location);
                return;
            }
            // Held while the bundle is read and inspected, it collects the time-out lines the
            // inspection would have logged, so they are written later beside this bundle's record.
            SecuritySigningInspector::DeferredTimeoutLines deferred;
            if (folderRead) {
                // Taken just before the fingerprint, replacing the walk moment set earlier.
                item.read.readAt = folderRead->moment();
            }
            made.bundle = bundleAppWithoutOrigin(item.entry->path, item.location,
                                                 folderRead ? &item.read.fingerprint : nullptr);
            made.timeoutLines = deferred.take();
        } catch (...) {
            // Any failure, even of allocating the result, lands here, so made stays null only for
            // an item with an error.
            item.error = std::current_exception();
        }
    });
    // A single failed item withholds the whole reading: the observer's Read is then dropped
    // unfinished, which tells it the scan read nothing usable.
    if (folderRead &&
        std::none_of(found.begin(), found.end(), [](const Found& item) { return bool(item.error); })) {
        std::vector<AppFolderRead> folders;
        folders.reserve(roots_.size());
        auto next = found.begin();
        for (std::size_t index = 0; index < roots_.size(); ++index) {
            // The walk is copied, not moved: each item's entry pointer still points into
            // walks[index].entries for the logging below.
            AppFolderRead folder{roots_[index].path, walkedAt[index], walks[index], {}};
            folder.bundles.reserve(walks[index].entries.size());
            // next advances in step with the earlier appends, so each root's n-th entry gets that
            // item's read.
            for (std::size_t entry = 0; entry < walks[index].entries.size(); ++entry, ++next) {
                folder.bundles.push_back(next->read);
            }
            folders.push_back(std::move(folder));
        }
        folderRead->finished(std::move(folders));
    }
    // The cask index is first needed here, after the bundles were read and the folder reading
    // handed on.
    caskJob.wait();
    if (caskFailure) {
        std::rethrow_exception(caskFailure);
    }
    // Engaged here, since build returned without throwing.
    const HomebrewCaskIndex casks = std::move(*caskIndex);
    std::vector<InstalledApp> apps;
    apps.reserve(found.size());
    for (Found& item : found) {
        if (item.error) {
            // The first failing item in walk order fails the whole scan; its buffers are then not
            // handed back, and the next scan allocates afresh.
            std::rethrow_exception(item.error);
        }
        Found::Made& made = *item.made;
        // A read bundle gets its origin now that the index exists; a link's record was already
        // complete from its worker.
        if (made.bundle) {
            settleOrigin(*made.bundle, casks);
            made.app = std::move(made.bundle->app);
        }
        // A bundle with no readable facts is logged and leaves no record.
        if (!made.app) {
            logUnreadableBundle(item.entry->path);
            continue;
        }
        // Time-out lines are written just before their record is kept, so they appear in walk
        // order and only for bundles that gave a record.
        SecuritySigningInspector::DeferredTimeoutLines::write(made.timeoutLines);
        apps.push_back(std::move(*made.app));
    }
    for (const std::string& folder : unreadable) {
        appsLog().error("App-Ordner nicht lesbar, Apps darin bleiben erhalten: {}",
                        PathDisplay::abbreviated(folder, home));
    }
    // Spares this scan did not use are dropped; every item's emptied result takes their place.
    spareMade.clear();
    for (Found& item : found) {
        *item.made = {};
        spareMade.push_back(std::move(item.made));
    }
    found.clear();
    {
        std::lock_guard lock(scratch_->mutex);
        // Only a larger buffer replaces the kept one: after scans of 80 then 120 items the kept
        // capacity is 120, and a later scan of 80 leaves it so.
        if (found.capacity() > scratch_->spare.capacity()) {
            found.swap(scratch_->spare);
        }
        // By the same rule, counted in results, the most emptied results are kept.
        if (spareMade.size() > scratch_->spareMade.size()) {
            spareMade.swap(scratch_->spareMade);
        }
    }
    // Sorted after the log lines were written, so those stay in walk order while the records
    // follow composed path order.
    sortByComposedText(apps, [](const InstalledApp& app) { return app.path; });
    sortByComposedText(unreadable, [](const std::string& folder) { return folder; });

    InventoryContribution contribution;
    // Computed before apps is moved out below.
    contribution.limitations = limitations(apps);
    contribution.installedApps = std::move(apps);
    contribution.incompleteFolders = std::move(unreadable);
    return contribution;
}

std::optional<AppInventorySource::CachedBundle> AppInventorySource::bundle(
    const std::string& path, std::optional<FileFingerprint>& ownFingerprint, bool& linkFree,
    std::optional<FileFingerprint>& executableFingerprint) const {
    // For callers that do not need to know whether the key files were read.
    bool keyFilesRead = false;
    return bundle(path, ownFingerprint, linkFree, executableFingerprint, keyFilesRead);
}

std::optional<AppInventorySource::CachedBundle> AppInventorySource::bundle(
    const std::string& path, std::optional<FileFingerprint>& ownFingerprint, bool& linkFree,
    std::optional<FileFingerprint>& executableFingerprint, bool& keyFilesRead) const {
    // Outputs are reset first, so a cache hit or a failed read leaves no stale executable
    // fingerprint and keyFilesRead false.
    executableFingerprint.reset();
    keyFilesRead = false;
    bool sealIsRegular = false;
    // Fingerprinting the bundle also reports whether the path was link-free and whether its seal
    // is a regular file.
    ownFingerprint = FileFingerprint::ofBundle(*root_, path, linkFree, sealIsRegular);
    std::optional<FileFingerprint> fingerprint = ownFingerprint;
    // A bundle whose Contents folder was just reached without a link is no wrapped application, which
    // spares the usual bundle the question.
    if (!linkFree && MetadataFiles::wrappedApplicationRoot(*root_, path)) {
        if (const auto wrapped = BundleLayout::wrappedBundlePath(*root_, path)) {
            if (auto inner = FileFingerprint::ofBundle(*root_, *wrapped)) {
                fingerprint = std::move(inner);
                // The inner fingerprint keys the cache, and the outer one is cleared, so the
                // caller takes the bundle's own fingerprint separately; if the inner one fails,
                // the outer one stays.
                ownFingerprint.reset();
            }
        }
    }
    // With no fingerprint there is no cache key: the bundle is read anew and nothing is stored.
    if (!fingerprint) {
        return readBundle(path, executableFingerprint);
    }
    {
        std::lock_guard lock(bundles_->mutex);
        // A hit returns without reading, which leaves executableFingerprint empty;
        // bundleAppWithoutOrigin then fingerprints the executable itself.
        if (auto cached = bundles_->entries.value(path, *fingerprint)) {
            return cached;
        }
    }
    // A link-free fingerprint reached the signature folder inside a real Contents folder. Its Info.plist
    // and main executable are then opened with no link on the way, as the signing inspection would look.
    bool executableIsRegular = false;
    // Read outside the lock so workers on different bundles do not wait for each other; only a
    // link-free fingerprint lets readBundle use the shared info cache.
    auto read = readBundle(path, executableFingerprint, linkFree, executableIsRegular,
                           linkFree ? &*fingerprint : nullptr);
    // All four must hold before the signing inspection may rely on the files read here.
    keyFilesRead = read && linkFree && sealIsRegular && executableIsRegular;
    std::lock_guard lock(bundles_->mutex);
    if (read) {
        bundles_->entries.setValue(*read, path, *fingerprint);
    } else {
        // A failed read drops whatever the cache held for this path, under any fingerprint.
        bundles_->entries.removeValue(path);
    }
    return read;
}

std::optional<AppInventorySource::CachedBundle> AppInventorySource::readBundle(const std::string& path) const {
    std::optional<FileFingerprint> executableFingerprint;
    return readBundle(path, executableFingerprint);
}

std::optional<AppInventorySource::CachedBundle> AppInventorySource::readBundle(
    const std::string& path, std::optional<FileFingerprint>& executableFingerprint, bool contentsIsFolder) const {
    bool executableIsRegular = false;
    return readBundle(path, executableFingerprint, contentsIsFolder, executableIsRegular);
}

std::optional<AppInventorySource::CachedBundle> AppInventorySource::readBundle(
    const std::string& path, std::optional<FileFingerprint>& executableFingerprint, bool contentsIsFolder,
    bool& executableIsRegular, const FileFingerprint* linkFreeFingerprint) const {
    executableFingerprint.reset();
    executableIsRegular = false;
    // The shared info cache is used only when a link-free fingerprint can key it and a cache was
    // given.
    const bool shared = linkFreeFingerprint != nullptr && infos_ != nullptr;
    std::optional<AppBundleInfo> info = shared ? infos_->info(path, *linkFreeFingerprint) : std::nullopt;
    if (!info) {
        info = contentsIsFolder ? AppBundleInfo::readWithContentsFolder(*root_, path, *names_)
                                : AppBundleInfo::read(*root_, path, *names_);
        if (shared) {
            // A read that fails clears the shared entry for the path, so no older info outlives
            // it.
            info ? infos_->remember(*info, path, *linkFreeFingerprint) : infos_->forget(path);
        }
    }
    if (!info) {
        return std::nullopt;
    }
    AppArchitecture architecture = AppArchitecture::unknown;
    if (info->executablePath) {
        const std::string& executable = *info->executablePath;
        std::optional<std::string> header;
        // Opened with no link on the way, the file is the item itself: its status is the lstat the
        // fingerprint would take, which spares a walk of the path. A name ending in ".app" is
        // fingerprinted as a bundle and takes the usual way.
        const FileDescriptor fd(
            root_->openLinkFree(executable, "", O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW));
        struct stat status {};
        // O_NOFOLLOW makes the open fail on a link as last component, and O_NONBLOCK keeps a FIFO
        // from blocking it; on failure the file is read by path, leaving no fingerprint and
        // executableIsRegular false.
        if (fd.valid() && ::fstat(fd.get(), &status) == 0) {
            executableIsRegular = S_ISREG(status.st_mode);
            // An executable named like a bundle gets no fingerprint here; bundleAppWithoutOrigin
            // then takes one with ofBundle.
            if (pathExtension(executable) != "app") {
                executableFingerprint = FileFingerprint::ofStatus(status);
            }
            // At most architectureBytesLimit bytes are read; a missing header leaves the
            // architecture unknown.
            header = readRegularFile(fd.get(), status, architectureBytesLimit);
        } else {
            header = readRegularFile(*root_, executable, architectureBytesLimit);
        }
        if (header) {
            architecture = architectureOfExecutable(*header);
        }
    }
    return CachedBundle{std::move(*info), architecture};
}

void AppInventorySource::logUnreadableBundle(const std::string& path) const {
    appsLog().notice("Kein lesbares App-Bundle: {}", PathDisplay::abbreviated(path, homeOf(*root_)));
}

InstalledApp AppInventorySource::linkedApp(const Entry& entry, AppLocation location) {
    InstalledApp app;
    std::string name = BundleNameReader::sanitizedName(ScanFiles::lastComponent(entry.path));
    // Only a lowercase suffix, four characters, is cut: "Tool.app" becomes "Tool" while "Tool.APP"
    // keeps it; a name left empty becomes the unnamed placeholder.
    if (name.ends_with(".app")) {
        name.resize(name.size() - 4);
    }
    app.path = entry.path;
    app.name = name.empty() ? std::string(BundleNameReader::unnamedApplication) : std::move(name);
    app.location = location;
    // Links are never inspected, so origin, signing and architecture stay unknown.
    app.origin = AppOrigin::Unverified{};
    app.signing = SigningInfo::unknown;
    app.architecture = AppArchitecture::unknown;
    app.symlinkTarget = entry.target;
    return app;
}

std::optional<InstalledApp> AppInventorySource::bundleApp(const std::string& path, AppLocation location,
                                                          const HomebrewCaskIndex& casks) const {
    // Reads and settles the origin in one step, for use outside a scan where a cask index already
    // exists.
    auto pending = bundleAppWithoutOrigin(path, location);
    if (!pending) {
        return std::nullopt;
    }
    settleOrigin(*pending, casks);
    return std::move(pending->app);
}

std::optional<AppInventorySource::AppWithoutOrigin> AppInventorySource::bundleAppWithoutOrigin(
    const std::string& path, AppLocation location, std::optional<FileFingerprint>* bundleFingerprint) const {
    std::optional<FileFingerprint> fingerprint;
    bool linkFree = false;
    std::optional<FileFingerprint> executableFingerprint;
    bool keyFilesRead = false;
    auto cached = bundle(path, fingerprint, linkFree, executableFingerprint, keyFilesRead);
    if (bundleFingerprint != nullptr) {
        // Absent here for a wrapped application, whose facts are keyed by its inner bundle: its own
        // fingerprint is taken apart.
        *bundleFingerprint = fingerprint ? fingerprint : FileFingerprint::ofBundle(*root_, path);
    }
    // An unreadable bundle is not inspected. Otherwise the inspection is chosen by no fingerprint,
    // key files read, link-free, fingerprinted, in that order; keyFilesRead implies linkFree, so
    // it is tested first.
    if (!cached) {
        return std::nullopt;
    }
    // The signature cache is keyed by the same fingerprint as the bundle's facts: taken once for both.
    // The key files just read spare the inspection its own look at them.
    const SigningInspection inspection = !fingerprint   ? inspector_->inspect(path)
                                         : keyFilesRead ? inspector_->inspectReadBundle(path, *fingerprint)
                                         : linkFree     ? inspector_->inspectLinkFree(path, *fingerprint)
                                                    : inspector_->inspectFingerprinted(path, *fingerprint);
    AppWithoutOrigin pending;
    pending.linkFree = linkFree;
    InstalledApp& app = pending.app;
    app.path = path;
    app.bundleID = cached->info.bundleID;
    app.name = cached->info.name;
    app.shortVersion = cached->info.shortVersion;
    app.buildVersion = cached->info.buildVersion;
    app.location = location;
    app.signing = inspection.signingInfo();
    app.architecture = cached->architecture;
    if (executableFingerprint) {
        // The fingerprint from the link-free open is used; after a cache hit or a failed open, one
        // is taken now by path.
        app.executableFingerprint = std::move(executableFingerprint);
    } else if (cached->info.executablePath) {
        app.executableFingerprint = FileFingerprint::ofBundle(*root_, *cached->info.executablePath);
    }
    if (!inspection.isCompleted()) {
        // Counted by limitations() into the note about unchecked signatures.
        app.signingLimitation = SigningLimitation::NotChecked{};
    }
    // Moved last, after the record's fields were copied from it.
    pending.info = std::move(cached->info);
    return pending;
}

void AppInventorySource::settleOrigin(AppWithoutOrigin& pending, const HomebrewCaskIndex& casks) const {
    // An empty index answers no lookup, so it is skipped; a link-free path needs no canonical form
    // and goes straight to caskOfCanonical.
    InstalledApp& app = pending.app;
    // The receipt decides only between Apple and the App Store, and the index is empty without casks:
    // neither costs file calls where it cannot matter. A link-free path is its own canonical form.
    const auto cask = casks.casksByKey.empty() ? std::nullopt
                      : pending.linkFree       ? casks.caskOfCanonical(app.path)
                                               : casks.cask(AppleComponent(root_), app.path);
    // The receipt is looked up only where it can change the answer: no cask and Apple signing.
    const bool receipt =
        !cask && app.signing.kind == Kind::apple && hasAppStoreReceipt(*root_, app.path, pending.info);
    app.origin = originOf(cask, app.signing, receipt);
}

std::optional<InstalledApp> AppInventorySource::makeApp(const std::string& path, AppLocation location,
                                                        const HomebrewCaskIndex& casks) const {
    auto app = bundleApp(path, location, casks);
    if (!app) {
        // Logged the same way scan logs a bundle that gives no record.
        logUnreadableBundle(path);
    }
    return app;
}

std::vector<std::string> AppInventorySource::limitations(const std::vector<InstalledApp>& apps) const {
    // Counts records whose signature check did not complete.
    const auto notChecked = std::count_if(apps.begin(), apps.end(), [](const InstalledApp& app) {
        return app.signingLimitation && app.signingLimitation->is<SigningLimitation::NotChecked>();
    });
    std::vector<std::string> texts;
    // Notes come in fixed order: signing guard, deep validation guard, then unchecked signatures.
    if (signingGuard_->isSaturated()) {
        texts.emplace_back(signingSuspendedText);
    }
    if (deepValidationGuard_->isSaturated()) {
        texts.emplace_back(deepValidationSuspendedText);
    }
    if (notChecked >= 1) {
        // Singular and plural are spelled out: 1 gives "1 App", 3 gives "3 Apps".
        texts.push_back("Signatur von " + (notChecked == 1 ? std::string("1 App") : std::to_string(notChecked) + " Apps") +
                        " nicht geprüft (Zeitüberschreitung), zuletzt bekannte Werte gelten weiter");
    }
    for (std::string& text : texts) {
        // Every note, the guard notes included, gets limitationPrefix.
        text = limitationPrefix + text;
    }
    return texts;
}

}  // namespace ostrakit
