#include "Ostrakit/Scanning/StandardSources.hpp"

#include <utility>

#include "Ostrakit/AppMetadata/AppResolver.hpp"
#include "Ostrakit/Scanning/AppInventorySource.hpp"
#include "Ostrakit/Scanning/BTMDumpProviding.hpp"
#include "Ostrakit/Scanning/TCCSource.hpp"
#include "Platform/SystemRoot.hpp"
#include "Shared/CommandRunning.hpp"

namespace ostrakit {

std::vector<std::shared_ptr<const InventorySource>> StandardSources::systemSources(
    std::shared_ptr<const velmora::platform::SystemRoot> root, [[maybe_unused]] std::shared_ptr<BTMDumpProviding> btmProvider,
    std::shared_ptr<AppResolving> resolver, [[maybe_unused]] std::shared_ptr<const velmora::shared::CommandRunning> runner) {
    const TCCDatabaseReader reader(root, TCCDatabaseReader::standardBusyTimeout);
    return TCCSource::standard(reader, std::move(resolver), /*includeUser=*/false, *root);
}

std::vector<std::shared_ptr<const InventorySource>> StandardSources::sources(
    std::shared_ptr<const velmora::platform::SystemRoot> root, std::shared_ptr<BTMDumpProviding> btmProvider,
    std::shared_ptr<AppResolving> resolver, std::shared_ptr<const velmora::shared::CommandRunning> runner,
    [[maybe_unused]] Now now) {
    return systemSources(std::move(root), std::move(btmProvider), std::move(resolver), std::move(runner));
}

std::vector<std::shared_ptr<const InventorySource>> StandardSources::sources(
    std::shared_ptr<const velmora::platform::SystemRoot> root, std::shared_ptr<BTMDumpProviding> btmProvider,
    std::shared_ptr<AppResolving> resolver, std::shared_ptr<const velmora::shared::CommandRunning> runner, Now now,
    std::shared_ptr<const AppInventorySource> appInventory) {
    auto list = sources(std::move(root), std::move(btmProvider), std::move(resolver), std::move(runner), std::move(now));
    list.push_back(std::move(appInventory));
    return list;
}

}  // namespace ostrakit
