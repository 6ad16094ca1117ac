#include "Ostrakit/Scanning/TCCSource.hpp"

#include <map>
#include <utility>

#include "Ostrakit/AppMetadata/AppResolver.hpp"
#include "Support/CancellationError.hpp"

namespace ostrakit {

namespace {

// A client text holding a NUL byte names no application: a lookup would check a shorter name.
AppIdentity unresolvable(const std::string& client) {
    std::string shown;
    for (const char c : client) {
        shown += c == '\0' ? std::string("\xEF\xBF\xBD") : std::string(1, c);
    }
    return AppIdentity{std::nullopt, std::nullopt, shown, SigningInfo::unknown, Presence::unknown};
}

}  // namespace

TCCSource::TCCSource(TCCDatabaseLocation database, TCCDatabaseReader reader, std::shared_ptr<AppResolving> resolver)
    : database_(std::move(database)), reader_(std::move(reader)), resolver_(std::move(resolver)) {}

std::vector<std::shared_ptr<const InventorySource>> TCCSource::standard(const TCCDatabaseReader& reader,
                                                                        std::shared_ptr<AppResolving> resolver,
                                                                        bool includeUser,
                                                                        const velmora::platform::SystemRoot& root) {
    std::vector<std::shared_ptr<const InventorySource>> sources;
    if (includeUser) {
        sources.push_back(std::make_shared<const TCCSource>(TCCDatabaseLocation::user(root), reader, resolver));
    }
    sources.push_back(std::make_shared<const TCCSource>(TCCDatabaseLocation::system(), reader, std::move(resolver)));
    return sources;
}

InventoryContribution TCCSource::collect(std::stop_token stop) const {
    if (stop.stop_requested()) {
        throw velmora::support::CancellationError();
    }
    const std::vector<TCCRow> rows = reader_.rows(database_.path);
    std::map<std::pair<std::string, TCCRow::ClientType>, AppIdentity> clients;
    InventoryContribution contribution;
    contribution.grants.reserve(rows.size());
    for (const TCCRow& row : rows) {
        auto [found, isNew] = clients.try_emplace({row.client, row.clientType});
        if (isNew) {
            if (row.client.find('\0') != std::string::npos) {
                found->second = unresolvable(row.client);
            } else if (row.clientType == TCCRow::ClientType::bundleID) {
                found->second = resolver_->resolve(row.client);
            } else {
                found->second = resolver_->resolvePath(row.client);
            }
        }
        PermissionGrant grant;
        grant.service = row.service;
        grant.client = found->second;
        grant.authValue = AuthValue::fromCode(row.authValue);
        grant.scope = database_.scope;
        grant.lastModified = row.lastModified;
        grant.clientID = row.client;
        grant.target = row.indirectObject;
        contribution.grants.push_back(std::move(grant));
    }
    return contribution;
}

}  // namespace ostrakit
