/*
 * Builds the lists of sources a scan runs, always in the same order. Each overload calls the
 * smaller one and appends to its end, so the earlier sources keep their positions. All sources of
 * one call share the root, resolver and runner passed in. A new caching signing inspector is made
 * per call, so its cache is not shared across calls.
 */
#include "Ostrakit/Scanning/StandardSources.hpp"

#include <utility>

#include "Ostrakit/AppMetadata/AppResolver.hpp"
#include "Ostrakit/AppMetadata/CachingSigningInspector.hpp"
#include "Ostrakit/AppMetadata/SecuritySigningInspector.hpp"
#include "Ostrakit/Foundation/BlockingCallGuard.hpp"
#include "Ostrakit/HelperClient/BTMDumpProviding.hpp"
#include "Ostrakit/Scanning/AppInventorySource.hpp"
#include "Ostrakit/Scanning/BTMSource.hpp"
#include "Ostrakit/Scanning/LaunchdSource.hpp"
#include "Ostrakit/Scanning/SecurityPostureSource.hpp"
#include "Ostrakit/Scanning/TCCSource.hpp"
#include "Platform/SystemRoot.hpp"
#include "Shared/CommandRunning.hpp"

namespace ostrakit {

std::vector<std::shared_ptr<const InventorySource>> StandardSources::systemSources(
    std::shared_ptr<const velmora::platform::SystemRoot> root, std::shared_ptr<BTMDumpProviding> btmProvider,
    std::shared_ptr<AppResolving> resolver, std::shared_ptr<const velmora::shared::CommandRunning> runner) {
    // Passing includeUser false makes the list begin with only the system permission database
    // source(s) that TCCSource::standard returns, ahead of all other sources.
    const TCCDatabaseReader reader(root, TCCDatabaseReader::standardBusyTimeout);
    auto list = TCCSource::standard(reader, resolver, /*includeUser=*/false, *root);
    // The console user is read once. Its uid and home directory choose the launchd folders, and
    // the same uid goes to the background-task source.
    const velmora::platform::ConsoleUser user = root->consoleUser();
    // The caching inspector wraps the Security-based one, so each signature is checked at most
    // once per cache rather than once per property list.
    auto inspector = std::make_shared<const CachingSigningInspector>(
        root, std::make_shared<const SecuritySigningInspector>(root, SecuritySigningInspector::defaultTimeout,
                                                               BlockingCallGuard::sharedSigningGuard()));
    // runner and inspector are moved here because this is their last use in this function.
    // resolver was only copied here, because BTMSource still needs it below.
    list.push_back(std::make_shared<const LaunchdSource>(
        LaunchdDirectory::standard(static_cast<std::uint32_t>(user.uid), user.homeDirectory), std::move(runner),
        resolver, std::move(inspector), root));
    list.push_back(std::make_shared<const BTMSource>(std::move(btmProvider), std::move(resolver),
                                                     static_cast<std::uint32_t>(user.uid), root));
    return list;
}

std::vector<std::shared_ptr<const InventorySource>> StandardSources::sources(
    std::shared_ptr<const velmora::platform::SystemRoot> root, std::shared_ptr<BTMDumpProviding> btmProvider,
    std::shared_ptr<AppResolving> resolver, std::shared_ptr<const velmora::shared::CommandRunning> runner,
    Now now) {
    // runner is passed as a copy, not moved, because the security posture source below still needs
    // it.
    auto list = systemSources(root, std::move(btmProvider), std::move(resolver), runner);
    // readSoftwareUpdatePreferences only binds the root; the file is read when the posture source
    // probes during a scan.
    list.push_back(std::make_shared<const SecurityPostureSource>(
        std::move(runner), SecurityPostureSource::readSoftwareUpdatePreferences(root), std::move(now)));
    return list;
}

std::vector<std::shared_ptr<const InventorySource>> StandardSources::sources(
    std::shared_ptr<const velmora::platform::SystemRoot> root, std::shared_ptr<BTMDumpProviding> btmProvider,
    std::shared_ptr<AppResolving> resolver, std::shared_ptr<const velmora::shared::CommandRunning> runner, Now now,
    std::shared_ptr<const AppInventorySource> appInventory) {
    auto list = sources(std::move(root), std::move(btmProvider), std::move(resolver), std::move(runner), std::move(now));
    // The application inventory is built by the caller and is appended last, after the security
    // posture.
    list.push_back(std::move(appInventory));
    return list;
}

}  // namespace ostrakit
