/*
 * Turns the rows of one permission database into permission grants: collect reads all rows through
 * the reader, gathers each distinct pair of client text and client type once, resolves every pair
 * without a NUL byte in a single resolveEach call, then builds one grant per row from the row and
 * its pair's identity. Pairs whose text holds a NUL get a placeholder identity instead of a
 * lookup. standard builds the sources a scan uses, all given the same resolver.
 */
#include "Ostrakit/Scanning/TCCSource.hpp"

#include <map>
#include <utility>

#include "Ostrakit/AppMetadata/AppResolver.hpp"
#include "Support/CancellationError.hpp"

namespace ostrakit {

namespace {

// A client text holding a NUL byte names no application: a lookup would check a shorter name.
AppIdentity unresolvable(const std::string& client) {
    // Every byte is kept except NUL, which becomes a fixed three-byte sequence, so "a\0b" shows as
    // five bytes.
    std::string shown;
    for (const char c : client) {
        shown += c == '\0' ? std::string("\xEF\xBF\xBD") : std::string(1, c);
    }
    // Only the shown name is filled in; the first two fields stay empty and signing and presence
    // are unknown.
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
        // Pushed first, so the user source precedes the system one; the resolver is copied here
        // and moved into the last source.
        sources.push_back(std::make_shared<const TCCSource>(TCCDatabaseLocation::user(root), reader, resolver));
    }
    sources.push_back(std::make_shared<const TCCSource>(TCCDatabaseLocation::system(), reader, std::move(resolver)));
    return sources;
}

InventoryContribution TCCSource::collect(std::stop_token stop) const {
    // Cancellation is checked once, before the read; after that the call runs to its end.
    if (stop.stop_requested()) {
        throw velmora::support::CancellationError();
    }
    // A TCCReadError thrown here leaves collect with no contribution at all.
    const std::vector<TCCRow> rows = reader_.rows(database_.path);
    // Each distinct client text and type once, in the order the rows first name them; the resolver
    // answers them all in that order.
    std::map<std::pair<std::string, TCCRow::ClientType>, std::size_t> indexes;
    std::vector<AppResolving::Client> asked;
    std::vector<std::size_t> clientOfRow;
    clientOfRow.reserve(rows.size());
    for (const TCCRow& row : rows) {
        // A repeated pair keeps its first index; a new one gets asked.size(), which is its
        // position after the push below. Rows naming A, B, A with one type give clientOfRow 0, 1,
        // 0 and asked [A, B]; one text under two types counts as two clients.
        auto [found, isNew] = indexes.try_emplace({row.client, row.clientType}, asked.size());
        if (isNew) {
            // The flag is true only for bundle IDs; path clients are asked with false.
            asked.push_back({row.clientType == TCCRow::ClientType::bundleID, row.client});
        }
        clientOfRow.push_back(found->second);
    }
    std::vector<AppIdentity> identities(asked.size());
    std::vector<AppResolving::Client> resolvable;
    std::vector<std::size_t> resolvableIndexes;
    for (std::size_t index = 0; index < asked.size(); ++index) {
        if (asked[index].text.find('\0') != std::string::npos) {
            // These slots are never sent to the resolver; the others stay default until filled
            // from its answers.
            identities[index] = unresolvable(asked[index].text);
        } else {
            resolvable.push_back(std::move(asked[index]));
            resolvableIndexes.push_back(index);
        }
    }
    // Answers come back in the order of `resolvable`; resolvableIndexes maps each position back to
    // its slot in `identities`.
    std::vector<AppIdentity> resolved = resolver_->resolveEach(resolvable);
    for (std::size_t index = 0; index < resolved.size(); ++index) {
        identities[resolvableIndexes[index]] = std::move(resolved[index]);
    }
    InventoryContribution contribution;
    contribution.grants.reserve(rows.size());
    // One grant per row, in row order; rows of the same client get copies of the same identity.
    for (std::size_t rowIndex = 0; rowIndex < rows.size(); ++rowIndex) {
        const TCCRow& row = rows[rowIndex];
        const AppIdentity& client = identities[clientOfRow[rowIndex]];
        PermissionGrant grant;
        grant.service = row.service;
        grant.client = client;
        grant.authValue = AuthValue::fromCode(row.authValue);
        // The scope comes from the database location, not from the row.
        grant.scope = database_.scope;
        grant.lastModified = row.lastModified;
        // The raw client text, NUL bytes included, even when the identity's shown name replaced
        // them.
        grant.clientID = row.client;
        grant.target = row.indirectObject;
        contribution.grants.push_back(std::move(grant));
    }
    return contribution;
}

}  // namespace ostrakit
