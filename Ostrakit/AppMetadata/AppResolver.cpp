#include "Ostrakit/AppMetadata/AppResolver.hpp"

#include "Ostrakit/AppMetadata/BundleNameReader.hpp"
#include "Ostrakit/AppMetadata/MetadataFiles.hpp"
#include "Ostrakit/Foundation/BundleLayout.hpp"
#include "Ostrakit/Foundation/PathComponents.hpp"
#include "Platform/SystemRoot.hpp"

namespace ostrakit {

using velmora::support::PlistValue;

namespace {

std::string nameFromFile(std::string_view path) {
    return BundleNameReader::cleanedName(lastPathComponent(path))
        .value_or(BundleNameReader::unnamedApplication);
}

}  // namespace

AppResolver::AppResolver(std::shared_ptr<const velmora::platform::SystemRoot> root,
                         std::shared_ptr<const BundleLocating> locator,
                         std::shared_ptr<const SigningInspecting> inspector,
                         std::shared_ptr<const BundleSpotlightLocating> spotlight,
                         std::shared_ptr<const AppNameReading> names, Now now, double spotlightLifetime)
    : root_(std::move(root)),
      locator_(std::move(locator)),
      inspector_(std::move(inspector)),
      spotlight_(std::move(spotlight)),
      names_(std::move(names)),
      now_(std::move(now)),
      spotlightLifetime_(spotlightLifetime),
      spotlightCache_([this](const SpotlightLookup& answer) { return spotlightEntryLifetime(answer); }) {}

double AppResolver::spotlightEntryLifetime(SpotlightLookup answer) const {
    if (answer == SpotlightLookup::unavailable && spotlightLifetime_ > 60) {
        return 60;
    }
    return spotlightLifetime_;
}

AppIdentity AppResolver::resolve(const std::string& bundleID) {
    std::unique_lock turn(turn_);
    const BundleLocation location = locator_->location(bundleID);
    if (location.kind() == BundleLocation::Kind::found) {
        AppIdentity identity = identityInTurn(*location.path());
        identity.bundleID = bundleID;
        return identity;
    }
    AppIdentity identity{bundleID, std::nullopt, bundleID, SigningInfo::unknown, Presence::unknown};
    if (location.kind() == BundleLocation::Kind::notRegistered &&
        spotlightLookup(bundleID, turn) == SpotlightLookup::notFound) {
        identity.presence = Presence::probablyMissing;
    }
    return identity;
}

AppIdentity AppResolver::resolvePath(const std::string& path) {
    return identity(path);
}

AppIdentity AppResolver::identity(const std::string& path) {
    std::lock_guard turn(turn_);
    return identityInTurn(path);
}

SpotlightLookup AppResolver::spotlightLookup(const std::string& bundleID) {
    std::unique_lock turn(turn_);
    return spotlightLookup(bundleID, turn);
}

SpotlightLookup AppResolver::spotlightLookup(const std::string& bundleID,
                                             std::unique_lock<std::mutex>& turn) {
    auto task = spotlightCache_.task(
        bundleID, now_(), [spotlight = spotlight_, bundleID] { return spotlight->lookup(bundleID); });
    turn.unlock();
    const SpotlightLookup answer = task.value();
    turn.lock();
    spotlightCache_.markFinished(task, bundleID, answer, now_());
    return answer;
}

AppIdentity AppResolver::identityInTurn(const std::string& path) {
    const std::string resolved = MetadataFiles::resolvedPath(*root_, path);
    Presence presence = checkPresence(*root_, path);
    if (presence == Presence::present) {
        if (const auto fingerprint = FileFingerprint::ofBundle(*root_, resolved)) {
            if (auto cached = cache_.value(path, *fingerprint)) {
                return *cached;
            }
            const bool isApplication = pathExtension(resolved) == "app";
            PlistValue::Dictionary info;
            if (isApplication) {
                info = MetadataFiles::readInfoDictionary(*root_,
                                                         BundleLayout::ofBundle(*root_, resolved).infoPlist)
                           .value_or(PlistValue::Dictionary{});
            }
            const SigningInspection inspection = inspector_->inspectFingerprinted(resolved, *fingerprint);
            AppIdentity identity;
            if (const auto found = info.find("CFBundleIdentifier");
                found != info.end() && found->second.string()) {
                identity.bundleID = *found->second.string();
            }
            identity.path = path;
            identity.displayName = isApplication ? names_->displayName(resolved, info) : nameFromFile(path);
            identity.signing = inspection.signingInfo();
            identity.presence = Presence::present;
            if (inspection.isCompleted()) {
                cache_.setValue(identity, path, *fingerprint);
            }
            return identity;
        }
        presence = Presence::unknown;
    }
    cache_.removeValue(path);
    return AppIdentity{std::nullopt, path, nameFromFile(path), SigningInfo::unknown, presence};
}

}  // namespace ostrakit
