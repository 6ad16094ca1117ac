#pragma once

#include <memory>
#include <stop_token>
#include <vector>

#include "Ostrakit/Scanning/InventorySource.hpp"
#include "Ostrakit/Scanning/TCCDatabaseReader.hpp"

namespace ostrakit {

class AppResolving;

// The source "tcc.system" (or "tcc.user") over one permission database: every row of its access table
// becomes a PermissionGrant whose client the resolver turned into an application identity. Each
// distinct client text and type is resolved once per scan, all of them in one resolveEach call in the
// order the rows first name them (the resolver may work on a few at once). A failed read fails the
// source with the reader's error; nothing partial is delivered.
class TCCSource final : public InventorySource {
  public:
    TCCSource(TCCDatabaseLocation database, TCCDatabaseReader reader, std::shared_ptr<AppResolving> resolver);

    // The system database's source, preceded by the user database's when `includeUser` is set; the scans
    // read the system database alone.
    static std::vector<std::shared_ptr<const InventorySource>> standard(
        const TCCDatabaseReader& reader, std::shared_ptr<AppResolving> resolver, bool includeUser,
        const velmora::platform::SystemRoot& root);

    const TCCDatabaseLocation& database() const { return database_; }

    SourceID id() const override { return sourceIDOf(database_.scope); }
    // Throws TCCReadError, or support::CancellationError when `stop` was requested before the read.
    InventoryContribution collect(std::stop_token stop) const override;

  private:
    TCCDatabaseLocation database_;
    TCCDatabaseReader reader_;
    std::shared_ptr<AppResolving> resolver_;
};

}  // namespace ostrakit
