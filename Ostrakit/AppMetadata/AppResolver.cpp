#include "Ostrakit/AppMetadata/AppResolver.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>

#include "Ostrakit/AppMetadata/AppBundleInfo.hpp"
#include "Ostrakit/AppMetadata/BundleInfoCache.hpp"
#include "Ostrakit/AppMetadata/BundleNameReader.hpp"
#include "Ostrakit/AppMetadata/MetadataFiles.hpp"
#include "Ostrakit/Foundation/BundleLayout.hpp"
#include "Ostrakit/Foundation/PathComponents.hpp"
#include "Platform/SystemRoot.hpp"
#include "Support/FileDescriptor.hpp"
#include "Support/ForEachAtOnce.hpp"

namespace ostrakit {

using velmora::support::PlistValue;

namespace {

std::string nameFromFile(std::string_view path) {
    return BundleNameReader::cleanedName(lastPathComponent(path))
        .value_or(BundleNameReader::unnamedApplication);
}

// A regular file reached with no link on the way, as a bundle's main executable must be for its key
// files to count as read.
bool isRegularLinkFree(const velmora::platform::SystemRoot& root, const std::optional<std::string>& path) {
    if (!path) {
        return false;
    }
    const velmora::support::FileDescriptor fd(root.openLinkFree(*path, "", O_PATH | O_NOFOLLOW));
    struct stat status {};
    return fd.valid() && ::fstat(fd.get(), &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

AppResolver::AppResolver(std::shared_ptr<const velmora::platform::SystemRoot> root,
                         std::shared_ptr<const BundleLocating> locator,
                         std::shared_ptr<const SigningInspecting> inspector,
                         std::shared_ptr<const BundleSpotlightLocating> spotlight,
                         std::shared_ptr<const AppNameReading> names, Now now, double spotlightLifetime,
                         std::shared_ptr<BundleInfoCache> infos)
    : root_(std::move(root)),
      locator_(std::move(locator)),
      inspector_(std::move(inspector)),
      spotlight_(std::move(spotlight)),
      names_(std::move(names)),
      infos_(std::move(infos)),
      now_(std::move(now)),
      spotlightLifetime_(spotlightLifetime),
      spotlightCache_([this](const SpotlightLookup& answer) { return spotlightEntryLifetime(answer); }) {}

double AppResolver::spotlightEntryLifetime(SpotlightLookup answer) const {
    if (answer == SpotlightLookup::unavailable && spotlightLifetime_ > 60) {
        return 60;
    }
    return spotlightLifetime_;
}

std::vector<std::optional<AppIdentity>> AppResolving::resolveEach(const std::vector<Client>& clients,
                                                                  std::stop_token stop) {
    std::vector<std::optional<AppIdentity>> identities(clients.size());
    for (std::size_t index = 0; index < clients.size() && !stop.stop_requested(); ++index) {
        const Client& client = clients[index];
        identities[index] = client.isBundleID ? resolve(client.text) : resolvePath(client.text);
    }
    return identities;
}

std::vector<AppIdentity> AppResolving::resolveEach(const std::vector<Client>& clients) {
    std::vector<std::optional<AppIdentity>> answers = resolveEach(clients, std::stop_token());
    std::vector<AppIdentity> identities;
    identities.reserve(answers.size());
    for (auto& answer : answers) {
        identities.push_back(std::move(*answer));
    }
    return identities;
}

// The turn for one path: waits while another call examines the same path, and hands it on at the end.
class AppResolver::PathTurn {
  public:
    PathTurn(AppResolver& resolver, const std::string& path) : resolver_(resolver), path_(path) {
        std::unique_lock lock(resolver_.mutex_);
        resolver_.turnTaken_.wait(lock, [&] { return !resolver_.pathsInTurn_.contains(path_); });
        resolver_.pathsInTurn_.insert(path_);
    }
    ~PathTurn() {
        {
            std::lock_guard lock(resolver_.mutex_);
            resolver_.pathsInTurn_.erase(path_);
        }
        resolver_.turnTaken_.notify_all();
    }
    PathTurn(const PathTurn&) = delete;
    PathTurn& operator=(const PathTurn&) = delete;

  private:
    AppResolver& resolver_;
    const std::string& path_;
};

AppIdentity AppResolver::resolve(const std::string& bundleID) {
    return resolveLocated(bundleID, locator_->location(bundleID));
}

AppIdentity AppResolver::resolveLocated(const std::string& bundleID, const BundleLocation& location) {
    if (location.kind() == BundleLocation::Kind::found) {
        AppIdentity identity = this->identity(*location.path());
        identity.bundleID = bundleID;
        return identity;
    }
    AppIdentity identity{bundleID, std::nullopt, bundleID, SigningInfo::unknown, Presence::unknown};
    if (location.kind() == BundleLocation::Kind::notRegistered &&
        spotlightLookup(bundleID) == SpotlightLookup::notFound) {
        identity.presence = Presence::probablyMissing;
    }
    return identity;
}

AppIdentity AppResolver::resolvePath(const std::string& path) {
    return identity(path);
}

std::size_t AppResolver::maximumInFlight() {
    static const std::size_t inFlight = [] {
        cpu_set_t cpus;
        CPU_ZERO(&cpus);
        const int usable = ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 2;
        return static_cast<std::size_t>(std::clamp(usable / 2, 2, 4));
    }();
    return inFlight;
}

std::vector<std::optional<AppIdentity>> AppResolver::resolveEach(const std::vector<Client>& clients,
                                                                 std::stop_token stop) {
    std::vector<std::optional<AppIdentity>> answers(clients.size());
    // What the locator keeps is taken for all identifiers at once, which spares it a look at the
    // registry for each; the others are located where they are resolved.
    std::vector<std::string> bundleIDs;
    std::vector<std::size_t> bundleIDIndexes(clients.size());
    for (std::size_t index = 0; index < clients.size(); ++index) {
        if (clients[index].isBundleID) {
            bundleIDIndexes[index] = bundleIDs.size();
            bundleIDs.push_back(clients[index].text);
        }
    }
    const std::vector<std::optional<BundleLocation>> kept =
        bundleIDs.empty() ? std::vector<std::optional<BundleLocation>>() : locator_->keptLocations(bundleIDs);
    std::atomic<bool> failed = false;
    std::mutex failureMutex;
    std::exception_ptr failure;
    velmora::support::forEachAtOnce(clients.size(), maximumInFlight(), [&](std::size_t index) {
        // After a failure the rest is left undone: the caller gets the failure, not the answers.
        if (failed || stop.stop_requested()) {
            return;
        }
        try {
            const Client& client = clients[index];
            if (!client.isBundleID) {
                answers[index] = resolvePath(client.text);
            } else if (const auto& location = kept[bundleIDIndexes[index]]) {
                answers[index] = resolveLocated(client.text, *location);
            } else {
                answers[index] = resolve(client.text);
            }
        } catch (...) {
            std::lock_guard lock(failureMutex);
            failure = failure ? failure : std::current_exception();
            failed = true;
        }
    });
    if (failure) {
        std::rethrow_exception(failure);
    }
    return answers;
}

AppIdentity AppResolver::identity(const std::string& path) {
    const PathTurn turn(*this, path);
    return identityInTurn(path);
}

SpotlightLookup AppResolver::spotlightLookup(const std::string& bundleID) {
    std::unique_lock lock(mutex_);
    auto task = spotlightCache_.task(
        bundleID, now_(), [spotlight = spotlight_, bundleID] { return spotlight->lookup(bundleID); });
    lock.unlock();
    const SpotlightLookup answer = task.value();
    lock.lock();
    spotlightCache_.markFinished(task, bundleID, answer, now_());
    return answer;
}

AppIdentity AppResolver::identityInTurn(const std::string& path) {
    // An application bundle reached with no link on the way is its own resolved path, present, and its
    // fingerprint is the one just taken; only other paths need a resolution of their own, which gives
    // both where they lead and that something is there. A path that leads nowhere is looked at again,
    // to tell a missing item from one that cannot be examined.
    bool linkFree = false;
    bool sealIsRegular = false;
    std::optional<FileFingerprint> fingerprint;
    const bool fingerprintedAsGiven = pathExtension(path) == "app";
    if (fingerprintedAsGiven) {
        fingerprint = FileFingerprint::ofBundle(*root_, path, linkFree, sealIsRegular);
    }
    std::optional<std::string> real;
    if (linkFree) {
        real = path;
    } else {
        struct stat status {};
        real = root_->realPath(path, &status);
    }
    const std::string resolved = real.value_or(path);
    Presence presence = real ? Presence::present : checkPresence(*root_, path);
    if (presence == Presence::present) {
        if (!linkFree && !(fingerprintedAsGiven && resolved == path)) {
            fingerprint = FileFingerprint::ofBundle(*root_, resolved);
        }
        if (fingerprint) {
            {
                std::lock_guard lock(mutex_);
                if (auto cached = cache_.value(path, *fingerprint)) {
                    return *cached;
                }
            }
            const bool isApplication = pathExtension(resolved) == "app";
            AppIdentity identity;
            // Whether this read found the key files as SigningInspecting::inspectReadBundle asks.
            bool keyFilesRead = false;
            // The facts another reader found of a link-free bundle; one whose Info.plist gives no
            // identifier is read here, where an empty one still counts.
            std::optional<AppBundleInfo> shared =
                linkFree && infos_ ? infos_->info(resolved, *fingerprint) : std::nullopt;
            if (shared && shared->bundleID) {
                identity.bundleID = shared->bundleID;
                identity.displayName = std::move(shared->name);
            } else if (isApplication) {
                // A bundle proved link-free has a real Contents folder: its layout needs no look, and
                // it is no wrapped application.
                const std::string infoPlist = linkFree ? resolved + "/Contents/Info.plist"
                                                       : BundleLayout::ofBundle(*root_, resolved).infoPlist;
                const PlistValue::Dictionary info =
                    MetadataFiles::readInfoDictionary(*root_, infoPlist).value_or(PlistValue::Dictionary{});
                if (const auto found = info.find("CFBundleIdentifier");
                    found != info.end() && found->second.string()) {
                    identity.bundleID = *found->second.string();
                }
                if (linkFree && !info.empty()) {
                    AppBundleInfo read = AppBundleInfo::ofContentsFolderInfo(resolved, info, *names_);
                    keyFilesRead = sealIsRegular && isRegularLinkFree(*root_, read.executablePath);
                    identity.displayName = read.name;
                    if (infos_) {
                        infos_->remember(read, resolved, *fingerprint);
                    }
                } else {
                    if (linkFree && infos_) {
                        infos_->forget(resolved);
                    }
                    identity.displayName = linkFree ? names_->displayNameWithResources(
                                                          resolved, resolved + "/Contents/Resources", info)
                                                    : names_->displayName(resolved, info);
                }
            } else {
                identity.displayName = nameFromFile(path);
            }
            // The resolved path is canonical, so the signature cache need not resolve it again; the key
            // files just read spare the inspection its own look at them.
            const SigningInspection inspection =
                keyFilesRead ? inspector_->inspectReadBundle(resolved, *fingerprint)
                : real       ? inspector_->inspectLinkFree(resolved, *fingerprint)
                             : inspector_->inspectFingerprinted(resolved, *fingerprint);
            identity.path = path;
            identity.signing = inspection.signingInfo();
            identity.presence = Presence::present;
            if (inspection.isCompleted()) {
                std::lock_guard lock(mutex_);
                cache_.setValue(identity, path, *fingerprint);
            }
            return identity;
        }
        presence = Presence::unknown;
    }
    std::lock_guard lock(mutex_);
    cache_.removeValue(path);
    return AppIdentity{std::nullopt, path, nameFromFile(path), SigningInfo::unknown, presence};
}

}  // namespace ostrakit
